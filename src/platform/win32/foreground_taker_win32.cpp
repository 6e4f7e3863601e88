#include "platform/win32/win32_backends.h"

namespace ryx::platform::win32 {

void Win32ForegroundTaker::take(NativeWindow window, std::optional<NativeWindow> focus) {
  HWND hwnd = reinterpret_cast<HWND>(window);
  HWND foreground = GetForegroundWindow();
  const DWORD self = GetCurrentThreadId();
  const DWORD other = foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  // Attached to the foreground thread we count as it, so the foreground may be handed to us.
  const bool attached = other != 0 && other != self && AttachThreadInput(self, other, TRUE) != FALSE;
  BringWindowToTop(hwnd);
  SetForegroundWindow(hwnd);
  SetActiveWindow(hwnd);
  if (focus) SetFocus(reinterpret_cast<HWND>(*focus));
  if (attached) {
    AttachThreadInput(self, other, FALSE);
    // Wine drops the foreground when the queues part again (no window is left in front): ask
    // once more. Where the hand-over held, the window is in front already and nothing is asked.
    if (GetForegroundWindow() != hwnd) {
      SetForegroundWindow(hwnd);
      if (focus) SetFocus(reinterpret_cast<HWND>(*focus));
    }
  }
  // The game may have confined the cursor to its window.
  ClipCursor(nullptr);
}

}  // namespace ryx::platform::win32
