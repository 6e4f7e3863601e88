#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/os.h"
#include "platform/x11/x11_backends.h"

namespace ryx::platform::x11 {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTimedOut = "process list timed out";
constexpr std::string_view kDeletedMark = " (deleted)";

// The file names of Wine's loader: a Windows program run by Wine is one of these to the kernel.
constexpr std::string_view kWineLoaders[] = {"wine", "wine64", "wine-preloader", "wine64-preloader"};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// After the last "/" or "\" (a Windows path from Wine has the latter).
std::string_view file_name_of(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> read_link(const fs::path& link) {
  std::string target(4096, '\0');
  while (true) {
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// A small file of /proc, whole; empty when unreadable.
std::string read_small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

bool is_wine_loader(std::string_view file_name) {
  for (std::string_view loader : kWineLoaders) {
    if (file_name == loader) return true;
  }
  return false;
}

// The Windows program that Wine shows as the process's first argument.
std::string wine_program(const fs::path& process_dir) {
  std::string cmdline = read_small_file(process_dir / "cmdline");
  const size_t end = cmdline.find('\0');
  if (end != std::string::npos) cmdline.resize(end);
  const std::string lower = ascii_lower(file_name_of(cmdline));
  return lower.size() > 4 && lower.ends_with(".exe") ? cmdline : std::string();
}

// "12,345 K" from the resident set of /proc/PID/status ("VmRSS:    12345 kB"); "0 K" without one.
std::string memory_text(const fs::path& process_dir) {
  const std::string status = read_small_file(process_dir / "status");
  unsigned long long kib = 0;
  const size_t at = status.find("\nVmRSS:");
  if (at != std::string::npos) {
    size_t i = at + 7;
    while (i < status.size() && (status[i] == ' ' || status[i] == '\t')) ++i;
    while (i < status.size() && status[i] >= '0' && status[i] <= '9')
      kib = kib * 10 + static_cast<unsigned>(status[i++] - '0');
  }
  std::string digits = std::to_string(kib);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out + " K";
}

// One CSV field: quoted, quotes doubled, and nothing that would break the line.
void append_field(std::string& out, std::string_view value) {
  out += '"';
  for (char c : value) {
    if (c == '"') {
      out += "\"\"";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      out += '?';
    } else {
      out += c;
    }
  }
  out += '"';
}

bool is_pid(const char* name) {
  if (*name == '\0') return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

Result<std::string> scan(const fs::path& proc_root, Clock::time_point deadline) {
  using R = Result<std::string>;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(proc_root.c_str()), &::closedir);
  if (!dir) return R::failure("cannot read " + proc_root.string() + ": " + std::strerror(errno));
  std::string out;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (Clock::now() >= deadline) return R::failure(kTimedOut);
    if (!is_pid(entry->d_name)) continue;
    const fs::path process_dir = proc_root / entry->d_name;
    std::string name(file_name_of(process_executable(proc_root, std::stol(entry->d_name))));
    if (name.empty()) {
      // Kernel threads and other users' processes show no executable; their command name is
      // what tasklist would list (at most 15 characters).
      name = read_small_file(process_dir / "comm");
      while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
    }
    // A process that ended while it was read.
    if (name.empty()) continue;
    append_field(out, name);
    out += ',';
    append_field(out, entry->d_name);
    out += ",\"Console\",\"1\",";
    append_field(out, memory_text(process_dir));
    out += '\n';
  }
  return out;
}

}  // namespace

std::string process_executable(const std::filesystem::path& proc_root, long pid) {
  if (pid <= 0) return {};
  const fs::path process_dir = proc_root / std::to_string(pid);
  auto target = read_link(process_dir / "exe");
  if (!target || target->empty()) return {};
  std::string path = std::move(*target);
  // The program's file was replaced or removed while it runs (an update).
  if (path.ends_with(kDeletedMark)) path.resize(path.size() - kDeletedMark.size());
  if (is_wine_loader(file_name_of(path))) {
    std::string program = wine_program(process_dir);
    if (!program.empty()) return program;
  }
  return path;
}

X11ProcessList::X11ProcessList(std::filesystem::path proc_root) : proc_root_(std::move(proc_root)) {}

Result<std::string> X11ProcessList::snapshot(int timeout_ms) {
  using R = Result<std::string>;
  if (timeout_ms <= 0) return R::failure(kTimedOut);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // A read of /proc can block for as long as the process it reads is stuck in the kernel: the
  // scan runs on a thread of its own, which is left behind when it misses the deadline.
  struct Shared {
    std::mutex mu;
    std::condition_variable done;
    std::optional<R> result;
  };
  auto shared = std::make_shared<Shared>();
  try {
    os::start_detached_thread([shared, root = proc_root_, deadline] {
      R result = [&]() -> R {
        try {
          return scan(root, deadline);
        } catch (const std::exception& e) {
          return R::failure(std::string("cannot list processes: ") + e.what());
        }
      }();
      std::lock_guard lk(shared->mu);
      shared->result.emplace(std::move(result));
      shared->done.notify_all();
    });
  } catch (const std::exception&) {
    return R::failure("cannot start the process scan");
  }
  std::unique_lock lk(shared->mu);
  if (!shared->done.wait_until(lk, deadline, [&] { return shared->result.has_value(); }))
    return R::failure(kTimedOut);
  return std::move(*shared->result);
}

}  // namespace ryx::platform::x11
