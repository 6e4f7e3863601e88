#include "net/server_core.h"

#include <cerrno>
#include <iterator>

#include "net/server_session.h"
#include "platform/os.h"

#ifdef _WIN32
#include <winsock2.h>
#endif

namespace ryx::net {

namespace asio = server_io::asio;
namespace beast = server_io::beast;
using tcp = server_io::tcp;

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
// Connections taken at once after each completed accept.
constexpr std::size_t BACKLOG_BATCH = 64;

#ifdef _WIN32
// Windows lets a second socket bind a port in use unless the first one claims it exclusively.
using exclusive_address_use = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
#endif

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

std::string lower_header_name(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

ServerResponse LoopbackServer::Impl::refusal(Refusal r) const {
  return options.refusal ? options.refusal(r) : default_refusal(r);
}

namespace {

bool descriptors_exhausted(const beast::error_code& ec) {
#ifdef _WIN32
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space;
#else
  const int v = ec.value();
  return ec.category() == asio::error::get_system_category() &&
         (v == EMFILE || v == ENFILE || v == ENOBUFS || v == ENOMEM);
#endif
}

}  // namespace

asio::io_context& LoopbackServer::Impl::connection_context() {
  const std::size_t turn = next_io++ % (more_io.size() + 1);
  return turn == 0 ? ioc : more_io[turn - 1]->ioc;
}

void LoopbackServer::Impl::accept_next() {
  const asio::any_io_executor on = connection_context().get_executor();
  acceptor.async_accept(on, [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (self->stopping.load()) return;
    if (ec) return self->accept_failed(ec);
    self->accept_backoff = std::chrono::milliseconds{0};
    self->open(std::move(socket));
    self->take_backlog();
    self->accept_next();
  });
}

void LoopbackServer::Impl::take_backlog() {
  // Connections that queued up meanwhile are taken now, without a completion round trip each: where
  // the socket layer is slow to report completions (Windows under a starved CPU), waiting for one
  // per connection lets a burst of clients outgrow the read time-out before its last is accepted.
  // Bounded, so that reads and writes on the open connections are not held up by a stream of new
  // ones; an error (none left, no descriptor) leaves the rest to the next asynchronous accept.
  for (std::size_t i = 0; i < BACKLOG_BATCH && !stopping.load(); ++i) {
    beast::error_code ec;
    tcp::socket socket(connection_context());
    acceptor.accept(socket, ec);
    if (ec) return;
    open(std::move(socket));
  }
}

void LoopbackServer::Impl::open(tcp::socket socket) {
  bool room;
  std::shared_ptr<ServerSession> evicted;
  {
    std::lock_guard lk(sessions_mu);
    room = make_room(evicted);
  }
  // Outside the lock: the last reference to a session ends it, and its destructor takes the lock.
  if (evicted) evicted->close_soon();
  evicted.reset();
  if (!room) {
    beast::error_code ignored;
    socket.close(ignored);
  } else if (options.transport) {
    options.transport->open(*this, std::move(socket));
  } else {
    std::make_shared<Session<beast::tcp_stream>>(*this, std::move(socket))->begin();
  }
}

bool LoopbackServer::Impl::make_room(std::shared_ptr<ServerSession>& evict) {
  if (sessions.size() < options.limits.max_connections) return true;
  // Slow or silent clients must not lock others out: the one that has waited longest for a
  // request gives way, preferring one that never completed a request over a kept-alive one.
  std::size_t open = 0;
  ServerSession* oldest = nullptr;
  for (auto* session : sessions) {
    if (session->closed) continue;
    ++open;
    if (!session->waiting) continue;
    if (!oldest || std::pair(session->served.load(), session->waiting_since.load()) <
                       std::pair(oldest->served.load(), oldest->waiting_since.load()))
      oldest = session;
  }
  if (open < options.limits.max_connections) return true;
  if (!oldest) return false;
  // Null when its destructor is waiting on the lock: such a session is going anyway.
  evict = oldest->weak_from_this().lock();
  // Counted as gone from now on, so that the next newcomer does not evict a second one for it.
  if (evict) oldest->closed = true;
  return true;
}

void LoopbackServer::Impl::accept_failed(const beast::error_code& ec) {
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

bool LoopbackServer::Impl::submit(const ServerRequest& req, ServerJob job) {
  bool in_lane = false;
  if (options.lane && options.lane->takes) {
    try {
      in_lane = options.lane->takes(req);
    } catch (...) {
    }
  }
  WorkerPool& p = in_lane ? lane_pool : pool;
  std::unique_lock lk(p.mu);
  if (stopping.load()) return false;
  if (p.queued.size() >= p.max_queue) return false;
  // A worker is made only when every idle one, asleep or just woken, already has a request to take.
  if (p.queued.size() >= p.sleeping.size() + p.waking && p.workers.size() < p.max_workers) {
    // A thread that cannot be made (a thread or memory limit) leaves the request to the workers
    // there are, or refuses it when there are none: the process goes on either way.
    try {
      WorkerPool::Bed* bed = p.beds.emplace_back(std::make_unique<WorkerPool::Bed>()).get();
      try {
        p.workers.emplace_back([this, &p, bed] { work(p, *bed); });
      } catch (...) {
        p.beds.pop_back();
        throw;
      }
      p.started.fetch_add(1, std::memory_order_relaxed);
    } catch (...) {
      if (p.workers.empty()) return false;
    }
  }
  p.queued.push_back({std::move(job), std::chrono::steady_clock::now()});
  WorkerPool::Bed* wake = nullptr;
  if (!p.sleeping.empty()) {
    wake = p.sleeping.back();
    p.sleeping.pop_back();
    wake->woken = true;
    ++p.waking;
  }
  // Woken under the lock, the worker would only block on it again until this thread lets go. The
  // bed outlives the notice: beds stay until the pool goes.
  lk.unlock();
  if (wake != nullptr) wake->cv.notify_one();
  return true;
}

void LoopbackServer::Impl::work(WorkerPool& p, WorkerPool::Bed& bed) {
  if (!p.thread_name.empty()) os::set_current_thread_name(p.thread_name.c_str());
  std::unique_lock lk(p.mu);
  for (;;) {
    if (stopping.load()) return;
    if (p.queued.empty()) {
      // Woken for work that another worker took first, it lies down again.
      bed.woken = false;
      p.sleeping.push_back(&bed);
      bed.cv.wait(lk, [this, &bed] { return bed.woken || stopping.load(); });
      if (bed.woken) {
        --p.waking;
      } else {
        std::erase(p.sleeping, &bed);
      }
      continue;
    }
    auto next = std::move(p.queued.front());
    p.queued.pop_front();
    lk.unlock();
    const bool expired = p.max_wait && std::chrono::steady_clock::now() - next.since > *p.max_wait;
    try {
      next.job(expired);
    } catch (...) {
    }
    next.job = nullptr;
    lk.lock();
  }
}

namespace {
// An I/O thread: runs its context until it is stopped, through any handler's exception, then says
// it has ended.
void run_io(const std::string& thread_name, server_io::asio::io_context& ioc, std::promise<void>& ended) {
  if (!thread_name.empty()) os::set_current_thread_name(thread_name.c_str());
  for (;;) {
    try {
      ioc.run();
      break;
    } catch (...) {
    }
  }
  ended.set_value();
}
}  // namespace

LoopbackServer::LoopbackServer(Handler handler, LoopbackOptions options) : impl_(std::make_shared<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->options = std::move(options);
  Impl& s = *impl_;
  s.pool.max_workers = std::max<std::size_t>(1, s.options.limits.workers);
  s.pool.max_queue = s.options.limits.queue;
  s.pool.thread_name = s.options.worker_thread_name;
  if (s.options.lane) {
    s.lane_pool.max_workers = std::max<std::size_t>(1, s.options.lane->workers);
    s.lane_pool.max_queue = s.options.lane->queue;
    s.lane_pool.max_wait = s.options.lane->max_wait;
    s.lane_pool.thread_name = s.options.lane->thread_name;
  }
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
  // The backlog is taken without waiting (take_backlog); the asynchronous accept is unaffected.
  if (!ec) s.acceptor.non_blocking(true, ec);
  uint16_t bound = 0;
  if (!ec) bound = s.acceptor.local_endpoint(ec).port();
  if (ec) {
    if (error) *error = ec.message();
    beast::error_code ignored;
    s.acceptor.close(ignored);
    return std::nullopt;
  }
  s.port.store(bound);
  // Without a thread to serve it there is no server: the caller hears why, the process goes on.
  try {
    s.io_thread =
        std::thread([self = impl_] { run_io(self->options.io_thread_name, self->ioc, self->io_ended); });
  } catch (const std::system_error& e) {
    if (error) *error = e.what();
    beast::error_code ignored;
    s.acceptor.close(ignored);
    s.port.store(0);
    return std::nullopt;
  }
  // More I/O threads are a help, not a need: the server runs on those it could have.
  for (std::size_t i = 1; i < s.options.limits.io_threads; ++i) {
    auto more = std::make_unique<Impl::IoThread>();
    try {
      more->thread = std::thread(
          [self = impl_, io = more.get()] { run_io(self->options.io_thread_name, io->ioc, io->ended); });
    } catch (const std::system_error&) {
      break;
    }
    s.more_io.push_back(std::move(more));
  }
  s.started = true;
  asio::post(s.ioc, [self = impl_] { self->accept_next(); });
  return bound;
}

void LoopbackServer::stop() {
  Impl& s = *impl_;
  if (!s.started || s.stopped) return;
  s.stopped = true;
  {
    std::scoped_lock lk(s.pool.mu, s.lane_pool.mu, s.stop_mu);
    s.stopping.store(true);
    for (WorkerPool* p : {&s.pool, &s.lane_pool})
      for (WorkerPool::Bed* bed : p->sleeping) bed->cv.notify_one();
  }
  s.stop_cv.notify_all();
  // Every socket lives on the I/O thread: close them there.
  asio::post(s.ioc, [&s] {
    beast::error_code ignored;
    s.acceptor.close(ignored);
    s.accept_retry.cancel();
    std::vector<std::shared_ptr<ServerSession>> open;
    {
      std::lock_guard lk(s.sessions_mu);
      for (auto* session : s.sessions)
        if (auto p = session->weak_from_this().lock()) open.push_back(std::move(p));
    }
    for (auto& p : open) p->close_soon();
  });
  // Requests not begun are dropped (their connections are closed above); those in progress end.
  std::deque<WorkerPool::Queued> dropped;
  std::vector<std::thread> workers;
  for (WorkerPool* p : {&s.pool, &s.lane_pool}) {
    std::lock_guard lk(p->mu);
    std::move(p->queued.begin(), p->queued.end(), std::back_inserter(dropped));
    p->queued.clear();
    std::move(p->workers.begin(), p->workers.end(), std::back_inserter(workers));
    p->workers.clear();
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
  for (auto& io : s.more_io) io->guard.reset();
  const auto until = std::chrono::steady_clock::now() + IO_END_WAIT;
  auto end_thread = [until](std::promise<void>& ended, asio::io_context& ioc, std::thread& thread) {
    if (ended.get_future().wait_until(until) != std::future_status::ready) ioc.stop();
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id())
      thread.detach();
    else
      thread.join();
  };
  end_thread(s.io_ended, s.ioc, s.io_thread);
  for (auto& io : s.more_io) end_thread(io->ended, io->ioc, io->thread);
}

uint16_t LoopbackServer::port() const { return impl_->port.load(); }

std::size_t LoopbackServer::worker_threads_started() const {
  return impl_->pool.started.load(std::memory_order_relaxed) +
         impl_->lane_pool.started.load(std::memory_order_relaxed);
}

std::size_t LoopbackServer::open_connections() const {
  std::lock_guard lk(impl_->sessions_mu);
  return impl_->sessions.size();
}

}  // namespace ryx::net
