#include "loopback_server.h"

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/zlib/deflate_stream.hpp>
#include <boost/crc.hpp>

namespace ryx::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct LoopbackServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread accept_thread;
  mutable std::mutex mutex;
  std::condition_variable stop_cv;
  bool stopping = false;
  std::map<std::string, LoopbackHandler> routes;
  std::vector<LoopbackRequest> requests;
  std::vector<std::thread> connections;

  void accept_loop();
  void serve(tcp::socket socket);
};

namespace {

class SocketConnection final : public LoopbackConnection {
 public:
  SocketConnection(tcp::socket& socket, LoopbackServer::Impl& server) : socket_(socket), server_(server) {}
  bool send(std::string_view raw) override {
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(raw.data(), raw.size()), ec);
    return !ec;
  }
  bool wait_for_stop(std::chrono::milliseconds limit) override {
    std::unique_lock lock(server_.mutex);
    return server_.stop_cv.wait_for(lock, limit, [this] { return server_.stopping; });
  }

 private:
  tcp::socket& socket_;
  LoopbackServer::Impl& server_;
};

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

void LoopbackConnection::respond(int status, std::string_view body,
                                 const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " +
                     std::string(http::obsolete_reason(static_cast<http::status>(status))) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  if (send(head)) send(body);
}

void LoopbackServer::Impl::accept_loop() {
  while (true) {
    tcp::socket socket(io);
    boost::system::error_code ec;
    acceptor.accept(socket, ec);
    std::lock_guard lock(mutex);
    if (stopping) return;
    if (ec) continue;
    connections.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
  }
}

void LoopbackServer::Impl::serve(tcp::socket socket) {
  boost::beast::flat_buffer buffer;
  http::request<http::string_body> req;
  boost::system::error_code ec;
  http::read(socket, buffer, req, ec);
  if (ec) return;
  LoopbackRequest r;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  for (const auto& field : req)
    r.headers[lower(std::string(field.name_string()))] = std::string(field.value());
  r.body = req.body();
  LoopbackHandler handler;
  {
    std::lock_guard lock(mutex);
    requests.push_back(r);
    auto it = routes.find(r.target.substr(0, r.target.find('?')));
    if (it != routes.end()) handler = it->second;
  }
  SocketConnection connection(socket, *this);
  if (handler) {
    handler(r, connection);
  } else {
    connection.respond(404, "no route");
  }
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->accept_thread = std::thread([this] { impl_->accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stop_cv.notify_all();
  // Wake the blocking accept with one last connection.
  {
    asio::io_context io;
    tcp::socket wake(io);
    boost::system::error_code ec;
    wake.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)), ec);
  }
  impl_->accept_thread.join();
  for (auto& t : impl_->connections) t.join();
}

void LoopbackServer::route(const std::string& path, LoopbackHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[path] = std::move(handler);
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<LoopbackRequest> LoopbackServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

int unused_loopback_port() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

std::string gzip(std::string_view bytes) {
  namespace zlib = boost::beast::zlib;
  zlib::deflate_stream ds;
  ds.reset(6, 15, 8, zlib::Strategy::normal);
  std::string deflated(bytes.size() + bytes.size() / 10 + 1024, '\0');
  zlib::z_params zs;
  zs.next_in = bytes.data();
  zs.avail_in = bytes.size();
  zs.next_out = deflated.data();
  zs.avail_out = deflated.size();
  boost::system::error_code ec;
  ds.write(zs, zlib::Flush::finish, ec);
  deflated.resize(zs.total_out);

  boost::crc_32_type crc;
  crc.process_bytes(bytes.data(), bytes.size());
  auto le32 = [](std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
  };
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  out += deflated;
  out += le32(crc.checksum());
  out += le32(static_cast<std::uint32_t>(bytes.size()));
  return out;
}

}  // namespace ryx::test
