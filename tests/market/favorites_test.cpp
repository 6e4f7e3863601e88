// The favourites list and its rules, the classic box's price refresh, and the key test.
#include "market/favorites.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/test_dirs.h"
#include "market/market.h"
#include "net/fake_http_client.h"
#include "platform/sim/sim_platform.h"

namespace ryx::market {
namespace {

using net::FakeHttpClient;
using ordered_json = nlohmann::ordered_json;

// Uses a real configuration store in a temporary directory with a fake HTTP client and a manual
// clock. The status line has a direct route and one through the loop, so texts posted by way of
// the loop appear only once it runs.
class FavoritesTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  platform::sim::SimSecretBox box;
  config::ConfigStore cfg{config::ConfigPaths::under(dir.path()), box};
  ManualClock clock;
  EventLoop loop{clock};
  std::vector<std::string> statuses;
  StatusLine status{[this](const std::string& t) { statuses.push_back(t); },
                    [this](const std::string& t) { loop.post([this, t] { statuses.push_back(t); }); }};
  Favorites favorites{cfg, status, loop};
  FakeHttpClient http;
  int changed = 0;

  void SetUp() override {
    // The key is stored with spaces around it so that the tests can tell whether it is trimmed
    // before being sent.
    cfg.reset({{"veldran_api_key", " K3y "}, {"veldran_pve", false}, {"favorites", ordered_json::array()}});
    favorites.on_changed = [this] { ++changed; };
  }
  void set(const char* key, ordered_json value) {
    ASSERT_TRUE(cfg.change([&](ordered_json& c) { c[key] = std::move(value); }));
  }
  ordered_json stored() const { return cfg.snapshot()["favorites"]; }
  // Binds an answer to the exact search URL, so the result does not depend on the order in which
  // the favourites are requested.
  void route_search(const std::string& name, FakeHttpClient::Answer answer, bool pve = false) {
    http.route(search_url(name, pve), std::move(answer));
  }
};

TEST_F(FavoritesTest, ToggleNamesCompareIgnoringCaseAndTheStatusNamesTheGivenForm) {
  // When both spellings are given, "shortName" wins over "short". The value is stored under
  // "short", and the other member is dropped.
  favorites._toggle_fav({{"name", "Foo"}, {"shortName", "F"}, {"short", "ignored"}});
  EXPECT_EQ(stored(), (ordered_json::array({{{"name", "Foo"}, {"short", "F"}}})));
  EXPECT_TRUE(_is_fav(cfg, "FOO"));
  favorites._toggle_fav({{"name", "Bar"}, {"short", "B"}});
  favorites._toggle_fav({{"name", "Baz"}});
  EXPECT_EQ(stored()[1], (ordered_json{{"name", "Bar"}, {"short", "B"}}));
  EXPECT_EQ(stored()[2], (ordered_json{{"name", "Baz"}, {"short", ""}}));

  // "foo" finds the stored "Foo" and removes it, and the message repeats "foo" as it was passed
  // in.
  favorites._toggle_fav({{"name", "foo"}});
  EXPECT_FALSE(_is_fav(cfg, "Foo"));
  EXPECT_EQ(statuses,
            (std::vector<std::string>{"// pinned Foo", "// pinned Bar", "// pinned Baz", "// unpinned foo"}));
  EXPECT_EQ(changed, 4);
  // Saved at once.
  auto file = ordered_json::parse(testing::read_text(cfg.paths().config_path));
  // Three were pinned and one was unpinned, so the file on disk must hold two.
  EXPECT_EQ(file["favorites"].size(), 2u);

  // No name: nothing at all.
  favorites._toggle_fav({{"short", "x"}});
  favorites._toggle_fav({{"name", ""}});
  EXPECT_EQ(statuses.size(), 4u);
  EXPECT_EQ(changed, 4);
}

TEST_F(FavoritesTest, UnpinningRemovesEveryEntryOfThatNameAndKeepsTheOthersInOrder) {
  set("favorites", ordered_json::array({{{"name", "Foo"}, {"short", "1"}},
                                        "not an entry",
                                        {{"name", "FOO"}, {"short", "2"}},
                                        {{"name", "Other"}, {"short", "3"}}}));
  auto entries = favorite_entries(cfg);
  // The entry that is no object keeps its place with an empty name, so positions still line up
  // with the stored list.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].name, "");
  // Removes the entries at positions 0 and 2. The unreadable entry is kept, because only a
  // matching name is a reason to delete.
  favorites._toggle_fav({{"name", "fOo"}});
  EXPECT_EQ(stored(), (ordered_json::array({"not an entry", {{"name", "Other"}, {"short", "3"}}})));
}

TEST_F(FavoritesTest, PriceLabelsArriveAfterThePollForEveryFavourite) {
  set("favorites", ordered_json::array());
  // Each name is new to the empty list, so every toggle pins.
  for (const char* name : {"Alpha", "Zero", "Down", "None", "Ninth"}) favorites._toggle_fav({{"name", name}});
  // The second record must win because its name equals the favourite when case is ignored,
  // although the first also contains it. The price is cut, not rounded: 38888.7 becomes 38,888.
  route_search("Alpha", FakeHttpClient::reply(
                            200, R"([{"name":"Alpha case","price":1},{"name":"ALPHA","price":38888.7}])"));
  // This answer and the next three are the ways to end up without a price: zero, an HTTP error, no
  // records, and a record with no price member. Each one shows a dash, so one failure does not
  // spoil the other labels.
  route_search("Zero", FakeHttpClient::reply(200, R"([{"name":"Zero","price":0}])"));
  route_search("Down", FakeHttpClient::reply(503, "busy"));
  route_search("None", FakeHttpClient::reply(200, "[]"));
  route_search("Ninth", FakeHttpClient::reply(200, R"([{"name":"Ninth"}])"));

  std::optional<std::unordered_map<std::string, std::string>> labels;
  int deliveries = 0;
  favorites.on_price_labels = [&](const auto& l) {
    labels = l;
    ++deliveries;
  };
  favorites._fetch_fav_prices(&http);
  EXPECT_FALSE(labels) << "nothing before the loop polls";
  // The requests finish in real time while the loop runs on the manual clock, so the test keeps
  // advancing and yielding until a poll finds the result.
  while (!labels) {
    loop.advance(clock, 200);
    std::this_thread::yield();
  }
  // The labels are keyed by the lower-case name, so a lookup has to fold the case first.
  const std::string dash = "\u2014";
  EXPECT_EQ(
      *labels,
      (std::unordered_map<std::string, std::string>{
          {"alpha", "38,888 \u20bd"}, {"zero", dash}, {"down", dash}, {"none", dash}, {"ninth", dash}}));
  EXPECT_EQ(http.request_count(), 5u) << "every favourite, no cap";
  // Another second of loop time would expose a poll that kept running and delivered twice.
  loop.advance(clock, 1000);
  EXPECT_EQ(deliveries, 1);
  EXPECT_EQ(loop.pending(), 0u) << "the poll ends with the delivery";
}

TEST_F(FavoritesTest, PricesWithoutKeyOrFavouritesAskNothing) {
  // Fails the test if any labels arrive. The two calls below stop for different reasons: first
  // there are no favourites, then there is one but the key is blank.
  favorites.on_price_labels = [](const auto&) { FAIL() << "no labels expected"; };
  favorites._fetch_fav_prices(&http);  // no favourites
  favorites._toggle_fav({{"name", "Alpha"}});
  set("veldran_api_key", "   ");
  favorites._fetch_fav_prices(&http);
  EXPECT_EQ(http.request_count(), 0u);
  EXPECT_EQ(loop.pending(), 0u);
}

TEST_F(FavoritesTest, KeyTestReportsNoKeyThenRunningThenItsResult) {
  set("veldran_api_key", " \t");
  test_market_key(loop, cfg, &http, status);
  // A key made of white space counts as missing, and the check ends before any request is made.
  EXPECT_EQ(statuses, (std::vector<std::string>{"// enter an API key first"}));
  EXPECT_EQ(http.request_count(), 0u);

  struct Case {
    bool pve;
    FakeHttpClient::Answer answer;
    std::string status;
  };
  // The first row formats 250000 as "250.0k" and takes the first record as the sample. In the
  // second, an answer that is no array counts as an empty result, not as a failure.
  const Case cases[] = {
      {false, FakeHttpClient::reply(200, R"([{"shortName":"BTC","price":250000},{"shortName":"x"}])"),
       "// key OK - sample: BTC flea 250.0k"},
      {true, FakeHttpClient::reply(200, R"({"error":"odd"})"), "// key works but no results"},
      {false, FakeHttpClient::reply(403, "denied"), "// key test failed: "},
  };
  set("veldran_api_key", " K3y ");
  for (const auto& c : cases) {
    set("veldran_pve", c.pve);
    http.push(c.answer);
    statuses.clear();
    test_market_key(loop, cfg, &http, status);
    // The running message is there before the loop has moved; the result has to wait for a later
    // poll.
    EXPECT_EQ(statuses, (std::vector<std::string>{"// testing API key..."}));
    while (statuses.size() < 2) {
      loop.advance(clock, 120);
      std::this_thread::yield();
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(statuses[1].rfind(c.status, 0), 0u) << statuses[1];
    // An expected text that ends in a space marks a row where only the prefix is fixed and the
    // error text must follow.
    if (c.status.back() == ' ') {
      EXPECT_GT(statuses[1].size(), c.status.size()) << "the failure's text follows";
    }
    // The client keeps the requests of earlier rows, so the last one belongs to this row.
    const net::HttpRequest req = http.requests().back();
    EXPECT_EQ(req.url, search_url("bitcoin", c.pve));
    EXPECT_EQ(req.headers[0].value, "K3y") << "the key is sent trimmed";
  }
}

}  // namespace
}  // namespace ryx::market
