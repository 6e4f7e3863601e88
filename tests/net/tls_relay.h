#pragma once
// HTTPS for the HTTP client tests in the Windows build, which has no TLS library of its own: the
// test PKI's relay (tests/tools/test_pki.py, started by a ctest fixture) presents a test
// certificate and forwards the plain bytes to an in-process loopback server.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ryx::test {

// The test PKI's folder when the suite's fixture made one (RYX_TEST_PKI), else nothing.
std::optional<std::filesystem::path> test_pki_dir();

class TlsRelay {
 public:
  // A TLS listener on 127.0.0.1 for 127.0.0.1:backend_port presenting `certificate`: "good"
  // (issued by the trusted test root for 127.0.0.1), "untrusted" (another root) or "wrong-host".
  // Throws std::runtime_error when the relay cannot be reached.
  TlsRelay(const std::filesystem::path& pki, int backend_port, std::string_view certificate);
  ~TlsRelay();
  TlsRelay(const TlsRelay&) = delete;
  TlsRelay& operator=(const TlsRelay&) = delete;

  std::string url(std::string_view path) const;

 private:
  std::string control_;
  int port_ = 0;
};

}  // namespace ryx::test
