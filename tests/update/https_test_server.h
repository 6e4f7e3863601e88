#pragma once
// An HTTPS server on 127.0.0.1 (ephemeral port) for the update tests, over the loopback server
// core's TLS transport, with a test CA made at run time by the openssl command: the CA's
// certificate is what a test hands the client; the keys stay in the scratch folder.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ryx::test {

struct HttpsAnswer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Declares more bytes than it sends, then closes: a truncated download.
  bool truncate = false;
};

// Writes ca.pem (a test CA), and server.pem and server.key (a certificate for 127.0.0.1 signed by
// it) into dir, created when missing. Throws when the openssl command fails.
void write_test_certificates(const std::filesystem::path& dir);

class HttpsTestServer {
 public:
  // Writes ca.pem, server.pem and server.key into dir (created when missing).
  explicit HttpsTestServer(const std::filesystem::path& dir);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  void route(const std::string& path, HttpsAnswer answer);
  std::string url(const std::string& path) const;
  std::filesystem::path ca_file() const { return ca_file_; }
  std::vector<std::string> targets() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::filesystem::path ca_file_;
  int port_ = 0;
};

}  // namespace ryx::test
