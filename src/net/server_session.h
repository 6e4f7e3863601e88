#pragma once
// Inside the loopback server core: its state and the connection code, written once over the
// stream type so that the plain core and its TLS transport (server_tls.cpp, a separate library)
// serve HTTP the same way. Only the core's own sources include this.
#include <algorithm>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>

#include "net/server_core.h"

namespace ryx::net {

namespace server_io {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
}  // namespace server_io

// What carries HTTP on an accepted connection: it wraps the socket and starts a session over it.
class ServerTransport {
 public:
  virtual ~ServerTransport() = default;
  // On the I/O thread.
  virtual void open(LoopbackServer::Impl& server, server_io::tcp::socket socket) const = 0;
};

// An open connection as the core's stop and its connection cap see it.
struct ServerSession : std::enable_shared_from_this<ServerSession> {
  virtual ~ServerSession() = default;
  // Closes the socket at once; on the connection's I/O thread.
  virtual void close() = 0;
  // Has close run on the connection's I/O thread; any thread.
  virtual void close_soon() = 0;

  // Written on the connection's I/O thread, read by the accepting one. Waiting: reading a request
  // (or a TLS handshake), not yet handed to a worker; `waiting_since` orders the waits. Served: a
  // request was answered.
  std::atomic<bool> waiting{true};
  std::atomic<bool> served{false};
  std::atomic<bool> closed{false};
  std::atomic<std::uint64_t> waiting_since{0};
};

// A request for a worker; `expired` when it waited past its lane's bound and must not be handled.
using ServerJob = std::function<void(bool expired)>;

// A persistent, bounded set of threads: made as requests need them, up to the bound, and kept.
struct WorkerPool {
  struct Queued {
    ServerJob job;
    std::chrono::steady_clock::time_point since;
  };
  std::size_t max_workers = 1;
  std::size_t max_queue = 0;
  std::optional<std::chrono::milliseconds> max_wait;
  std::string thread_name;

  // An idle worker waits in a bed of its own, and new work wakes the one that went idle last: its
  // stack and cache are warm and its CPU is most likely still awake. A shared condition would wake
  // the one asleep longest, which on a busy machine is the slowest to get going.
  struct Bed {
    std::condition_variable cv;
    bool woken = false;
  };

  std::mutex mu;
  std::deque<Queued> queued;
  std::vector<std::thread> workers;
  std::deque<std::unique_ptr<Bed>> beds;  // one per worker, kept for the pool's life
  std::vector<Bed*> sleeping;             // the idle workers, the last to go idle at the back
  std::size_t waking = 0;                 // woken for work and not yet up: spoken for, not busy
  // Threads made over the pool's life; they are kept, so this stays at the most ever busy at once.
  std::atomic<std::size_t> started{0};
};

struct LoopbackServer::Impl : std::enable_shared_from_this<LoopbackServer::Impl> {
  using tcp = server_io::tcp;

  Handler handler;
  LoopbackOptions options;
  std::atomic<bool> stopping{false};
  std::atomic<uint16_t> port{0};
  bool started = false;
  bool stopped = false;

  // Open connections; touched on the I/O thread and by session destructors.
  mutable std::mutex sessions_mu;
  std::set<ServerSession*> sessions;

  std::atomic<std::uint64_t> wait_count{0};

  // The request workers, and the lane's when there is one.
  WorkerPool pool;
  WorkerPool lane_pool;

  // Declared after what a session's destructor touches: handlers still queued when the context
  // goes hold sessions.
  server_io::asio::io_context ioc;
  server_io::asio::executor_work_guard<server_io::asio::io_context::executor_type> guard{ioc.get_executor()};
  tcp::acceptor acceptor{ioc};
  server_io::asio::steady_timer accept_retry{ioc};
  std::chrono::milliseconds accept_backoff{0};
  std::thread io_thread;
  std::promise<void> io_ended;
  // The I/O threads beyond the accepting one (LoopbackLimits::io_threads), each with a context of
  // its own. A connection lives on one context for its whole life, so its operations never run on
  // two threads; new ones are dealt out in turn (accepting thread only).
  struct IoThread {
    server_io::asio::io_context ioc;
    server_io::asio::executor_work_guard<server_io::asio::io_context::executor_type> guard{
        ioc.get_executor()};
    std::thread thread;
    std::promise<void> ended;
  };
  std::vector<std::unique_ptr<IoThread>> more_io;
  std::size_t next_io = 0;
  server_io::asio::io_context& connection_context();

  // Wakes handlers that wait for the stop (RawChannel::wait_for_stop).
  std::mutex stop_mu;
  std::condition_variable stop_cv;

  ServerResponse refusal(Refusal r) const;
  void accept_next();
  // Accepts, without waiting, connections already queued at the listener.
  void take_backlog();
  // Gives an accepted connection its session, or closes it when no room can be made.
  void open(tcp::socket socket);
  // Whatever failed, the server keeps accepting: a lost listener is worse than a late one.
  void accept_failed(const server_io::beast::error_code& ec);
  // Whether a new connection may open; at the cap, `evict` is set to the connection that gives way
  // (closed by the caller, outside the lock). Under sessions_mu, on the I/O thread.
  bool make_room(std::shared_ptr<ServerSession>& evict);
  // False when the request cannot be taken: the queue is full or no worker could be made.
  bool submit(const ServerRequest& req, ServerJob job);
  void work(WorkerPool& p, WorkerPool::Bed& bed);
};

// ServerRequest carries header names in lower case.
std::string lower_header_name(std::string s);

// One connection over Stream: beast::tcp_stream, or a TLS stream over one.
template <class Stream>
struct Session final : ServerSession {
  using Impl = LoopbackServer::Impl;
  static constexpr bool TLS = !std::is_same_v<Stream, server_io::beast::tcp_stream>;

  Impl& srv;
  Stream stream;
  server_io::beast::flat_buffer buffer;
  std::optional<server_io::http::request_parser<server_io::http::string_body>> parser;

  template <class... Args>
  explicit Session(Impl& s, Args&&... args) : srv(s), stream(std::forward<Args>(args)...) {
    waiting_since = ++srv.wait_count;
    std::lock_guard lk(srv.sessions_mu);
    srv.sessions.insert(this);
  }
  ~Session() override {
    std::lock_guard lk(srv.sessions_mu);
    srv.sessions.erase(this);
  }

  std::shared_ptr<Session> self() { return std::static_pointer_cast<Session>(shared_from_this()); }
  auto& tcp() { return server_io::beast::get_lowest_layer(stream); }

  // Starts the connection on its own I/O thread: at once when that is the calling one (the
  // accepting thread's own connections), else handed over.
  void begin() {
    server_io::asio::dispatch(stream.get_executor(), [s = self()] { s->start(); });
  }

  void close_soon() override {
    server_io::asio::dispatch(stream.get_executor(), [s = self()] { s->close(); });
  }

  // A TLS client gets the read time-out for its handshake too: one that never finishes it holds a
  // socket until then, never a thread.
  void start() {
    if constexpr (TLS) {
      tcp().expires_after(srv.options.limits.read_timeout);
      stream.async_handshake(Stream::server, [s = self()](server_io::beast::error_code ec) {
        if (ec) return s->close();
        s->read();
      });
    } else {
      read();
    }
  }

  void read() {
    namespace http = server_io::http;
    if (srv.stopping.load()) return close();
    waiting = true;
    waiting_since = ++srv.wait_count;
    parser.emplace();
    parser->header_limit(
        static_cast<std::uint32_t>(std::min<std::size_t>(srv.options.limits.header_bytes, UINT32_MAX)));
    parser->body_limit(srv.options.limits.body_bytes);
    tcp().expires_after(srv.options.limits.read_timeout);
    if (srv.options.limits.body_timeout) {
      http::async_read_header(
          stream, buffer, *parser,
          [s = self()](server_io::beast::error_code ec, std::size_t) { s->on_header(ec); });
    } else {
      http::async_read(stream, buffer, *parser,
                       [s = self()](server_io::beast::error_code ec, std::size_t) { s->on_read(ec); });
    }
  }

  void on_header(server_io::beast::error_code ec) {
    if (ec || parser->is_done()) return on_read(ec);
    tcp().expires_after(*srv.options.limits.body_timeout);
    server_io::http::async_read(stream, buffer, *parser,
                                [s = self()](server_io::beast::error_code e, std::size_t) { s->on_read(e); });
  }

  void on_read(server_io::beast::error_code ec) {
    namespace http = server_io::http;
    if (ec == http::error::header_limit) {
      // The parser takes nothing from the buffer before the header's end: no line end in what
      // arrived means the request line alone is over the limit.
      auto data = buffer.cdata();
      std::string_view got(static_cast<const char*>(data.data()), data.size());
      return refuse(got.find("\r\n") == std::string_view::npos ? Refusal::kRequestLineTooLong
                                                               : Refusal::kHeaderTooLarge);
    }
    if (ec == http::error::body_limit) return refuse(Refusal::kBodyTooLarge);
    if (ec) {
      // A peer that went away or ran out of time gets nothing; a malformed request a 400.
      if (ec.category() == server_io::beast::error_code(http::error::bad_target).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message)
        return refuse(Refusal::kBadRequest);
      return close();
    }
    tcp().expires_never();
    waiting = false;
    auto& msg = parser->get();
    auto req = std::make_shared<ServerRequest>();
    req->method = std::string(msg.method_string());
    req->target = std::string(msg.target());
    for (const auto& field : msg)
      req->headers.emplace_back(lower_header_name(std::string(field.name_string())),
                                std::string(field.value()));
    req->body = std::move(msg.body());
    const bool keep_alive = msg.keep_alive();
    const unsigned version = msg.version();
    const bool taken = srv.submit(*req, [s = self(), req, keep_alive, version](bool expired) {
      ServerResponse res;
      if (expired) {
        res = s->srv.refusal(Refusal::kBusy);
      } else {
        try {
          res = s->srv.handler(*req);
        } catch (const std::system_error& e) {
          // A thread or another resource the handler needed could not be had: busy, not broken.
          res = s->srv.refusal(e.code() == std::errc::resource_unavailable_try_again ? Refusal::kBusy
                                                                                     : Refusal::kInternal);
        } catch (...) {
          res = s->srv.refusal(Refusal::kInternal);
        }
      }
      if (res.takeover) {
        s->take_over(res.takeover);
        return;
      }
      server_io::asio::post(s->stream.get_executor(),
                            [s, res = std::move(res), keep_alive, version]() mutable {
                              s->write(std::move(res), keep_alive, version);
                            });
    });
    if (!taken) refuse(Refusal::kBusy, version);
  }

  // On the worker: every write goes through the I/O thread, which owns the socket.
  void take_over(const std::function<void(RawChannel&)>& run) {
    struct Channel final : RawChannel {
      std::shared_ptr<Session> session;
      bool send(std::string_view raw) override {
        auto done = std::make_shared<std::promise<bool>>();
        auto result = done->get_future();
        auto bytes = std::make_shared<std::string>(raw);
        server_io::asio::post(session->stream.get_executor(), [s = session, done, bytes] {
          if (s->srv.stopping.load()) return done->set_value(false);
          s->tcp().expires_after(s->srv.options.limits.write_timeout);
          server_io::asio::async_write(
              s->stream, server_io::asio::buffer(*bytes),
              [done, bytes](server_io::beast::error_code ec, std::size_t) { done->set_value(!ec); });
        });
        return result.get();
      }
      bool wait_for_stop(std::chrono::milliseconds limit) override {
        Impl& srv = session->srv;
        std::unique_lock lk(srv.stop_mu);
        return srv.stop_cv.wait_for(lk, limit, [&srv] { return srv.stopping.load(); });
      }
    };
    Channel channel;
    channel.session = self();
    try {
      run(channel);
    } catch (...) {
    }
    server_io::asio::post(stream.get_executor(), [s = self()] { s->finish(); });
  }

  void refuse(Refusal r, unsigned version = 11) { write(srv.refusal(r), false, version); }

  void write(ServerResponse res, bool keep_alive, unsigned version) {
    namespace http = server_io::http;
    if (srv.stopping.load()) return close();
    if (srv.options.finish) {
      try {
        srv.options.finish(res);
      } catch (...) {
      }
    }
    auto msg = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(res.status),
                                                                   version ? version : 11);
    for (const auto& [name, value] : res.headers) msg->insert(name, value);
    msg->keep_alive(keep_alive);
    if (res.status != 204 && res.status >= 200)
      msg->set(http::field::content_length, std::to_string(res.body.size()));
    if (!res.omit_body) msg->body() = std::move(res.body);
    tcp().expires_after(srv.options.limits.write_timeout);
    http::async_write(stream, *msg,
                      [s = self(), msg, keep_alive, on_sent = std::move(res.on_sent)](
                          server_io::beast::error_code ec, std::size_t) {
                        if (on_sent) {
                          try {
                            on_sent();
                          } catch (...) {
                          }
                        }
                        if (ec) return s->close();
                        s->served = true;
                        if (!keep_alive) return s->finish();
                        s->read();
                      });
  }

  // Ends a connection whose last answer is out. A TLS peer is told the stream ends (close_notify),
  // so that it can tell an answer cut short from a complete one; the wait for its reply is bounded
  // by the write time-out.
  void finish() {
    if constexpr (TLS) {
      if (srv.stopping.load()) return close();
      tcp().expires_after(srv.options.limits.write_timeout);
      stream.async_shutdown([s = self()](server_io::beast::error_code) { s->close(); });
    } else {
      close();
    }
  }

  void close() override {
    closed = true;
    waiting = false;
    server_io::beast::error_code ignored;
    tcp().socket().shutdown(server_io::tcp::socket::shutdown_both, ignored);
    tcp().socket().close(ignored);
  }
};

}  // namespace ryx::net
