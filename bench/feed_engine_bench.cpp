// The widget feed's engine-backed routes under wrk, against Python's ThreadingHTTPServer serving the
// same bytes on the same routes (feed_peer.py), both driven by the same wrk at 16 connections in
// the same run, alternating, several rounds each.
//
// The engine is the whole program's on the sim platform, with the fixture generator's full-size
// game data loaded and eight favourites pinned, so /items.json answers enriched rows from the real
// model. Every answer is checked by feed_check.lua: status 200 and the body as captured up to its
// time stamp. Counters (medians over the rounds):
//   req_per_s, p99_ms          the feed; peer_req_per_s, peer_p99_ms the Python peer
//   vs_peer                    req_per_s / peer_req_per_s (goal >= 10)
//   errors, peer_errors        answers that failed the check, and socket errors, over all rounds
//   threads_made               threads the process created while wrk drove the feed (all rounds)
//   ceiling_req_per_s          the same client against a server that does nothing but send the
//                              same bytes back (epoll, as many threads as the feed has I/O threads):
//                              what this client reaches on this machine at best
//   vs_ceiling                 req_per_s / ceiling_req_per_s; ceiling_vs_peer the largest vs_peer
//                              any server could show in this run
// Needs wrk and python3 on the PATH. Run it on an otherwise quiet machine:
//   ryx_feed_engine_bench [--rounds=N] [--seconds=S] [--wrk-threads=N]
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/harness/sim_machine.h"
#include "data/dump_cache.h"
#include "engine/engine.h"
#include "feed/feed_server.h"
#include "feed/icue_bridge.h"
#include "fixtures/veldran_fixtures.h"
#include "platform/os.h"
#include "shell/api.h"
#include "shell/feed_methods.h"

#ifndef RYX_BENCH_DIR
#define RYX_BENCH_DIR "bench"
#endif

namespace {

std::atomic<long> g_threads_made{0};

}  // namespace

// Every thread the process makes passes here (std::thread and the detached workers alike): the
// count is what the process did, not what the pool believes it did.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_create"));
  g_threads_made.fetch_add(1);
  return real(thread, attr, start, arg);
}

namespace {

namespace fs = std::filesystem;
using ryx::icue_bridge::Json;

int g_rounds = 3;
int g_seconds = 3;
constexpr int kConnections = 16;
int g_wrk_threads = 2;
constexpr std::size_t kFavourites = 8;

struct WrkFigures {
  double req_per_s = 0;
  double p99_ms = 0;
  long errors = 0;
};

// Runs wrk against url; the body must begin with `prefix`.
WrkFigures run_wrk(uint16_t port, const std::string& target, const std::string& prefix) {
  ::setenv("FEED_CHECK_PREFIX", prefix.c_str(), 1);
  const std::string cmd = "wrk -t" + std::to_string(g_wrk_threads) + " -c" + std::to_string(kConnections) +
                          " -d" + std::to_string(g_seconds) + "s -s " RYX_BENCH_DIR "/feed_check.lua " +
                          "'http://127.0.0.1:" + std::to_string(port) + target + "' 2>&1";
  FILE* out = ::popen(cmd.c_str(), "r");
  if (!out) throw std::runtime_error("wrk did not start");
  std::string text;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, out)) text += buf;
  ::pclose(out);
  const auto at = text.find("feed-check ");
  long requests = 0, wrong = 0, socket_errors = 0, p50 = 0, p99 = 0;
  double seconds = 0;
  if (at == std::string::npos ||
      std::sscanf(text.c_str() + at,
                  "feed-check requests=%ld seconds=%lf wrong=%ld socket_errors=%ld p50_us=%ld p99_us=%ld",
                  &requests, &seconds, &wrong, &socket_errors, &p50, &p99) != 6)
    throw std::runtime_error("wrk gave no figures: " + text);
  return {seconds > 0 ? static_cast<double>(requests) / seconds : 0, static_cast<double>(p99) / 1000.0,
          wrong + socket_errors};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The Python peer, serving the files of one folder.
class Peer {
 public:
  explicit Peer(const fs::path& folder) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("no pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      // A client that hangs up mid-answer makes the server print a trace; the figures are wrk's.
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 2);
      ::close(fds[0]);
      ::close(fds[1]);
      ::execlp("python3", "python3", RYX_BENCH_DIR "/feed_peer.py", folder.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    FILE* out = ::fdopen(fds[0], "r");
    char line[64] = {};
    if (!out || !std::fgets(line, sizeof line, out)) throw std::runtime_error("the peer did not start");
    port_ = static_cast<uint16_t>(std::atoi(line));
    std::fclose(out);
  }
  ~Peer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// The client's ceiling: a server that reads nothing but the end of each request head and writes
// the same answer back, on `threads` epoll threads. No routing, no hand-off, no allocation per request.
class CeilingServer {
 public:
  CeilingServer(const std::string& body, int threads) {
    answer_ = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || stop_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener_, 1024) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("ceiling server not listening");
    port_ = ntohs(addr.sin_port);
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
  }
  ~CeilingServer() {
    const uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    for (auto& t : threads_) t.join();
    ::close(listener_);
    ::close(stop_);
  }
  uint16_t port() const { return port_; }

 private:
  void serve() {
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLEXCLUSIVE;
    ev.data.fd = listener_;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, listener_, &ev);
    ev.events = EPOLLIN;
    ev.data.fd = stop_;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, stop_, &ev);
    std::unordered_map<int, std::string> pending;  // a request head that came in parts
    epoll_event events[64];
    char buf[16384];
    for (bool running = true; running;) {
      const int n = ::epoll_wait(ep, events, 64, -1);
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == stop_) {
          running = false;
        } else if (fd == listener_) {
          const int c = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (c < 0) continue;
          const int one = 1;
          ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          epoll_event cev{};
          cev.events = EPOLLIN;
          cev.data.fd = c;
          ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
        } else {
          const ssize_t r = ::read(fd, buf, sizeof buf);
          if (r <= 0) {
            pending.erase(fd);
            ::close(fd);
            continue;
          }
          std::string& head = pending[fd];
          head.append(buf, static_cast<std::size_t>(r));
          std::size_t at = 0;
          for (std::size_t end; (end = head.find("\r\n\r\n", at)) != std::string::npos; at = end + 4)
            (void)!::write(fd, answer_.data(), answer_.size());
          head.erase(0, at);
        }
      }
    }
    for (const auto& [fd, head] : pending) ::close(fd);
    ::close(ep);
  }

  std::string answer_;
  int listener_ = -1;
  int stop_ = -1;
  uint16_t port_ = 0;
  std::vector<std::thread> threads_;
};

// The engine with the full-size data loaded, eight favourites pinned, and its feed.
struct FeedUnderTest {
  fs::path dir;
  std::unique_ptr<ryx::harness::SimMachine> machine;
  std::unique_ptr<ryx::Engine> engine;
  std::unique_ptr<ryx::shell::Api> api;
  std::unique_ptr<ryx::icue_bridge::Bridge> bridge;
  uint16_t port = 0;
  std::vector<std::string> favourites;

  FeedUnderTest() {
    dir = fs::temp_directory_path() / ("ryx_feed_engine_bench." + std::to_string(::getpid()));
    const fs::path dumps = dir / "dumps";
    if (!ryx::fixtures::write_fixtures(dumps, ryx::fixtures::full_size()))
      throw std::runtime_error("fixtures not written");
    const auto paths = ryx::config::ConfigPaths::under(dir / "config");
    fs::create_directories(paths.config_dir);
    write_item_index(dumps / "regular_items.json", paths.config_dir / ryx::ITEM_INDEX_FILE);

    machine = std::make_unique<ryx::harness::SimMachine>(ryx::harness::parse_sim_displays("").value());
    engine = std::make_unique<ryx::Engine>([this, paths, dumps] {
      ryx::AppServices s = machine->app_services(paths);
      s.http = nullptr;  // nothing leaves the machine; the data come from the files
      s.dump_source = [dumps](std::string_view mode, std::string_view name) {
        using R = ryx::Result<ryx::veldran_data::DumpPayload>;
        auto text = ryx::os::read_file(dumps / (std::string(mode) + "_" + std::string(name) + ".json"));
        if (!text) return R::failure(text.error());
        return ryx::veldran_data::_parse_dump_json(text.value());
      };
      auto app = std::make_unique<ryx::RyxHelperApp>(s);
      machine->dialogs.answer_on(app->loop);
      return app;
    });
    engine->start();
    if (!engine->ready().wait_for(std::chrono::seconds(60))) throw std::runtime_error("engine not ready");
    ryx::shell::ApiServices a;
    a.opener = &machine->opener;
    a.dialogs = &machine->dialogs;
    a.secret_box = &machine->secret_box;
    a.process_list = &machine->process_list;
    a.feed_port = [this] { return std::optional<int>(port); };
    api = std::make_unique<ryx::shell::Api>(*engine, std::move(a));
    (void)engine->app()->vd->_get_vd();
    for (const auto& name : favourites) api->call("toggle_favorite", Json::array({name}));

    ryx::icue_bridge::BridgeOptions o;
    o.methods = ryx::shell::feed_methods_of(*api);
    o.icon_host = "icons.example";
    bridge = std::make_unique<ryx::icue_bridge::Bridge>(std::move(o));
    auto bound = bridge->listen(0);
    if (!bound) throw std::runtime_error("feed not listening");
    port = *bound;
  }

  ~FeedUnderTest() {
    if (bridge) bridge->stop();
    api.reset();
    if (engine && engine->app()) {
      engine->app()->loop.post([app = engine->app()] { app->quit_app(); });
      (void)engine->wait_ended(std::chrono::seconds(10));
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The index the type-ahead search reads, from the items dump; the favourites spread over it.
  void write_item_index(const fs::path& items_file, const fs::path& index_file) {
    auto text = ryx::os::read_file(items_file);
    if (!text) throw std::runtime_error("no items dump");
    rapidjson::Document doc;
    doc.Parse(text.value().data(), text.value().size());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("items") || !doc["items"].IsObject())
      throw std::runtime_error("items dump unreadable");
    Json index = Json::array();
    for (const auto& m : doc["items"].GetObject()) {
      const auto& item = m.value;
      if (!item.IsObject() || !item.HasMember("name") || !item["name"].IsString()) continue;
      auto text_of = [&item](const char* key) {
        return item.HasMember(key) && item[key].IsString() ? Json(item[key].GetString()) : Json();
      };
      index.push_back({{"id", m.name.GetString()},
                       {"name", text_of("name")},
                       {"short", text_of("shortName")},
                       {"wiki", text_of("wikiLink")}});
    }
    for (std::size_t i = 0; i < kFavourites && !index.empty(); ++i)
      favourites.push_back(index[i * index.size() / kFavourites]["name"].get<std::string>());
    if (!ryx::os::replace_file_atomically(index_file, index.dump())) throw std::runtime_error("no index");
  }
};

FeedUnderTest* g_feed = nullptr;

// The answer as the feed gives it now, and the part of it that stays while the time stamp moves.
struct Captured {
  std::string body;
  std::string prefix;
};

Captured capture(uint16_t port, const std::string& target) {
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  socket.connect({asio::ip::address_v4::loopback(), port});
  http::request<http::empty_body> req(http::verb::get, target, 11);
  req.set(http::field::host, "127.0.0.1");
  http::write(socket, req);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  if (res.result_int() != 200)
    throw std::runtime_error("capture: status " + std::to_string(res.result_int()));
  std::string body = std::move(res.body());
  const auto ts = body.rfind("\"ts\":");
  if (ts == std::string::npos) throw std::runtime_error("answer without a time stamp: " + body);
  return {body, body.substr(0, ts)};
}

void run_route(benchmark::State& state, const char* route, const char* target) {
  if (!g_feed) {
    state.SkipWithError("no feed");
    return;
  }
  const Captured answer = capture(g_feed->port, target);
  if (std::string_view(route) == "items.json" && answer.body.find("\"questCount\"") == std::string::npos) {
    state.SkipWithError(("the items answer has no enriched rows: " + answer.body).c_str());
    return;
  }
  const fs::path peer_dir = g_feed->dir / "peer";
  fs::remove_all(peer_dir);
  fs::create_directories(peer_dir);
  if (!ryx::os::replace_file_atomically(peer_dir / route, answer.body)) {
    state.SkipWithError("peer files not written");
    return;
  }
  Peer peer(peer_dir);
  CeilingServer ceiling(answer.body, static_cast<int>(ryx::icue_bridge::feed_limits().io_threads));
  std::vector<double> ours_rate, ours_p99, peer_rate, peer_p99, ceiling_rate;
  long errors = 0, peer_errors = 0, threads = 0;
  for (auto _ : state) {
    for (int round = 0; round < g_rounds; ++round) {
      const long before = g_threads_made.load();
      const WrkFigures ours = run_wrk(g_feed->port, target, answer.prefix);
      threads += g_threads_made.load() - before;
      const WrkFigures theirs = run_wrk(peer.port(), target, answer.prefix);
      ours_rate.push_back(ours.req_per_s);
      ours_p99.push_back(ours.p99_ms);
      errors += ours.errors;
      peer_rate.push_back(theirs.req_per_s);
      peer_p99.push_back(theirs.p99_ms);
      peer_errors += theirs.errors;
      ceiling_rate.push_back(run_wrk(ceiling.port(), target, answer.prefix).req_per_s);
    }
  }
  const double rate = median(ours_rate), their_rate = median(peer_rate);
  state.counters["req_per_s"] = rate;
  state.counters["p99_ms"] = median(ours_p99);
  state.counters["peer_req_per_s"] = their_rate;
  state.counters["peer_p99_ms"] = median(peer_p99);
  state.counters["vs_peer"] = their_rate > 0 ? rate / their_rate : 0;
  state.counters["errors"] = static_cast<double>(errors);
  state.counters["peer_errors"] = static_cast<double>(peer_errors);
  state.counters["threads_made"] = static_cast<double>(threads);
  state.counters["body_bytes"] = static_cast<double>(answer.body.size());
  const double best = median(ceiling_rate);
  state.counters["ceiling_req_per_s"] = best;
  state.counters["vs_ceiling"] = best > 0 ? rate / best : 0;
  state.counters["ceiling_vs_peer"] = their_rate > 0 ? best / their_rate : 0;
}

void BM_feed_engine_health(benchmark::State& state) { run_route(state, "health", "/health"); }
BENCHMARK(BM_feed_engine_health)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_feed_engine_items(benchmark::State& state) {
  run_route(state, "items.json", "/items.json?source=favorites");
}
BENCHMARK(BM_feed_engine_items)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      g_rounds = std::max(1, std::atoi(argv[i] + 9));
    } else if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
      g_seconds = std::max(1, std::atoi(argv[i] + 10));
    } else if (std::strncmp(argv[i], "--wrk-threads=", 14) == 0) {
      g_wrk_threads = std::max(1, std::atoi(argv[i] + 14));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  std::unique_ptr<FeedUnderTest> feed;
  try {
    feed = std::make_unique<FeedUnderTest>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "feed_engine_bench: %s\n", e.what());
    return 1;
  }
  g_feed = feed.get();
  benchmark::RunSpecifiedBenchmarks();
  g_feed = nullptr;
  feed.reset();
  benchmark::Shutdown();
  return 0;
}
