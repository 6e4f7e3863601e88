/*
 * Provides the Windows side of the test helpers, turning UTF-8 text into wide strings for the
 * system calls.
 */
#include <windows.h>

#include "platform/os.h"
#include "test_support.h"

namespace ryx::test {

namespace {
std::wstring wide(const std::string& utf8) { return os::path_from_utf8(utf8).native(); }
}  // namespace

unsigned long current_process_id() { return static_cast<unsigned long>(::GetCurrentProcessId()); }

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Saved before the change below. When old_ is empty, the destructor passes null, which removes
  // the variable.
  old_ = os::get_env(name_.c_str());
  ::SetEnvironmentVariableW(wide(name_).c_str(), value ? wide(*value).c_str() : nullptr);
}

ScopedEnv::~ScopedEnv() {
  ::SetEnvironmentVariableW(wide(name_).c_str(), old_ ? wide(*old_).c_str() : nullptr);
}

const char* home_variable() { return "USERPROFILE"; }

std::optional<int> run_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // Arguments here are plain words; quoting the program path is all the command line needs.
  std::wstring command = L"\"" + program.native() + L"\"";
  // The command is built in a string of our own because CreateProcessW may write into the buffer
  // it is given.
  for (const auto& a : args) command += L" " + wide(a);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
    return std::nullopt;
  }
  ::CloseHandle(pi.hThread);
  DWORD code = 0;
  // Both calls must succeed: after a time-out the exit code would read as STILL_ACTIVE (259),
  // which is no result of the program.
  const bool done =
      ::WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0 && ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  // Checked only after the process handle is closed, so both ways out release it.
  if (!done) return std::nullopt;
  return static_cast<int>(code);
}

}  // namespace ryx::test
