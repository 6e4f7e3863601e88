/*
 * Opens and closes TLS listeners by sending plain HTTP commands to a relay on 127.0.0.1. The
 * constructor reads the control port from a file in the PKI folder, asks for a listener and keeps
 * the port in the reply; url() builds on that port and the destructor asks for its closing. Both
 * commands go through control_get, which turns a failed fetch into std::runtime_error.
 */
#include "tls_relay.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "net/native_http_client.h"

namespace ryx::test {

namespace {

std::string control_get(const std::string& url) {
  net::HttpRequest r;
  r.url = url;
  r.total_timeout = std::chrono::seconds(10);
  auto answer = net::make_native_http_client("RyxTest/1")->fetch(r);
  if (!answer.ok()) throw std::runtime_error("TLS relay at " + url + ": " + answer.error());
  return answer->body;
}

}  // namespace

std::optional<std::filesystem::path> test_pki_dir() {
  const char* dir = std::getenv("RYX_TEST_PKI");
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  return std::filesystem::path(dir);
}

TlsRelay::TlsRelay(const std::filesystem::path& pki, int backend_port, std::string_view certificate) {
  std::ifstream in(pki / "control_port");
  int control_port = 0;
  if (!(in >> control_port)) throw std::runtime_error("no TLS relay control port in " + pki.string());
  control_ = "http://127.0.0.1:" + std::to_string(control_port);
  // The reply body must start with a decimal port number; std::stoi throws std::invalid_argument
  // on other text.
  port_ = std::stoi(control_get(control_ + "/open?backend=" + std::to_string(backend_port) +
                                "&cert=" + std::string(certificate)));
}

TlsRelay::~TlsRelay() {
  try {
    control_get(control_ + "/close?port=" + std::to_string(port_));
  } catch (const std::exception&) {
    // The fixture's cleanup stops the relay and every listener with it.
  }
}

std::string TlsRelay::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace ryx::test
