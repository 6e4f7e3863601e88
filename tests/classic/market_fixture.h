#pragma once
// The classic model with a scripted HTTP client (market searches), recording quick-search and link
// views, and the game-data views put in place by the test once the start-up loads have failed (the
// sim has no dumps).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "classic/classic_app.h"
#include "core/app_fixture.h"
#include "market/market.h"
#include "net/fake_http_client.h"
#include "net/service_urls.h"

namespace ryx::testing {

struct RecordingQuickView : classic::QuickSearchView {
  std::vector<std::string> calls;
  void show_palette(bool place_first) override { calls.push_back(place_first ? "show first" : "show"); }
  void focus_palette() override { calls.push_back("focus"); }
  void hide_palette() override { calls.push_back("hide"); }
};

class MarketTest : public ::testing::Test {
 protected:
  using Json = nlohmann::ordered_json;
  SimServices sim;
  net::FakeHttpClient http;
  RecordingQuickView quick_view;
  platform::sim::SimLauncher launcher;
  std::unique_ptr<RyxHelperApp> app;
  std::unique_ptr<classic::ClassicApp> classic;

  void SetUp() override {
    AppServices s = sim.real_services();
    s.http = &http;
    s.dump_source = [](std::string_view, std::string_view) {
      return Result<veldran_data::DumpPayload>::failure("no dumps here");
    };
    // No automatic update check: its worker would outlive the scripted client.
    std::filesystem::create_directories(sim.paths().config_dir);
    std::ofstream(sim.paths().config_path) << R"({"update_check": false})";
    // The item cards ask for details; an empty answer keeps them from retrying.
    http.route(net::dev_url(), net::FakeHttpClient::reply(200, R"({"data":{"items":[]}})"));
    app = std::make_unique<RyxHelperApp>(s);
    sim.dialogs.answer_on(app->loop);
    classic = std::make_unique<classic::ClassicApp>(*app, classic::ClassicOptions{}, views());
    // The start-up loads fail without dumps; what they leave behind is replaced below.
    advance(700);
    finish_workers();
    set_key("test-key");
  }
  classic::ClassicViews views() {
    classic::ClassicViews v;
    v.quick = &quick_view;
    v.launcher = &launcher;
    return v;
  }
  std::vector<std::string> opened() const { return launcher.opened_urls(); }
  void TearDown() override {
    http.release_stalled();
    finish_workers();
    classic.reset();
    app.reset();
  }
  void run() { (void)app->loop.run_due(); }
  void advance(int64_t ms) { app->loop.advance(sim.clock, ms); }
  // Lets every worker end and its outcome reach the engine thread.
  void finish_workers() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      advance(120);
      // The detail fetches run on workers of their own, outside the background-job count.
      if (app->loop.bg_jobs_running() == 0 && !app->dev_details.dev_pending()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < until);
    advance(120);
  }
  void set_key(const std::string& key) {
    (void)app->cfg.change([&](Json& c) { c["veldran_api_key"] = key; });
  }
  // Market answers go by the search's address: the game-data and detail requests that the cards
  // start beside them must not take them.
  void answer_market(const std::string& query, const Json& records) {
    http.route(market::search_url(query, false), net::FakeHttpClient::reply(200, records.dump()));
  }
  std::vector<std::string> market_requests() const {
    std::vector<std::string> out;
    const std::string base = market::search_url("", false);
    for (const auto& r : http.requests())
      if (r.url.rfind(base, 0) == 0) out.push_back(r.url);
    return out;
  }
  std::vector<std::string> lines(const classic::ListModel& m) const { return m.lines.get(); }

  static Json record(const std::string& name, const std::string& short_name, Json price = 10000) {
    return Json{{"name", name},
                {"shortName", short_name},
                {"price", price},
                {"avg24hPrice", 12000},
                {"traderName", "Mechanic"},
                {"traderPrice", 5000},
                {"wiki", "https://wiki.test/" + short_name}};
  }
};

// The texts of a card, depth first.
inline void card_texts(const classic::CardNodes& nodes, std::vector<std::string>& out) {
  for (const auto& n : nodes) {
    if (!n.text.empty()) out.push_back(n.text);
    card_texts(n.children, out);
  }
}
inline std::vector<std::string> card_texts(const classic::CardNodes& nodes) {
  std::vector<std::string> out;
  card_texts(nodes, out);
  return out;
}
inline bool has_text(const classic::CardNodes& nodes, const std::string& t) {
  for (const auto& s : card_texts(nodes))
    if (s == t) return true;
  return false;
}

}  // namespace ryx::testing
