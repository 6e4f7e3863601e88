// A stand-in for a running copy of the program that does not answer the setup program's quit
// request: it holds the program's single-instance mutex, never listens on its quit channel, and
// ends by itself after two minutes at the latest. Copied as RyxHelper.exe, so that the setup's
// last resort (ending the process by its image name) reaches it.
#include <windows.h>

int main() {
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, L"RyxHelper_SingleInstance_v1");
  if (mutex == nullptr || ::GetLastError() == ERROR_ALREADY_EXISTS) return 1;
  ::Sleep(120'000);
  return 0;
}
