// The widget feed under 16 concurrent loopback clients, each on its own kept-alive connection, as
// several widgets polling at once. Counters: "req_per_s" over the whole run, "p99_us" of the
// single-request latency, "errors" (answers other than 200, or none). Goals: 5,000 req/s on
// /health and 1,000 on /items.json, with no errors.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "feed/icue_bridge.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;
using ryx::icue_bridge::Json;

// One pass of the benchmark loop sends 16 * 400 = 6,400 requests, so the five iterations
// registered below leave 32,000 latency samples to sort.
constexpr int kClients = 16;
constexpr int kRequestsPerClient = 400;

// Eight favourite rows with every enriched field, as a full card builder feed has them.
Json item_rows() {
  Json rows = Json::array();
  for (int i = 0; i < 8; ++i)
    rows.push_back({{"id", "item" + std::to_string(i)},
                    {"name", "Item number " + std::to_string(i)},
                    {"icon", "https://icons.example/item" + std::to_string(i) + ".webp"},
                    {"wiki", "https://wiki.example/wiki/Item_" + std::to_string(i)},
                    {"price", 10000 + i},
                    {"noFlea", false},
                    {"questCount", 2},
                    {"questNames", {"Quest one", "Quest two"}},
                    {"questTraders", {"Trader"}},
                    {"barterCount", 3},
                    {"barterUsingCount", 1},
                    {"craftCount", 2},
                    {"hideoutCount", 1},
                    {"hideoutText", "Workbench 2 x4"},
                    {"traderName", "Trader"},
                    {"traderPrice", 5000}});
  return rows;
}

void run_clients(benchmark::State& state, const char* target) {
  ryx::icue_bridge::BridgeOptions o;
  // Declared before the bridge because the icue_items handler captures it by reference: it has to
  // outlive the bridge, and locals are destroyed in reverse order. The handler returns a copy of
  // the rows on each call.
  const Json rows = item_rows();
  o.methods.get_shopping_list = [] { return Json::array(); };
  o.methods.get_favorites = [] { return Json::array(); };
  o.methods.icue_items = [&rows](const std::string&) { return rows; };
  o.methods.icue_quests = [] { return Json::array(); };
  o.icon_host = "icons.example";
  ryx::icue_bridge::Bridge bridge(std::move(o));
  const auto port = bridge.listen(0);
  if (!port) {
    state.SkipWithError("no port");
    return;
  }
  // HTTP/1.1 keeps the connection open unless told otherwise, so no Connection header is needed.
  // The string is built once and only read by the client threads.
  const std::string request = std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::atomic<int64_t> errors{0};
  std::vector<double> latencies_us;
  double seconds = 0;
  int64_t requests = 0;
  for (auto _ : state) {
    // Sized before any thread starts and not resized while they run. Each client appends only to
    // its own slot, so the samples need no lock; only the error count is shared, and it is atomic.
    std::vector<std::vector<double>> per_client(kClients);
    std::vector<std::thread> clients;
    const auto started = Clock::now();
    for (int c = 0; c < kClients; ++c) {
      // c is captured by value since the loop changes it; the other captures are references, which
      // stay valid because the threads are joined within the same iteration.
      clients.emplace_back([&, c] {
        asio::io_context ioc;
        asio::ip::tcp::socket socket(ioc);
        beast::error_code ec;
        socket.connect({asio::ip::address_v4::loopback(), *port}, ec);
        // Kept across the requests of one connection, as a read may take in bytes past the end of
        // the current response.
        beast::flat_buffer buffer;
        for (int i = 0; i < kRequestsPerClient; ++i) {
          const auto t0 = Clock::now();
          // ec is sticky: after a failed connect, write or read, the client sends nothing more and
          // each remaining request counts as an error. A failed connect thus adds 400.
          if (!ec) asio::write(socket, asio::buffer(request), ec);
          http::response<http::string_body> res;
          if (!ec) http::read(socket, buffer, res, ec);
          if (ec || res.result_int() != 200) ++errors;
          per_client[c].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
      });
    }
    for (auto& t : clients) t.join();
    // The span includes starting the threads and connecting, not just the requests.
    seconds += std::chrono::duration<double>(Clock::now() - started).count();
    requests += int64_t{kClients} * kRequestsPerClient;
    for (auto& v : per_client) latencies_us.insert(latencies_us.end(), v.begin(), v.end());
  }
  bridge.stop();
  std::sort(latencies_us.begin(), latencies_us.end());
  // Multiplying before dividing keeps the integer index exact: 32,000 samples give index 31,680,
  // and the result stays below the size for any non-empty set.
  const double p99 = latencies_us.empty() ? 0 : latencies_us[latencies_us.size() * 99 / 100];
  state.counters["req_per_s"] = seconds > 0 ? static_cast<double>(requests) / seconds : 0;
  state.counters["p99_us"] = p99;
  state.counters["errors"] = static_cast<double>(errors.load());
}

void BM_feed_health(benchmark::State& state) { run_clients(state, "/health"); }
// Wall time is reported because the benchmark's own thread mostly waits in join, so its CPU time
// would leave out the clients' work.
BENCHMARK(BM_feed_health)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_feed_items(benchmark::State& state) { run_clients(state, "/items.json?source=favorites"); }
BENCHMARK(BM_feed_items)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
