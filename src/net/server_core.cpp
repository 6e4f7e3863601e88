#include "net/server_core.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "platform/os.h"

#ifdef _WIN32
#include <winsock2.h>
#endif

namespace ryx::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

const std::string* ServerRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return &v;
  return nullptr;
}

std::size_t ServerRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [name](const auto& h) { return h.first == name; }));
}

int status_of(Refusal refusal) {
  switch (refusal) {
    case Refusal::kBadRequest:
      return 400;
    case Refusal::kRequestLineTooLong:
      return 414;
    case Refusal::kHeaderTooLarge:
      return 431;
    case Refusal::kBodyTooLarge:
      return 413;
    case Refusal::kBusy:
      return 503;
    case Refusal::kInternal:
      return 500;
  }
  return 500;
}

std::string error_json(std::string_view text) {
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
  return out;
}

namespace {

// While descriptors are exhausted every accept fails at once: wait, longer each time, up to a cap.
constexpr std::chrono::milliseconds ACCEPT_BACKOFF_FIRST{50};
constexpr std::chrono::milliseconds ACCEPT_BACKOFF_MAX{200};
constexpr std::chrono::seconds IO_END_WAIT{5};

#ifdef _WIN32
// Windows lets a second socket bind a port in use unless the first one claims it exclusively.
using exclusive_address_use = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
#endif

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

const char* refusal_text(Refusal r) {
  switch (r) {
    case Refusal::kBadRequest:
      return "bad request";
    case Refusal::kRequestLineTooLong:
      return "request line too long";
    case Refusal::kHeaderTooLarge:
      return "request header too large";
    case Refusal::kBodyTooLarge:
      return "request body too large";
    case Refusal::kBusy:
      return "server busy";
    case Refusal::kInternal:
      return "internal error";
  }
  return "error";
}

ServerResponse default_refusal(Refusal r) {
  return ServerResponse{
      status_of(r), {{"Content-Type", "application/json; charset=utf-8"}}, error_json(refusal_text(r))};
}

}  // namespace

struct LoopbackServer::Impl : std::enable_shared_from_this<LoopbackServer::Impl> {
  struct Session;

  Handler handler;
  LoopbackOptions options;
  std::atomic<bool> stopping{false};
  std::atomic<uint16_t> port{0};
  bool started = false;
  bool stopped = false;

  // Open connections; touched on the I/O thread and by session destructors.
  mutable std::mutex sessions_mu;
  std::set<Session*> sessions;

  // The worker pool: threads are made as requests need them, up to the bound, and then kept.
  std::mutex work_mu;
  std::condition_variable work_cv;
  std::deque<std::function<void()>> queued;
  std::vector<std::thread> workers;
  std::size_t idle_workers = 0;

  // Declared after what a session's destructor touches: handlers still queued when the context
  // goes hold sessions.
  asio::io_context ioc;
  asio::executor_work_guard<asio::io_context::executor_type> guard{ioc.get_executor()};
  tcp::acceptor acceptor{ioc};
  asio::steady_timer accept_retry{ioc};
  std::chrono::milliseconds accept_backoff{0};
  std::thread io_thread;
  std::promise<void> io_ended;

  // Wakes handlers that wait for the stop (RawChannel::wait_for_stop).
  std::mutex stop_mu;
  std::condition_variable stop_cv;

  ServerResponse refusal(Refusal r) const {
    return options.refusal ? options.refusal(r) : default_refusal(r);
  }

  struct Session : std::enable_shared_from_this<Session> {
    Impl& srv;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;

    Session(Impl& s, tcp::socket socket) : srv(s), stream(std::move(socket)) {
      std::lock_guard lk(srv.sessions_mu);
      srv.sessions.insert(this);
    }
    ~Session() {
      std::lock_guard lk(srv.sessions_mu);
      srv.sessions.erase(this);
    }

    void read() {
      if (srv.stopping.load()) return close();
      parser.emplace();
      parser->header_limit(
          static_cast<std::uint32_t>(std::min<std::size_t>(srv.options.limits.header_bytes, UINT32_MAX)));
      parser->body_limit(srv.options.limits.body_bytes);
      stream.expires_after(srv.options.limits.read_timeout);
      if (srv.options.limits.body_timeout) {
        http::async_read_header(
            stream, buffer, *parser,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
      } else {
        http::async_read(
            stream, buffer, *parser,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
      }
    }

    void on_header(beast::error_code ec) {
      if (ec || parser->is_done()) return on_read(ec);
      stream.expires_after(*srv.options.limits.body_timeout);
      http::async_read(stream, buffer, *parser,
                       [self = shared_from_this()](beast::error_code e, std::size_t) { self->on_read(e); });
    }

    void on_read(beast::error_code ec) {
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
        if (ec.category() == beast::error_code(http::error::bad_target).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message)
          return refuse(Refusal::kBadRequest);
        return close();
      }
      stream.expires_never();
      auto& msg = parser->get();
      auto req = std::make_shared<ServerRequest>();
      req->method = std::string(msg.method_string());
      req->target = std::string(msg.target());
      for (const auto& field : msg)
        req->headers.emplace_back(lower(std::string(field.name_string())), std::string(field.value()));
      req->body = std::move(msg.body());
      const bool keep_alive = msg.keep_alive();
      const unsigned version = msg.version();
      const bool taken = srv.submit([self = shared_from_this(), req, keep_alive, version] {
        ServerResponse res;
        try {
          res = self->srv.handler(*req);
        } catch (...) {
          res = self->srv.refusal(Refusal::kInternal);
        }
        if (res.takeover) {
          self->take_over(res.takeover);
          return;
        }
        asio::post(self->stream.get_executor(), [self, res = std::move(res), keep_alive, version]() mutable {
          self->write(std::move(res), keep_alive, version);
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
          asio::post(session->stream.get_executor(), [s = session, done, bytes] {
            if (s->srv.stopping.load()) return done->set_value(false);
            s->stream.expires_after(s->srv.options.limits.write_timeout);
            asio::async_write(s->stream, asio::buffer(*bytes),
                              [done, bytes](beast::error_code ec, std::size_t) { done->set_value(!ec); });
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
      channel.session = shared_from_this();
      try {
        run(channel);
      } catch (...) {
      }
      asio::post(stream.get_executor(), [self = shared_from_this()] { self->close(); });
    }

    void refuse(Refusal r, unsigned version = 11) { write(srv.refusal(r), false, version); }

    void write(ServerResponse res, bool keep_alive, unsigned version) {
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
      stream.expires_after(srv.options.limits.write_timeout);
      http::async_write(stream, *msg,
                        [self = shared_from_this(), msg, keep_alive, on_sent = std::move(res.on_sent)](
                            beast::error_code ec, std::size_t) {
                          if (on_sent) {
                            try {
                              on_sent();
                            } catch (...) {
                            }
                          }
                          if (ec || !keep_alive) return self->close();
                          self->read();
                        });
    }

    void close() {
      beast::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
      stream.socket().close(ignored);
    }
  };

  static bool descriptors_exhausted(const beast::error_code& ec) {
#ifdef _WIN32
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space;
#else
    const int v = ec.value();
    return ec.category() == asio::error::get_system_category() &&
           (v == EMFILE || v == ENFILE || v == ENOBUFS || v == ENOMEM);
#endif
  }

  void accept_next() {
    acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      if (self->stopping.load()) return;
      if (ec) return self->accept_failed(ec);
      self->accept_backoff = std::chrono::milliseconds{0};
      bool full;
      {
        std::lock_guard lk(self->sessions_mu);
        full = self->sessions.size() >= self->options.limits.max_connections;
      }
      if (full) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        std::make_shared<Session>(*self, std::move(socket))->read();
      }
      self->accept_next();
    });
  }

  // Whatever failed, the server keeps accepting: a lost listener is worse than a late one.
  void accept_failed(const beast::error_code& ec) {
    if (options.on_accept_error) {
      try {
        options.on_accept_error(std::error_code(ec.value(), std::system_category()));
      } catch (...) {
      }
    }
    if (!acceptor.is_open()) return;
    if (descriptors_exhausted(ec))
      accept_backoff = std::clamp(accept_backoff * 2, ACCEPT_BACKOFF_FIRST, ACCEPT_BACKOFF_MAX);
    else
      accept_backoff = ACCEPT_BACKOFF_FIRST;
    accept_retry.expires_after(accept_backoff);
    accept_retry.async_wait([self = shared_from_this()](beast::error_code e) {
      if (!e && !self->stopping.load()) self->accept_next();
    });
  }

  // False when the request cannot be taken: the queue is full or no worker could be made.
  bool submit(std::function<void()> job) {
    std::unique_lock lk(work_mu);
    if (stopping.load()) return false;
    if (queued.size() >= options.limits.queue) return false;
    if (queued.size() >= idle_workers && workers.size() < std::max<std::size_t>(1, options.limits.workers)) {
      try {
        workers.emplace_back([this] { work(); });
      } catch (...) {
        if (workers.empty()) return false;
      }
    }
    queued.push_back(std::move(job));
    work_cv.notify_one();
    return true;
  }

  void work() {
    if (!options.worker_thread_name.empty()) os::set_current_thread_name(options.worker_thread_name.c_str());
    std::unique_lock lk(work_mu);
    for (;;) {
      ++idle_workers;
      work_cv.wait(lk, [this] { return stopping.load() || !queued.empty(); });
      --idle_workers;
      if (stopping.load()) return;
      auto job = std::move(queued.front());
      queued.pop_front();
      lk.unlock();
      try {
        job();
      } catch (...) {
      }
      job = nullptr;
      lk.lock();
    }
  }
};

LoopbackServer::LoopbackServer(Handler handler, LoopbackOptions options) : impl_(std::make_shared<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->options = std::move(options);
}

LoopbackServer::~LoopbackServer() { stop(); }

std::optional<uint16_t> LoopbackServer::start(uint16_t port, std::string* error) {
  Impl& s = *impl_;
  if (s.started) return s.port.load();
  beast::error_code ec;
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  s.acceptor.open(endpoint.protocol(), ec);
  if (!ec && s.options.reuse_address) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
#ifdef _WIN32
  if (!ec && !s.options.reuse_address) s.acceptor.set_option(exclusive_address_use(true), ec);
#endif
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  uint16_t bound = 0;
  if (!ec) bound = s.acceptor.local_endpoint(ec).port();
  if (ec) {
    if (error) *error = ec.message();
    beast::error_code ignored;
    s.acceptor.close(ignored);
    return std::nullopt;
  }
  s.port.store(bound);
  s.started = true;
  s.accept_next();
  s.io_thread = std::thread([self = impl_] {
    if (!self->options.io_thread_name.empty())
      os::set_current_thread_name(self->options.io_thread_name.c_str());
    for (;;) {
      try {
        self->ioc.run();
        break;
      } catch (...) {
      }
    }
    self->io_ended.set_value();
  });
  return bound;
}

void LoopbackServer::stop() {
  Impl& s = *impl_;
  if (!s.started || s.stopped) return;
  s.stopped = true;
  {
    std::scoped_lock lk(s.work_mu, s.stop_mu);
    s.stopping.store(true);
  }
  s.work_cv.notify_all();
  s.stop_cv.notify_all();
  // Every socket lives on the I/O thread: close them there.
  asio::post(s.ioc, [&s] {
    beast::error_code ignored;
    s.acceptor.close(ignored);
    s.accept_retry.cancel();
    std::vector<std::shared_ptr<Impl::Session>> open;
    {
      std::lock_guard lk(s.sessions_mu);
      for (auto* session : s.sessions)
        if (auto p = session->weak_from_this().lock()) open.push_back(std::move(p));
    }
    for (auto& p : open) p->close();
  });
  // Requests not begun are dropped (their connections are closed above); those in progress end.
  std::deque<std::function<void()>> dropped;
  std::vector<std::thread> workers;
  {
    std::lock_guard lk(s.work_mu);
    dropped.swap(s.queued);
    workers.swap(s.workers);
  }
  dropped.clear();
  for (auto& w : workers) {
    if (w.get_id() == std::this_thread::get_id())
      w.detach();  // a handler that stopped its own server
    else
      w.join();
  }
  // With every socket closed and no worker left, the context runs out of work. A socket layer that
  // never reports a cancelled operation must not hold the caller: it is then stopped.
  s.guard.reset();
  if (s.io_ended.get_future().wait_for(IO_END_WAIT) != std::future_status::ready) s.ioc.stop();
  if (s.io_thread.joinable()) {
    if (s.io_thread.get_id() == std::this_thread::get_id())
      s.io_thread.detach();
    else
      s.io_thread.join();
  }
}

uint16_t LoopbackServer::port() const { return impl_->port.load(); }

std::size_t LoopbackServer::open_connections() const {
  std::lock_guard lk(impl_->sessions_mu);
  return impl_->sessions.size();
}

}  // namespace ryx::net
