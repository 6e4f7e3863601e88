#include "app/harness/http_server.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <list>
#include <mutex>
#include <thread>

#include "core/quietly.h"

namespace ryx::harness {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

HttpResponse json_response(int status, const std::string& json_text) {
  HttpResponse r;
  r.status = status;
  r.body = json_text;
  return r;
}

HttpResponse error_response(int status, const std::string& text) {
  // Hand-escaped so that this unit needs no JSON library: quotes, backslashes and controls.
  std::string out = "{\"error\": \"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      static const char* hex = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += "\"}";
  return json_response(status, out);
}

namespace {

// One client connection. Its I/O runs only on its own thread, through its own io_context; other
// threads reach it by posting, which takes effect the next time the thread runs I/O.
struct Connection {
  asio::io_context ioc;
  beast::tcp_stream stream{ioc};
  std::thread thread;
  std::atomic<bool> finished{false};
  std::mutex mu;
  bool awaiting_request = false;  // idle between requests; a stop may close it at once
  bool closing = false;
};

// Runs the connection's io_context until the started operation has completed.
template <class Start>
beast::error_code run_op(Connection& c, Start&& start) {
  beast::error_code result = asio::error::operation_aborted;
  start([&result](beast::error_code ec, size_t) { result = ec; });
  c.ioc.restart();
  c.ioc.run();
  return result;
}

}  // namespace

struct HttpServer::Impl {
  Handler handler;
  HttpServerLimits limits;
  asio::io_context accept_ioc;
  tcp::acceptor acceptor{accept_ioc};
  std::thread accept_thread;
  std::atomic<bool> stopping{false};
  std::mutex conns_mu;
  std::list<std::shared_ptr<Connection>> conns;
  uint16_t port = 0;
  bool started = false;
  bool stopped = false;

  void accept_next() {
    auto conn = std::make_shared<Connection>();
    acceptor.async_accept(conn->stream.socket(), [this, conn](beast::error_code ec) {
      if (ec || stopping.load()) return;  // the acceptor was closed: no further accepts
      _reap();
      {
        std::lock_guard lk(conns_mu);
        conns.push_back(conn);
        conn->thread = std::thread([this, conn] {
          serve(*conn);
          conn->finished.store(true);
        });
      }
      accept_next();
    });
  }

  void _reap() {
    std::list<std::shared_ptr<Connection>> done;
    {
      std::lock_guard lk(conns_mu);
      for (auto it = conns.begin(); it != conns.end();) {
        if ((*it)->finished.load()) {
          done.push_back(*it);
          it = conns.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& c : done)
      if (c->thread.joinable()) c->thread.join();
  }

  // False once the server is stopping: the caller closes the connection.
  bool _set_awaiting(Connection& c, bool awaiting) {
    std::lock_guard lk(c.mu);
    c.awaiting_request = awaiting;
    return !c.closing && !stopping.load();
  }

  void _write(Connection& c, http::response<http::string_body>& res) {
    c.stream.expires_after(limits.write_timeout);
    // A failed write needs no answer: the next read on the broken stream fails and ends the connection.
    (void)run_op(c, [&](auto done) { http::async_write(c.stream, res, done); });
  }

  void _write_error(Connection& c, http::status status, unsigned version) {
    HttpResponse e = error_response(static_cast<int>(status), std::string(http::obsolete_reason(status)));
    http::response<http::string_body> res{status, version ? version : 11};
    res.set(http::field::content_type, e.content_type);
    res.keep_alive(false);
    res.body() = e.body;
    res.prepare_payload();
    _write(c, res);
  }

  void serve(Connection& c) {
    beast::flat_buffer buffer;
    for (;;) {
      if (!_set_awaiting(c, true)) break;
      http::request_parser<http::string_body> parser;
      parser.header_limit(static_cast<std::uint32_t>(limits.header_bytes));
      parser.body_limit(limits.body_bytes);
      c.stream.expires_after(limits.header_timeout);
      beast::error_code ec =
          run_op(c, [&](auto done) { http::async_read_header(c.stream, buffer, parser, done); });
      if (!_set_awaiting(c, false)) break;
      if (!ec && !parser.is_done()) {
        c.stream.expires_after(limits.body_timeout);
        ec = run_op(c, [&](auto done) { http::async_read(c.stream, buffer, parser, done); });
      }
      if (ec == http::error::header_limit) {
        _write_error(c, http::status::request_header_fields_too_large, 11);
        break;
      }
      if (ec == http::error::body_limit) {
        _write_error(c, http::status::payload_too_large, 11);
        break;
      }
      if (ec) {
        // A peer that closed or timed out gets nothing; a malformed request gets a 400.
        if (ec.category() == beast::error_code(http::error::bad_target).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message)
          _write_error(c, http::status::bad_request, 11);
        break;
      }
      auto& req = parser.get();
      HttpRequest in;
      in.method = std::string(req.method_string());
      in.target = std::string(req.target());
      for (const auto& field : req) {
        std::string name(field.name_string());
        for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        in.headers[name] = std::string(field.value());
      }
      in.body = std::move(req.body());
      HttpResponse out;
      try {
        out = handler(in);
      } catch (const std::exception& e) {
        out = error_response(500, e.what());
      } catch (...) {
        out = error_response(500, "internal error");
      }
      http::response<http::string_body> res{static_cast<http::status>(out.status), req.version()};
      res.set(http::field::content_type, out.content_type);
      res.set(http::field::cache_control, "no-store");
      res.keep_alive(req.keep_alive());
      res.body() = std::move(out.body);
      res.prepare_payload();
      _write(c, res);
      if (out.on_sent) quietly([&] { out.on_sent(); });
      if (!res.keep_alive()) break;
    }
    beast::error_code ignored;
    c.stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    c.stream.socket().close(ignored);
  }
};

HttpServer::HttpServer(Handler handler, HttpServerLimits limits) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->limits = limits;
}

HttpServer::~HttpServer() { stop(); }

std::optional<uint16_t> HttpServer::start(uint16_t port, std::string* error) {
  Impl& s = *impl_;
  if (s.started) return s.port;
  beast::error_code ec;
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  s.acceptor.open(endpoint.protocol(), ec);
  if (!ec) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    if (error) *error = ec.message();
    beast::error_code ignored;
    s.acceptor.close(ignored);
    return std::nullopt;
  }
  s.port = s.acceptor.local_endpoint().port();
  s.started = true;
  s.accept_next();
  s.accept_thread = std::thread([&s] { s.accept_ioc.run(); });
  return s.port;
}

void HttpServer::stop() {
  Impl& s = *impl_;
  if (!s.started || s.stopped) return;
  s.stopped = true;
  s.stopping.store(true);
  asio::post(s.accept_ioc, [&s] {
    beast::error_code ignored;
    s.acceptor.close(ignored);
  });
  if (s.accept_thread.joinable()) s.accept_thread.join();
  std::list<std::shared_ptr<Connection>> conns;
  {
    std::lock_guard lk(s.conns_mu);
    conns.swap(s.conns);
  }
  for (auto& c : conns) {
    std::lock_guard lk(c->mu);
    c->closing = true;
    // A connection waiting for its next request is closed now; one inside a request finishes it.
    if (c->awaiting_request) {
      // Not a shared pointer: a handler that never runs stays queued in the connection's own
      // io_context and would keep it alive. The connection outlives its thread's last run.
      Connection* raw = c.get();
      asio::post(c->ioc, [raw] {
        beast::error_code ignored;
        raw->stream.socket().close(ignored);
      });
    }
  }
  for (auto& c : conns)
    if (c->thread.joinable()) c->thread.join();
}

uint16_t HttpServer::port() const { return impl_->port; }

}  // namespace ryx::harness
