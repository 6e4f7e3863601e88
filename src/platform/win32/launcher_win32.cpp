/*
 * Shows message boxes, starts programs and scripts that outlive this process, and hands web
 * addresses to the browser. Both start methods build a full command line and meet in
 * create_detached, which gives the child a copy of our environment without the variables the
 * caller names. Success there means that the process was created; its exit code is never seen.
 */
#include "platform/win32/win32_backends.h"
// after windows.h, which it needs
#include <shellapi.h>

#include <cwchar>
#include <cwctype>

#include "platform/win32/win32_text.h"

namespace ryx::platform::win32 {

UINT message_box_style(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kWarning:
      return MB_OK | MB_ICONWARNING;
    case MessageIcon::kError:
      return MB_OK | MB_ICONERROR;
    case MessageIcon::kInformation:
      break;
  }
  return MB_OK | MB_ICONINFORMATION;
}

// Blocks the calling thread until the user closes the box; it has no owner window, so no window of
// ours is disabled meanwhile.
Status Win32Launcher::message_box(std::string_view caption, std::string_view text, MessageIcon icon) {
  const std::wstring wide_caption = to_wide(caption);
  const std::wstring wide_text = to_wide(text);
  if (::MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), message_box_style(icon)) == 0) {
    return Status::failure("cannot show the message: " + error_text(::GetLastError()));
  }
  return Status::success();
}

namespace {

bool same_name(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

// This process's environment block without the named variables (names compare without case, as
// Windows does). Entries that start with '=' are the per-drive current folders; they stay.
std::wstring environment_block(const std::vector<std::string>& env_remove) {
  std::vector<std::wstring> drop;
  for (const auto& name : env_remove) drop.push_back(to_wide(name));
  std::wstring block;
  wchar_t* env = ::GetEnvironmentStringsW();
  if (env != nullptr) {
    for (const wchar_t* p = env; *p != L'\0'; p += std::wcslen(p) + 1) {
      std::wstring_view entry(p);
      // The search starts at 1 so that a leading '=' stays part of the name: "=C:=C:\work" gives
      // "=C:", while "PATH=x" gives "PATH".
      size_t eq = entry.find(L'=', 1);
      std::wstring_view name = entry.substr(0, eq);
      bool dropped = false;
      for (const auto& d : drop) dropped = dropped || same_name(name, d);
      if (dropped) continue;
      block.append(entry);
      block.push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(env);
  }
  // The block ends with an empty string, so one entry reads "A=1", null, null. With no entries
  // this adds the first of the two nulls that are still needed.
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// The command is taken by value because CreateProcessW may write into the buffer it is given.
Status create_detached(const std::wstring& application, std::wstring command,
                       const std::filesystem::path& working_dir, const std::vector<std::string>& env_remove) {
  std::wstring env = environment_block(env_remove);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // A null folder makes the child start in our own current folder.
  const wchar_t* dir = working_dir.empty() ? nullptr : working_dir.c_str();
  // Handles are not inherited, so the child keeps none of our files or pipes open. The Unicode
  // flag must stay with the wide block, which would otherwise be read as ANSI text.
  if (!::CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, env.data(), dir,
                        &si, &pi)) {
    return Status::failure(error_text(::GetLastError()));
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return Status::success();
}

}  // namespace

Status Win32Launcher::start_detached(const std::filesystem::path& program,
                                     const std::vector<std::string>& args,
                                     const std::filesystem::path& working_dir,
                                     const std::vector<std::string>& env_remove) {
  std::vector<std::wstring> wide;
  for (const auto& a : args) wide.push_back(to_wide(a));
  // The program is passed on its own as well as in the command line, so it is not looked up on the
  // search path.
  return create_detached(program.native(), command_line(program, wide), working_dir, env_remove);
}

Status Win32Launcher::start_script(const std::filesystem::path& script,
                                   const std::filesystem::path& working_dir,
                                   const std::vector<std::string>& env_remove) {
  wchar_t system_dir[MAX_PATH] = {};
  UINT n = ::GetSystemDirectoryW(system_dir, MAX_PATH);
  // A result of MAX_PATH or more is the size that would be needed, and the buffer then holds no
  // usable path.
  if (n == 0 || n >= MAX_PATH) return Status::failure(error_text(::GetLastError()));
  // The interpreter itself, not one found on the search path.
  std::wstring cmd = std::wstring(system_dir) + L"\\cmd.exe";
  // cmd /c strips the outermost pair of quotes when the rest holds more quotes or characters
  // such as & or parentheses; doubling them keeps the quoted path intact either way.
  std::wstring command = L"cmd /c \"\"" + script.native() + L"\"\"";
  return create_detached(cmd, std::move(command), working_dir, env_remove);
}

Status Win32Launcher::open_url(std::string_view url) {
  if (url.substr(0, 7) != "http://" && url.substr(0, 8) != "https://")
    return Status::failure("not a web URL");
  std::wstring wide = to_wide(url);
  auto rc = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // The returned handle is really a number, and values above 32 mean success.
  if (rc <= 32) return Status::failure("cannot open the browser");
  return Status::success();
}

}  // namespace ryx::platform::win32
