#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/os.h"
#include "platform/x11/x11_backends.h"

namespace fs = std::filesystem;

namespace ryx::platform::x11 {

namespace {

// The name becomes a file name: anything that could leave the folder is refused.
bool valid_lock_name(const std::string& name) {
  return !name.empty() && name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos &&
         name != "." && name != "..";
}

}  // namespace

fs::path default_lock_dir(const fs::path& tmp_base) {
  if (auto runtime = os::get_env("XDG_RUNTIME_DIR"); runtime && fs::path(*runtime).is_absolute()) {
    return fs::path(*runtime);
  }
  // /tmp is shared: another user could have made the folder first to catch or block our lock.
  fs::path dir = tmp_base / ("ryxhelper-" + std::to_string(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return {};
  return dir;
}

X11InstanceLock::X11InstanceLock(fs::path lock_dir) : lock_dir_(std::move(lock_dir)) {}

X11InstanceLock::~X11InstanceLock() {
  // The lock file stays: unlinking it would let a newcomer lock a fresh inode while a process
  // that opened the old one still holds that, and both would believe they are alone.
  for (int fd : fds_) ::close(fd);
}

LockOutcome X11InstanceLock::acquire(const std::string& name) {
  if (lock_dir_.empty() || !valid_lock_name(name)) return LockOutcome::kFailed;
  fs::path path = lock_dir_ / (name + ".lock");
  // O_CLOEXEC: a child we start (the game, a browser) must not inherit the lock and keep the
  // name taken after we exit.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return LockOutcome::kFailed;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    fds_.push_back(fd);
    return LockOutcome::kAcquired;
  }
  int err = errno;
  ::close(fd);
  return err == EWOULDBLOCK ? LockOutcome::kAlreadyRunning : LockOutcome::kFailed;
}

}  // namespace ryx::platform::x11
