// Helper program for the process-list and window tests: a child whose output, exit code, lifetime
// and window the test chooses.
//   print N        N lines on standard output, exit code 0
//   exit CODE      one line, then that exit code
//   stall PIDFILE  writes its process id to PIDFILE, then waits a minute
//   window TITLE   shows a window titled TITLE (ASCII) in front, for a minute or until closed
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void write_out(const std::string& text) {
  DWORD done = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &done,
              nullptr);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_DESTROY) ::PostQuitMessage(0);
  return ::DefWindowProcA(hwnd, msg, wparam, lparam);
}

void CALLBACK time_up(HWND hwnd, UINT, UINT_PTR, DWORD) { ::DestroyWindow(hwnd); }

int show_window(const char* title) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = ::GetModuleHandleA(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH));
  wc.lpszClassName = "RyxProbeWindow";
  if (::RegisterClassA(&wc) == 0) return 101;
  HWND hwnd = ::CreateWindowExA(0, wc.lpszClassName, title, WS_POPUP | WS_VISIBLE, 400, 300, 160, 120,
                                nullptr, nullptr, wc.hInstance, nullptr);
  if (hwnd == nullptr) return 102;
  ::SetForegroundWindow(hwnd);
  ::SetTimer(hwnd, 1, 60000, time_up);
  MSG msg;
  while (::GetMessageA(&msg, nullptr, 0, 0) > 0) ::DispatchMessageA(&msg);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 100;
  if (std::strcmp(argv[1], "print") == 0) {
    const long n = std::strtol(argv[2], nullptr, 10);
    std::string chunk;
    for (long i = 0; i < n; ++i) {
      chunk += "\"probe.exe\",\"" + std::to_string(i) + "\",\"Console\",\"1\",\"1,234 K\"\r\n";
      if (chunk.size() > 60000) {
        write_out(chunk);
        chunk.clear();
      }
    }
    write_out(chunk);
    return 0;
  }
  if (std::strcmp(argv[1], "exit") == 0) {
    write_out("bye\r\n");
    return std::atoi(argv[2]);
  }
  if (std::strcmp(argv[1], "stall") == 0) {
    if (FILE* f = std::fopen(argv[2], "w")) {
      std::fprintf(f, "%lu", static_cast<unsigned long>(::GetCurrentProcessId()));
      std::fclose(f);
    }
    ::Sleep(60000);
    return 0;
  }
  if (std::strcmp(argv[1], "window") == 0) return show_window(argv[2]);
  return 100;
}
