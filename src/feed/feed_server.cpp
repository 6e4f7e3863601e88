#include "feed/feed_server.h"

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "core/quietly.h"
#include "core/text.h"
#include "platform/os.h"

#ifdef _WIN32
#include <winsock2.h>
#endif

namespace ryx::icue_bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

const std::string* FeedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return &v;
  return nullptr;
}

std::size_t FeedRequest::header_count(std::string_view name) const {
  std::size_t n = 0;
  for (const auto& h : headers)
    if (h.first == name) ++n;
  return n;
}

namespace {

constexpr std::chrono::milliseconds ACCEPT_RETRY{50};
constexpr std::chrono::seconds IO_END_WAIT{5};

// Windows lets a second socket bind a port in use unless the first one claims it exclusively.
#ifdef _WIN32
using exclusive_address_use = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
#endif

std::string _error_body(std::string_view text) { return "{\"error\": \"" + std::string(text) + "\"}"; }

}  // namespace

struct FeedServer::Impl : std::enable_shared_from_this<FeedServer::Impl> {
  struct Session;

  Handler handler;
  ServerLimits limits;
  std::atomic<bool> stopping{false};
  uint16_t port = 0;
  bool started = false;
  bool stopped = false;

  // Open connections; touched on the I/O thread and by session destructors.
  std::mutex sessions_mu;
  std::set<Session*> sessions;

  // Request threads and the requests waiting for one.
  std::mutex work_mu;
  std::condition_variable work_cv;
  std::deque<std::function<void()>> queued;
  std::size_t request_threads = 0;

  // Declared after what a session's destructor touches: handlers still queued when the context
  // goes hold sessions.
  asio::io_context ioc;
  asio::executor_work_guard<asio::io_context::executor_type> guard{ioc.get_executor()};
  tcp::acceptor acceptor{ioc};
  asio::steady_timer accept_retry{ioc};
  std::thread io_thread;
  std::promise<void> io_ended;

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
      parser->header_limit(static_cast<std::uint32_t>(srv.limits.header_bytes));
      parser->body_limit(srv.limits.body_bytes);
      stream.expires_after(srv.limits.header_timeout);
      http::async_read(stream, buffer, *parser,
                       [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
      if (ec == http::error::header_limit) {
        // The parser takes nothing from the buffer before the header's end: no line end in what
        // arrived means the request line alone is over the limit.
        auto data = buffer.cdata();
        std::string_view got(static_cast<const char*>(data.data()), data.size());
        if (got.find("\r\n") == std::string_view::npos) return refuse(414, "request line too long");
        return refuse(431, "request header too large");
      }
      if (ec == http::error::body_limit) return refuse(413, "request body too large");
      if (ec) {
        // A peer that went away or ran out of time gets nothing; a malformed request a 400.
        if (ec.category() == beast::error_code(http::error::bad_target).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message)
          return refuse(400, "bad request");
        return close();
      }
      stream.expires_never();
      auto& msg = parser->get();
      auto req = std::make_shared<FeedRequest>();
      req->method = std::string(msg.method_string());
      req->target = std::string(msg.target());
      for (const auto& field : msg)
        req->headers.emplace_back(lower_ascii(std::string(field.name_string())), std::string(field.value()));
      const bool keep_alive = msg.keep_alive();
      const unsigned version = msg.version();
      srv.submit([self = shared_from_this(), req, keep_alive, version] {
        FeedResponse res;
        try {
          res = self->srv.handler(*req);
        } catch (...) {
          res = FeedResponse{
              500, {{"Content-Type", "application/json; charset=utf-8"}}, _error_body("internal error")};
        }
        asio::post(self->stream.get_executor(), [self, res = std::move(res), keep_alive, version]() mutable {
          self->write(std::move(res), keep_alive, version);
        });
      });
    }

    void refuse(int status, std::string_view text) {
      FeedResponse res{status, {{"Content-Type", "application/json; charset=utf-8"}}, _error_body(text)};
      write(std::move(res), false, 11);
    }

    void write(FeedResponse res, bool keep_alive, unsigned version) {
      if (srv.stopping.load()) return close();
      auto msg = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(res.status),
                                                                     version ? version : 11);
      msg->set(http::field::server, SERVER_NAME);
      for (const auto& [name, value] : res.headers) msg->insert(name, value);
      msg->keep_alive(keep_alive);
      if (res.status != 204) msg->set(http::field::content_length, std::to_string(res.body.size()));
      if (!res.omit_body) msg->body() = std::move(res.body);
      stream.expires_after(srv.limits.write_timeout);
      http::async_write(stream, *msg,
                        [self = shared_from_this(), msg, keep_alive](beast::error_code ec, std::size_t) {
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

  void accept_next() {
    acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      if (self->stopping.load()) return;
      if (ec) {
        // Out of descriptors or a transient failure: try again shortly instead of spinning.
        if (!self->acceptor.is_open()) return;
        self->accept_retry.expires_after(ACCEPT_RETRY);
        self->accept_retry.async_wait([self](beast::error_code e) {
          if (!e) self->accept_next();
        });
        return;
      }
      bool full;
      {
        std::lock_guard lk(self->sessions_mu);
        full = self->sessions.size() >= self->limits.max_connections;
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

  void submit(std::function<void()> job) {
    std::unique_lock lk(work_mu);
    if (stopping.load()) return;
    if (request_threads >= limits.max_request_threads) {
      queued.push_back(std::move(job));
      return;
    }
    ++request_threads;
    lk.unlock();
    try {
      std::thread([self = shared_from_this(), job = std::move(job)]() mutable {
        self->_request_thread(std::move(job));
      }).detach();
    } catch (...) {
      lk.lock();
      --request_threads;
      work_cv.notify_all();
    }
  }

  void _request_thread(std::function<void()> job) {
    os::set_current_thread_name("icue-request");
    for (;;) {
      quietly(job);
      job = nullptr;
      std::unique_lock lk(work_mu);
      if (queued.empty() || stopping.load()) {
        --request_threads;
        work_cv.notify_all();
        return;
      }
      job = std::move(queued.front());
      queued.pop_front();
    }
  }
};

FeedServer::FeedServer(Handler handler, ServerLimits limits) : impl_(std::make_shared<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->limits = limits;
}

FeedServer::~FeedServer() { stop(); }

std::optional<uint16_t> FeedServer::start(uint16_t port, const char* thread_name, std::string* error) {
  Impl& s = *impl_;
  if (s.started) return s.port;
  beast::error_code ec;
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  s.acceptor.open(endpoint.protocol(), ec);
#ifdef _WIN32
  if (!ec) s.acceptor.set_option(exclusive_address_use(true), ec);
#endif
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) s.port = s.acceptor.local_endpoint(ec).port();
  if (ec) {
    if (error) *error = ec.message();
    beast::error_code ignored;
    s.acceptor.close(ignored);
    return std::nullopt;
  }
  s.started = true;
  s.accept_next();
  std::string name = thread_name ? thread_name : "";
  s.io_thread = std::thread([self = impl_, name] {
    if (!name.empty()) os::set_current_thread_name(name.c_str());
    for (;;) {
      try {
        self->ioc.run();
        break;
      } catch (...) {
      }
    }
    self->io_ended.set_value();
  });
  return s.port;
}

void FeedServer::stop() {
  Impl& s = *impl_;
  if (!s.started || s.stopped) return;
  s.stopped = true;
  {
    std::lock_guard lk(s.work_mu);
    s.stopping.store(true);
  }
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
  std::deque<std::function<void()>> dropped;
  {
    std::unique_lock lk(s.work_mu);
    dropped.swap(s.queued);
    lk.unlock();
    dropped.clear();
    lk.lock();
    s.work_cv.wait(lk, [&s] { return s.request_threads == 0; });
  }
  // With every socket closed and no request thread left, the context runs out of work. A socket
  // layer that never reports a cancelled operation must not hold the caller: it is then stopped.
  s.guard.reset();
  if (s.io_ended.get_future().wait_for(IO_END_WAIT) != std::future_status::ready) s.ioc.stop();
  if (s.io_thread.joinable()) s.io_thread.join();
}

uint16_t FeedServer::port() const { return impl_->port; }

}  // namespace ryx::icue_bridge
