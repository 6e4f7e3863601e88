// Helper program for the process-list tests: a child whose output, exit code and lifetime the
// test chooses.
//   print N        N lines on standard output, exit code 0
//   exit CODE      one line, then that exit code
//   stall PIDFILE  writes its process id to PIDFILE, then waits a minute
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
  return 100;
}
