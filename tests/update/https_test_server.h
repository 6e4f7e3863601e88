#pragma once
// An HTTPS server on 127.0.0.1 (ephemeral port) for the update tests, with a test CA made at run
// time by the openssl command: the CA's certificate is what a test hands the client; the keys
// stay in the scratch folder. One thread per connection, one request per connection.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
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
