#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/os.h"
#include "platform/x11/x11_backends.h"

extern char** environ;

namespace ryx::platform::x11 {

namespace {

bool env_set(const char* name) {
  auto v = os::get_env(name);
  return v && !v->empty();
}

std::optional<std::string> find_on_path(const std::string& program) {
  auto path = os::get_env("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  while (true) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // An empty entry means the current folder, which is no place to pick a program from.
    if (!dir.empty()) {
      std::string candidate = std::string(dir) + "/" + program;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// Runs the program with a fixed argument vector (no shell) and waits; the exit code, or nothing
// when it could not be started or did not exit normally. stdin_text, when given, is its input.
std::optional<int> run_and_wait(const std::string& program, const std::vector<std::string>& args,
                                std::optional<std::string_view> stdin_text) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int input = -1;
  if (stdin_text) {
    // A memory file rather than a pipe: the child may exit without reading, and a pipe would then
    // raise SIGPIPE in this process.
    input = ::memfd_create("ryx-message", MFD_CLOEXEC);
    std::string_view rest = *stdin_text;
    while (input >= 0 && !rest.empty()) {
      ssize_t n = ::write(input, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    if (input < 0 || !rest.empty() || ::lseek(input, 0, SEEK_SET) != 0) {
      if (input >= 0) ::close(input);
      posix_spawn_file_actions_destroy(&actions);
      return std::nullopt;
    }
    posix_spawn_file_actions_adddup2(&actions, input, 0);
  }
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (input >= 0) ::close(input);
  if (rc != 0) return std::nullopt;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// zenity runs --text through g_strcompress, which would eat the backslashes of a path.
std::string zenity_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

bool show_with_zenity(const std::string& zenity, std::string_view caption, std::string_view text,
                      MessageIcon icon) {
  const char* kind = icon == MessageIcon::kError     ? "--error"
                     : icon == MessageIcon::kWarning ? "--warning"
                                                     : "--info";
  auto code = run_and_wait(
      zenity, {kind, "--no-markup", "--title=" + std::string(caption), "--text=" + zenity_text(text)},
      std::nullopt);
  // 1 is the window closed without pressing OK: the user saw it.
  return code && (*code == 0 || *code == 1);
}

bool show_with_xmessage(const std::string& xmessage, std::string_view caption, std::string_view text) {
  // The text goes through standard input: as an argument, a text starting with '-' would be
  // taken for an option.
  auto code = run_and_wait(
      xmessage,
      {"-title", std::string(caption), "-center", "-buttons", "OK:0", "-default", "OK", "-file", "-"}, text);
  return code && *code == 0;
}

bool write_stderr(std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(STDERR_FILENO, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

Status X11Launcher::message_box(std::string_view caption, std::string_view text, MessageIcon icon) {
  const bool x11 = env_set("DISPLAY");
  if (x11 || env_set("WAYLAND_DISPLAY")) {
    if (auto zenity = find_on_path("zenity"); zenity && show_with_zenity(*zenity, caption, text, icon)) {
      return Status::success();
    }
  }
  if (x11) {
    if (auto xmessage = find_on_path("xmessage"); xmessage && show_with_xmessage(*xmessage, caption, text)) {
      return Status::success();
    }
  }
  std::string line = std::string(caption) + ": " + std::string(text) + "\n";
  if (write_stderr(line)) return Status::success();
  return Status::failure("no way to show the message");
}

namespace {

// This process's environment without the named variables.
std::vector<std::string> filtered_environment(const std::vector<std::string>& env_remove) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const auto& r : env_remove) drop = drop || name == r;
    if (!drop) out.emplace_back(entry);
  }
  return out;
}

}  // namespace

Status X11Launcher::start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   const std::filesystem::path& working_dir,
                                   const std::vector<std::string>& env_remove) {
  std::string prog = program.string();
  std::vector<char*> argv;
  argv.push_back(prog.data());
  std::vector<std::string> arg_copy = args;
  for (auto& a : arg_copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = filtered_environment(env_remove);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string dir = working_dir.string();
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own: the child survives this process and its terminal.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, prog.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Status::failure(std::strerror(rc));
  // Not waited for; the child is reaped by init once this process has gone. Until then a
  // finished child stays a zombie, which costs nothing for the short time before we quit.
  return Status::success();
}

Status X11Launcher::start_script(const std::filesystem::path& script,
                                 const std::filesystem::path& working_dir,
                                 const std::vector<std::string>& env_remove) {
  return start_detached("/bin/sh", {script.string()}, working_dir, env_remove);
}

Status X11Launcher::open_url(std::string_view url) {
  if (url.substr(0, 7) != "http://" && url.substr(0, 8) != "https://")
    return Status::failure("not a web URL");
  auto opener = find_on_path("xdg-open");
  if (!opener) return Status::failure("no xdg-open");
  return start_detached(*opener, {std::string(url)}, {}, {});
}

}  // namespace ryx::platform::x11
