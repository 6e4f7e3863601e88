#include <process.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "platform/os.h"
#include "platform/win32/win32_text.h"

namespace fs = std::filesystem;

namespace ryx::os {

namespace {

using platform::win32::error_text;
using platform::win32::to_utf8;
using platform::win32::to_wide;

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  // Closes now so that the caller can check the result.
  bool close() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

// Virus scanners, indexers and backup tools open fresh files for a moment; the rename or the
// open then fails with one of these until they let go.
bool transient_open_error(DWORD err) {
  return err == ERROR_SHARING_VIOLATION || err == ERROR_ACCESS_DENIED || err == ERROR_LOCK_VIOLATION;
}

// About half a second in all, in growing steps.
constexpr int kRetryCount = 10;
DWORD retry_delay_ms(int attempt) { return attempt < 4 ? 5u << attempt : 80u; }

// A folder in the target's place is refused with ERROR_ACCESS_DENIED too, and waiting won't help.
bool is_folder(const fs::path& p) {
  const DWORD attributes = ::GetFileAttributesW(p.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool write_all(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!::WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0) return false;
    data.remove_prefix(written);
  }
  return true;
}

}  // namespace

fs::path path_from_utf8(std::string_view utf8) { return fs::path(to_wide(utf8)); }

std::string path_to_utf8(const fs::path& path) { return to_utf8(path.native()); }

std::optional<std::string> get_env(const char* name) {
  // The Win32 block, not the C runtime's copy: it is what SetEnvironmentVariableW changes and what
  // child processes inherit.
  const std::wstring wide_name = to_wide(name);
  std::wstring value(64, L'\0');
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      // Zero is both "unset" and "set to the empty string"; only the error code tells them apart.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return to_utf8(value);
    }
    value.resize(n);
  }
}

fs::path home_dir() {
  if (auto profile = get_env("USERPROFILE"); profile && !profile->empty()) return path_from_utf8(*profile);
  auto drive = get_env("HOMEDRIVE");
  auto path = get_env("HOMEPATH");
  if (drive && path && !path->empty()) return path_from_utf8(*drive + *path);
  return fs::path(L"C:\\");
}

fs::path executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return fs::path();
    // A full buffer means the path was cut short.
    if (n < buffer.size()) {
      buffer.resize(n);
      return fs::path(buffer);
    }
    if (buffer.size() >= 32768) return fs::path();
    buffer.resize(buffer.size() * 2);
  }
}

Status replace_file_atomically(const fs::path& target, std::string_view content) {
  const std::string shown = path_to_utf8(target);
  std::error_code ec;
  const fs::path dir = target.parent_path();
  if (!dir.empty()) {
    fs::create_directories(dir, ec);
    if (ec) return Status::failure("cannot create folder " + path_to_utf8(dir) + ": " + ec.message());
  }
  // remove_stale_temporaries parses this name: keep the two in step.
  std::random_device rd;
  const fs::path tmp = dir / (L"." + target.filename().native() + L".tmp-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(rd()));

  Handle file(
      ::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return Status::failure("cannot write " + shown + ": " + error_text(::GetLastError()));
  bool ok = write_all(file.get(), content) && ::FlushFileBuffers(file.get());
  DWORD err = ok ? ERROR_SUCCESS : ::GetLastError();
  if (!file.close() && ok) {
    ok = false;
    err = ::GetLastError();
  }
  if (ok) {
    for (int attempt = 0;; ++attempt) {
      if (::MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        break;
      err = ::GetLastError();
      if (!transient_open_error(err) || attempt + 1 >= kRetryCount || is_folder(target)) {
        ok = false;
        break;
      }
      ::Sleep(retry_delay_ms(attempt));
    }
  }
  if (!ok) {
    ::DeleteFileW(tmp.c_str());
    return Status::failure("cannot write " + shown + ": " + error_text(err));
  }
  return Status::success();
}

bool process_running(uint64_t pid) {
  if (pid == 0 || pid > 0xFFFFFFFFull) return false;
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  Handle process(h);
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return true;
  // A process that has ended stays openable while someone holds a handle to it.
  return code == STILL_ACTIVE;
}

uint64_t current_process_id() { return ::GetCurrentProcessId(); }

// Nothing is mapped here: a read is one copy from the file cache.
void FileBytes::release() {}

Result<FileBytes> read_file_bytes(const fs::path& path, size_t max_bytes) {
  auto text = read_file(path, max_bytes);
  if (!text) return Result<FileBytes>::failure(text.error());
  return FileBytes(std::move(text).value());
}

Result<std::string> read_file(const fs::path& path, size_t max_bytes) {
  const std::string shown = path_to_utf8(path);
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD err = ERROR_SUCCESS;
  for (int attempt = 0;; ++attempt) {
    // Sharing delete as well lets a writer rename a new version over the file while we read.
    h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    err = ::GetLastError();
    if (err != ERROR_SHARING_VIOLATION || attempt + 1 >= kRetryCount) {
      return Result<std::string>::failure("cannot open " + shown + ": " + error_text(err));
    }
    ::Sleep(retry_delay_ms(attempt));
  }
  Handle file(h);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) {
    return Result<std::string>::failure("cannot read " + shown + ": " + error_text(::GetLastError()));
  }
  const auto too_large = [&] {
    return Result<std::string>::failure("cannot read " + shown + ": larger than " +
                                        std::to_string(max_bytes) + " bytes");
  };
  if (static_cast<unsigned long long>(size.QuadPart) > max_bytes) return too_large();
  // Sized from the file and read in one go, with a byte to spare: the second read then finds the
  // end of the file, or that the file grew, and it is read on. A file that shrank ends early.
  const size_t limit = max_bytes == SIZE_MAX ? SIZE_MAX : max_bytes + 1;
  std::string out(static_cast<size_t>(size.QuadPart) + 1, '\0');
  size_t filled = 0;
  while (true) {
    if (filled == out.size()) out.resize(std::min(limit, filled + std::max<size_t>(filled, 64 * 1024)));
    // ReadFile takes a 32-bit count.
    const auto want = static_cast<DWORD>(std::min<size_t>(out.size() - filled, size_t{1} << 30));
    DWORD got = 0;
    if (!::ReadFile(file.get(), out.data() + filled, want, &got, nullptr)) {
      return Result<std::string>::failure("cannot read " + shown + ": " + error_text(::GetLastError()));
    }
    if (got == 0) break;
    filled += got;
    if (filled > max_bytes) return too_large();
  }
  out.resize(filled);
  return out;
}

void set_current_thread_name(const char* name) {
  // SetThreadDescription exists from Windows 10 1607 on; older systems (and some Wine versions)
  // lack it, so it is looked up rather than linked.
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  FARPROC proc = ::GetProcAddress(kernel, "SetThreadDescription");
  if (proc == nullptr) return;
  auto fn = reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void (*)()>(proc));
  fn(::GetCurrentThread(), to_wide(name).c_str());
}

namespace {
unsigned __stdcall run_detached_job(void* arg) {
  std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(arg));
  (*job)();
  return 0;
}
}  // namespace

void start_detached_thread(std::function<void()> job) {
  auto owned = std::make_unique<std::function<void()>>(std::move(job));
  // _beginthreadex rather than CreateThread: the C runtime's per-thread state is set up for it.
  const uintptr_t handle = ::_beginthreadex(nullptr, 0, run_detached_job, owned.get(), 0, nullptr);
  if (handle == 0) throw std::system_error(errno, std::generic_category(), "cannot start a thread");
  owned.release();  // the thread owns it now
  ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace ryx::os
