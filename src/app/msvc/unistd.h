#pragma once
// MSVC has no <unistd.h>. The desktop program's entry asks two POSIX questions of its process; on
// Windows they mean this:
// - the effective user: there is no root for whom the web engine refuses its sandbox, so never 0 and
//   the sandbox stays on;
// - setting a variable of the process's environment, kept when present unless told to overwrite.
#include <stdlib.h>

inline unsigned geteuid() { return 1; }

inline int setenv(const char* name, const char* value, int overwrite) {
  size_t present = 0;
  if (!overwrite && getenv_s(&present, nullptr, 0, name) == 0 && present > 0) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}
