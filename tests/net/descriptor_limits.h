#pragma once
// For tests that run a server out of descriptors on purpose: the process's descriptor limit, and
// loopback connections held until none is left.
#include <cstddef>
#include <cstdint>
#include <vector>

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#endif

// The undefined-behaviour checker reads a virtual table through a pipe of its own; with no
// descriptor free it finds none, reports a valid object as having an invalid one and aborts.
#ifdef RYX_SANITIZE_UNDEFINED
#define RYX_SKIP_WHEN_THE_CHECKER_NEEDS_DESCRIPTORS() \
  GTEST_SKIP() << "the undefined-behaviour checker needs free descriptors to check virtual calls"
#else
#define RYX_SKIP_WHEN_THE_CHECKER_NEEDS_DESCRIPTORS() \
  do {                                                \
  } while (false)
#endif

namespace ryx::test {

// Raises this process's descriptor limit to `wanted` where the system allows; true when it is at
// least that. Windows has no such limit.
inline bool room_for_descriptors(std::size_t wanted) {
#ifndef _WIN32
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
  if (lim.rlim_cur >= wanted) return true;
  lim.rlim_cur = std::min(static_cast<rlim_t>(wanted), lim.rlim_max);
  return setrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur >= wanted;
#else
  (void)wanted;
  return true;
#endif
}

#ifndef _WIN32
// The highest descriptor this process has open (below 4096), 0 when none is.
inline int highest_open_descriptor() {
  int highest = 0;
  for (int fd = 0; fd < 4096; ++fd)
    if (fcntl(fd, F_GETFD) != -1) highest = fd;
  return highest;
}

// Loopback connections made of system calls only, one descriptor each, so that they can be made
// until none is left (in this process or in the server's).
struct HeldSockets {
  std::vector<int> fds;
  // Connects until `n` are held or no descriptor is left here.
  void connect_up_to(uint16_t port, std::size_t n) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    while (fds.size() < n) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return;
      fds.push_back(fd);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    }
  }
  void release() {
    for (int fd : fds) ::close(fd);
    fds.clear();
  }
  ~HeldSockets() { release(); }
};
#endif

}  // namespace ryx::test
