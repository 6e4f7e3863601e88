/*
 * Speaks just enough HTTP/1.1 over a blocking loopback socket to send arbitrary bytes and take one
 * reply apart. A RawConnection is opened, sent to and read from in turn, and its buffer carries
 * surplus bytes from one reply to the next. Reads go through Impl::bounded, which turns a silent
 * server into an error. raw_request and get wrap this into one connection per request.
 */
#include "feed_client.h"

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <sstream>

namespace ryx::icue_bridge::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A test must fail, not hang, when an answer never comes.
constexpr std::chrono::seconds kReadBound{20};

// The socket is built on ioc, so ioc must stay declared before it.
struct RawConnection::Impl {
  asio::io_context ioc;
  tcp::socket socket{ioc};
  asio::streambuf buf;
  bool ok = false;

  // Runs one started read until it completes or the bound passes (then the socket is closed).
  template <class Start>
  boost::system::error_code bounded(Start&& start) {
    boost::system::error_code result = asio::error::timed_out;
    bool done = false;
    start([&](boost::system::error_code ec, std::size_t) {
      result = ec;
      done = true;
    });
    // An io_context that has run out of work stays stopped; without the restart, the second read
    // on a connection would return at once.
    ioc.restart();
    ioc.run_for(kReadBound);
    // The pending handler refers to result and done on this stack frame. Closing the socket
    // cancels the read, and the second run lets the handler finish before the frame goes.
    if (!done) {
      boost::system::error_code ignored;
      socket.close(ignored);
      ioc.restart();
      ioc.run();
      return asio::error::timed_out;
    }
    return result;
  }
};

RawConnection::RawConnection(uint16_t port) : impl_(std::make_unique<Impl>()) {
  boost::system::error_code ec;
  impl_->socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
  impl_->ok = !ec;
}

RawConnection::~RawConnection() {
  boost::system::error_code ignored;
  impl_->socket.close(ignored);
}

bool RawConnection::connected() const { return impl_->ok; }

bool RawConnection::send(const std::string& bytes) {
  boost::system::error_code ec;
  asio::write(impl_->socket, asio::buffer(bytes), ec);
  return !ec;
}

Reply RawConnection::read_reply(bool head) {
  Reply r;
  boost::system::error_code ec;
  ec =
      impl_->bounded([&](auto done) { asio::async_read_until(impl_->socket, impl_->buf, "\r\n\r\n", done); });
  // An error alone does not end the parse: bytes that arrived before it may still hold a complete
  // header block.
  if (ec && impl_->buf.size() == 0) return r;
  std::string all(asio::buffers_begin(impl_->buf.data()), asio::buffers_end(impl_->buf.data()));
  auto end = all.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  std::string head_text = all.substr(0, end);
  // Removes the header block and its four closing bytes, leaving any body bytes that came in the
  // same read.
  impl_->buf.consume(end + 4);
  std::istringstream lines(head_text);
  std::string line;
  std::getline(lines, line);
  // In "HTTP/1.1 200 OK" the code sits at positions 9 to 11.
  if (line.size() > 12) r.status = std::atoi(line.substr(9, 3).c_str());
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    // tolower is undefined for negative values, so the byte is made unsigned first.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    r.headers.emplace(name, value);
  }
  if (head) return r;
  size_t length = 0;
  if (auto* cl = r.header("content-length")) length = std::stoul(*cl);
  if (impl_->buf.size() < length) {
    // With a length of 100 and 30 bytes already buffered, 70 are read; waiting for more would run
    // into the time limit.
    const size_t missing = length - impl_->buf.size();
    ec = impl_->bounded([&](auto done) {
      asio::async_read(impl_->socket, impl_->buf, asio::transfer_exactly(missing), done);
    });
  }
  std::string rest(asio::buffers_begin(impl_->buf.data()), asio::buffers_end(impl_->buf.data()));
  r.body = rest.substr(0, length);
  // Takes off this body only, so that a following reply on the connection stays readable.
  impl_->buf.consume(std::min(length, rest.size()));
  return r;
}

bool RawConnection::closed_by_peer() {
  char c;
  size_t n = 0;
  boost::system::error_code ec = impl_->bounded([&](auto done) {
    impl_->socket.async_read_some(asio::buffer(&c, 1),
                                  [&n, done](boost::system::error_code e, size_t got) mutable {
                                    n = got;
                                    done(e, got);
                                  });
  });
  // Received data and a timeout both give false; an end of stream or a reset gives true.
  return n == 0 && ec && ec != asio::error::timed_out;
}

Reply raw_request(uint16_t port, const std::string& method, const std::string& target,
                  const std::string& headers) {
  RawConnection c(port);
  if (!c.connected()) return {};
  std::string req = method + " " + target + " HTTP/1.1\r\n" + headers;
  // The search is case-sensitive, so a test that brings its own header must spell it
  // "Connection:".
  if (headers.find("Connection:") == std::string::npos) req += "Connection: close\r\n";
  req += "\r\n";
  if (!c.send(req)) return {};
  return c.read_reply(method == "HEAD");
}

Reply get(uint16_t port, const std::string& target, const std::string& extra, const std::string& method) {
  return raw_request(port, method, target, "Host: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra);
}

uint16_t free_port() {
  boost::asio::io_context ioc;
  // Port 0 lets the system choose; the acceptor closes on return, which frees the port for the
  // caller.
  boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::address_v4::loopback(), 0});
  return a.local_endpoint().port();
}

}  // namespace ryx::icue_bridge::test
