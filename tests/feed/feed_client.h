#pragma once
// A blocking loopback client that sends raw bytes, so tests can send what no library would: two
// Host fields, NUL bytes, look-alike names, a header that never ends.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ryx::icue_bridge::test {

struct Reply {
  int status = 0;                                   // 0: no answer
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  const std::string* header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
  }
  bool has(const std::string& name) const { return headers.count(name) > 0; }
};

// An open connection to 127.0.0.1:port.
class RawConnection {
 public:
  explicit RawConnection(uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool connected() const;
  bool send(const std::string& bytes);
  // One answer; for HEAD the body is not read (its length is in the header).
  Reply read_reply(bool head = false);
  // True when the server closed the connection (a read ends without data).
  bool closed_by_peer();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One request on its own connection ("Connection: close" added unless the header block has one).
// `headers`: raw header lines, each ending in "\r\n"; Host is not added.
Reply raw_request(uint16_t port, const std::string& method, const std::string& target,
                  const std::string& headers);
// GET or HEAD with "Host: 127.0.0.1:port" and the extra header lines.
Reply get(uint16_t port, const std::string& target, const std::string& extra = {},
          const std::string& method = "GET");

// A port on 127.0.0.1 that was free a moment ago.
uint16_t free_port();

}  // namespace ryx::icue_bridge::test
