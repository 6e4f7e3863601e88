#include <chrono>

#include "platform/win32/win32_backends.h"
#include "platform/win32/win32_text.h"

namespace ryx::platform::win32 {

namespace {

// How often a waiting snapshot looks at the pipe: the child blocks once the pipe is full.
constexpr DWORD kPollSliceMs = 10;
constexpr DWORD kPipeBytes = 64 * 1024;

std::filesystem::path system_program(const wchar_t* file) {
  wchar_t dir[MAX_PATH + 1] = {};
  const UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  // Never a bare name: the search would try the current folder first.
  std::filesystem::path base =
      (n > 0 && n <= MAX_PATH) ? std::filesystem::path(dir) : "C:\\Windows\\System32";
  return base / file;
}

std::string decode_oem(const std::string& bytes) {
  if (bytes.empty()) return {};
  const int n = static_cast<int>(bytes.size());
  const int len = ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), n, nullptr, 0);
  std::wstring wide(static_cast<size_t>(len), L'\0');
  ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), n, wide.data(), len);
  std::string text = to_utf8(wide);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Moves whatever the pipe holds into out. False once the pipe is broken and empty.
bool drain(HANDLE pipe, std::string& out) {
  char buffer[8192];
  while (true) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    DWORD got = 0;
    if (!::ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr) ||
        got == 0) {
      return false;
    }
    out.append(buffer, got);
  }
}

// The handles a child may inherit, and nothing else of ours: with bInheritHandles a child would
// otherwise take every inheritable handle the process has open at that moment, including
// another thread's pipes.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return;
    }
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  ~InheritList() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

std::wstring command_line(const std::filesystem::path& program, const std::vector<std::wstring>& args) {
  // The program name is taken up to the next quote, without escapes.
  std::wstring out = L"\"" + program.native() + L"\"";
  for (const auto& arg : args) {
    out += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
      out += arg;
      continue;
    }
    out += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes are literal except before a quote, where each pair makes one.
      out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
      backslashes = 0;
      out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
  }
  return out;
}

Win32ProcessList::Win32ProcessList()
    : Win32ProcessList(system_program(L"tasklist.exe"), {L"/FO", L"CSV", L"/NH"}) {}

Win32ProcessList::Win32ProcessList(std::filesystem::path program, std::vector<std::wstring> args)
    : program_(std::move(program)), args_(std::move(args)) {}

Result<std::string> Win32ProcessList::snapshot(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  using R = Result<std::string>;
  const std::string name = to_utf8(program_.stem().native());
  if (timeout_ms <= 0) return R::failure(name + " timed out");
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_raw = nullptr;
  HANDLE write_raw = nullptr;
  if (!::CreatePipe(&read_raw, &write_raw, &inheritable, kPipeBytes)) {
    return R::failure("cannot make a pipe: " + error_text(::GetLastError()));
  }
  UniqueHandle read_end(read_raw);
  UniqueHandle write_end(write_raw);
  ::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
  UniqueHandle null_device(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                                         nullptr));
  if (!null_device.valid()) return R::failure("cannot open the null device: " + error_text(::GetLastError()));

  InheritList inherit({write_end.get(), null_device.get()});
  if (inherit.get() == nullptr)
    return R::failure("cannot limit inherited handles: " + error_text(::GetLastError()));
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_device.get();
  startup.StartupInfo.hStdOutput = write_end.get();
  startup.StartupInfo.hStdError = null_device.get();
  startup.lpAttributeList = inherit.get();

  std::wstring command = command_line(program_, args_);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program_.c_str(), command.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup.StartupInfo, &info)) {
    return R::failure("cannot run " + name + ": " + error_text(::GetLastError()));
  }
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  // Only the child may hold the writing end now, so the pipe breaks when it is gone.
  write_end.reset();
  null_device.reset();

  std::string bytes;
  bool pipe_open = true;
  bool exited = false;
  while (true) {
    if (pipe_open) pipe_open = drain(read_end.get(), bytes);
    // After the exit one more pass has taken what the child wrote last.
    if (exited) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      ::TerminateProcess(process.get(), 1);
      ::WaitForSingleObject(process.get(), 1000);
      return R::failure(name + " timed out");
    }
    const DWORD slice = left < kPollSliceMs ? static_cast<DWORD>(left) : kPollSliceMs;
    exited = ::WaitForSingleObject(process.get(), slice) == WAIT_OBJECT_0;
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return R::failure("cannot read " + name + "'s exit code");
  if (code != 0) return R::failure(name + " failed (exit code " + std::to_string(code) + ")");
  return decode_oem(bytes);
}

}  // namespace ryx::platform::win32
