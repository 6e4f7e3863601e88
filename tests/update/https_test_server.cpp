#include "https_test_server.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "net/server_core.h"
#include "net/server_tls.h"

namespace ryx::test {

namespace {

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

}  // namespace

void write_test_certificates(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const std::string d = "'" + dir.string() + "'";
  run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=ryx-test-ca -keyout " + d +
      "/ca.key -out " + d + "/ca.pem");
  run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + d + "/server.key -out " + d +
      "/server.csr");
  // The address goes into subjectAltName because TLS clients check an IP host against that
  // extension, not against the CN.
  run("printf 'subjectAltName=IP:127.0.0.1\\n' > " + d + "/san.ext");
  run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
      "/ca.key -CAcreateserial -days 2 -extfile " + d + "/san.ext -out " + d + "/server.pem");
}

// The server core reads and answers; only a truncated answer writes its own bytes.
struct HttpsTestServer::Impl {
  mutable std::mutex mutex;
  std::map<std::string, HttpsAnswer> routes;
  std::vector<std::string> targets;
  std::optional<net::LoopbackServer> server;

  net::ServerResponse serve(const net::ServerRequest& req) {
    HttpsAnswer answer{404, "no route", {}, false};
    {
      // The lock covers just the log entry and the lookup: the answer is copied out, so a later
      // route call can't change it halfway. An unknown target is still logged and gets the 404.
      std::lock_guard lock(mutex);
      targets.push_back(req.target);
      if (auto it = routes.find(req.target); it != routes.end()) answer = it->second;
    }
    net::ServerResponse res{answer.status, answer.headers, answer.body};
    if (answer.truncate) {
      res.takeover = [answer = std::move(answer)](net::RawChannel& channel) {
        // Promises 1000 bytes more than the body holds, so "new program" (11 bytes) is declared as
        // 1011 and the client sees the connection end early.
        std::string head = "HTTP/1.1 " + std::to_string(answer.status) +
                           " X\r\nContent-Length: " + std::to_string(answer.body.size() + 1000) +
                           "\r\nConnection: close\r\n";
        for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
        head += "\r\n";
        if (channel.send(head)) channel.send(answer.body);
      };
    }
    return res;
  }
};

HttpsTestServer::HttpsTestServer(const std::filesystem::path& dir) : impl_(std::make_unique<Impl>()) {
  write_test_certificates(dir);
  ca_file_ = dir / "ca.pem";
  net::LoopbackOptions o;
  std::string error;
  o.transport = net::tls_transport(dir / "server.pem", dir / "server.key", &error);
  if (!o.transport) throw std::runtime_error("server certificate: " + error);
  o.io_thread_name = "https-io";
  o.worker_thread_name = "https";
  // The raw pointer stays valid because the destructor stops the server before impl_ is released.
  impl_->server.emplace([impl = impl_.get()](const net::ServerRequest& r) { return impl->serve(r); },
                        std::move(o));
  auto port = impl_->server->start(0, &error);
  if (!port) throw std::runtime_error("https test server: " + error);
  port_ = *port;
}

HttpsTestServer::~HttpsTestServer() { impl_->server->stop(); }

void HttpsTestServer::route(const std::string& path, HttpsAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[path] = std::move(answer);
}

std::string HttpsTestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> HttpsTestServer::targets() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->targets;
}

}  // namespace ryx::test
