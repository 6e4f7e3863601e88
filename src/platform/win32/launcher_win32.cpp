#include "platform/win32/win32_backends.h"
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

Status Win32Launcher::message_box(std::string_view caption, std::string_view text, MessageIcon icon) {
  const std::wstring wide_caption = to_wide(caption);
  const std::wstring wide_text = to_wide(text);
  if (::MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), message_box_style(icon)) == 0) {
    return Status::failure("cannot show the message: " + error_text(::GetLastError()));
  }
  return Status::success();
}

}  // namespace ryx::platform::win32
