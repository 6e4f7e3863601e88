#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>

#include "platform/os.h"

namespace fs = std::filesystem;

namespace ryx::os {

fs::path path_from_utf8(std::string_view utf8) { return fs::path(std::string(utf8)); }

std::string path_to_utf8(const fs::path& path) { return path.string(); }

std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

fs::path home_dir() {
  if (auto h = get_env("HOME"); h && !h->empty()) return *h;
  return fs::path("/");
}

fs::path executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

namespace {

std::string errno_text(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

Status replace_file_atomically(const fs::path& target, std::string_view content) {
  std::error_code ec;
  fs::path dir = target.parent_path();
  if (!dir.empty()) {
    fs::create_directories(dir, ec);
    if (ec) return Status::failure("cannot create folder " + dir.string() + ": " + ec.message());
  }
  // remove_stale_temporaries parses this name: keep the two in step.
  std::random_device rd;
  std::ostringstream tmp_name;
  tmp_name << "." << target.filename().string() << ".tmp-" << ::getpid() << "-" << std::hex << rd();
  fs::path tmp = dir / tmp_name.str();

  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Status::failure(errno_text(("cannot write " + target.string()).c_str(), errno));
  // Keep the permissions of the file being replaced (a 0600 file stays private).
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);

  bool ok = write_all(fd, content);
  int err = errno;
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    err = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return Status::failure(errno_text(("cannot write " + target.string()).c_str(), err));
  }
  // Make the rename itself durable.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Status::success();
}

bool process_running(uint64_t pid) {
  if (pid == 0 || pid > static_cast<uint64_t>(INT32_MAX)) return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  return errno == EPERM;
}

uint64_t current_process_id() { return static_cast<uint64_t>(::getpid()); }

Result<std::string> read_file(const fs::path& path, size_t max_bytes) {
  // Plain read(2) rather than a stream: a stream reads a folder as an empty file and hides read
  // errors; read(2) on a folder fails with EISDIR.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return Result<std::string>::failure(errno_text(("cannot open " + path.string()).c_str(), errno));
  const auto fail = [&](Result<std::string> failure) {
    ::close(fd);
    return failure;
  };
  const auto too_large = [&] {
    return fail(Result<std::string>::failure("cannot read " + path.string() + ": larger than " +
                                             std::to_string(max_bytes) + " bytes"));
  };
  struct stat st {};
  size_t expected = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    expected = static_cast<size_t>(st.st_size);
  if (expected > max_bytes) return too_large();
  // Sized from the file and read in one go, with a byte to spare: the second read then finds the
  // end of the file, or that the file grew, and it is read on. A file that shrank ends early.
  const size_t limit = max_bytes == SIZE_MAX ? SIZE_MAX : max_bytes + 1;
  std::string out(expected + 1, '\0');
  size_t filled = 0;
  while (true) {
    if (filled == out.size()) out.resize(std::min(limit, filled + std::max<size_t>(filled, 64 * 1024)));
    ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      return fail(Result<std::string>::failure(errno_text(("cannot read " + path.string()).c_str(), err)));
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
    if (filled > max_bytes) return too_large();
  }
  ::close(fd);
  out.resize(filled);
  return out;
}

void FileBytes::release() {
  if (mapped_ != nullptr) ::munmap(const_cast<char*>(mapped_), mapped_size_);
  mapped_ = nullptr;
  mapped_size_ = 0;
}

Result<FileBytes> read_file_bytes(const fs::path& path, size_t max_bytes) {
  using R = Result<FileBytes>;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return R::failure(errno_text(("cannot open " + path.string()).c_str(), errno));
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  const auto size = regular ? static_cast<size_t>(st.st_size) : 0;
  if (regular && size > max_bytes) {
    ::close(fd);
    return R::failure("cannot read " + path.string() + ": larger than " + std::to_string(max_bytes) +
                      " bytes");
  }
  // Populated at once: the parse reads every page, and one call beats a fault per page.
  void* mapped = regular ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : MAP_FAILED;
  ::close(fd);
  if (mapped != MAP_FAILED) return FileBytes::adopt_mapping(static_cast<const char*>(mapped), size);
  // Empty, not a regular file, or not mappable: read as read_file does.
  auto text = read_file(path, max_bytes);
  if (!text) return R::failure(text.error());
  return FileBytes(std::move(text).value());
}

void set_current_thread_name(const char* name) {
  char buf[16];
  std::strncpy(buf, name, sizeof buf - 1);
  buf[sizeof buf - 1] = '\0';
  ::pthread_setname_np(::pthread_self(), buf);
}

void start_detached_thread(std::function<void()> job) { std::thread(std::move(job)).detach(); }

}  // namespace ryx::os
