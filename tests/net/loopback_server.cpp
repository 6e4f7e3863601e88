/*
 * Runs the scripted HTTP server behind the client tests. The core parses a request and calls
 * Impl::serve, which records it, looks up the route and returns a takeover callback; the core then
 * runs that callback with a raw channel, and the handler writes its own bytes there. Routes and
 * recorded requests are shared between test and server threads under one mutex. The gzip helper
 * packs bodies for compressed answers.
 */
#include "loopback_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/zlib/deflate_stream.hpp>
#include <boost/crc.hpp>
#include <optional>

#include "net/server_core.h"

namespace ryx::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// The server core reads and answers; each route writes its bytes through the core's raw channel.
struct LoopbackServer::Impl {
  mutable std::mutex mutex;
  std::map<std::string, LoopbackHandler> routes;
  std::vector<LoopbackRequest> requests;
  // Optional because it is built only once Impl exists: its callback needs a pointer to Impl.
  std::optional<net::LoopbackServer> server;

  net::ServerResponse serve(const net::ServerRequest& req);
};

namespace {

class ChannelConnection final : public LoopbackConnection {
 public:
  explicit ChannelConnection(net::RawChannel& channel) : channel_(channel) {}
  bool send(std::string_view raw) override { return channel_.send(raw); }
  bool wait_for_stop(std::chrono::milliseconds limit) override { return channel_.wait_for_stop(limit); }

 private:
  net::RawChannel& channel_;
};

}  // namespace

void LoopbackConnection::respond(int status, std::string_view body,
                                 const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " +
                     std::string(http::obsolete_reason(static_cast<http::status>(status))) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  // The body is skipped when the head could not be sent, as the peer is gone by then.
  if (send(head)) send(body);
}

net::ServerResponse LoopbackServer::Impl::serve(const net::ServerRequest& req) {
  LoopbackRequest r;
  r.method = req.method;
  r.target = req.target;
  for (const auto& [name, value] : req.headers) r.headers[name] = value;
  r.body = req.body;
  LoopbackHandler handler;
  {
    std::lock_guard lock(mutex);
    // Recorded before the handler runs, so a request that stalls or has no route still shows up in
    // requests().
    requests.push_back(r);
    // Without a query, find gives npos and substr keeps the whole target; "/hello?x=1" becomes
    // "/hello".
    auto it = routes.find(r.target.substr(0, r.target.find('?')));
    // Copied so that the handler can run after the lock is released; a stalled one would otherwise
    // block route(), requests() and every other request.
    if (it != routes.end()) handler = it->second;
  }
  net::ServerResponse res;
  res.takeover = [r = std::move(r), handler = std::move(handler)](net::RawChannel& channel) {
    ChannelConnection connection(channel);
    if (handler) {
      handler(r, connection);
    } else {
      connection.respond(404, "no route");
    }
  };
  return res;
}

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
  net::LoopbackOptions o;
  // Every scripted route may stall at once.
  o.limits.workers = 64;
  o.io_thread_name = "stand-in-io";
  o.worker_thread_name = "stand-in";
  impl_->server.emplace([impl = impl_.get()](const net::ServerRequest& r) { return impl->serve(r); },
                        std::move(o));
  // Port 0 lets the system choose; port_ stays 0 if the start fails.
  port_ = impl_->server->start(0).value_or(0);
}

// Stalled handlers see the stop and end; every thread is joined.
LoopbackServer::~LoopbackServer() { impl_->server->stop(); }

void LoopbackServer::route(const std::string& path, LoopbackHandler handler) {
  std::lock_guard lock(impl_->mutex);
  // Routing a path again replaces its handler.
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
  // Room for input that does not shrink, so one write can finish the stream: 100 bytes get 1134.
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
  // gzip stores its trailer numbers lowest byte first: 0x12345678 becomes 78 56 34 12.
  auto le32 = [](std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
  };
  // The deflate stream is raw, so the gzip header and trailer are added by hand. The length is
  // explicit because the header contains NUL bytes.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  out += deflated;
  out += le32(crc.checksum());
  out += le32(static_cast<std::uint32_t>(bytes.size()));
  return out;
}

}  // namespace ryx::test
