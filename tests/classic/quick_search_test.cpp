// The classic quick search and the Market tab on a real engine: the universal list and its moving
// rules, the cards, accepting, and the market modes against a scripted market service.
#include "classic/quick_search.h"

#include <gtest/gtest.h>

#include "market/market.h"
#include "market_fixture.h"
#include "net/service_urls.h"

namespace ryx::testing {
namespace {

using classic::QuickSearch;

// Adds data of five kinds to the market fixture: presets, items, quests, a boss and a map. Each
// kind has a name with a "b" in it, so one letter can hit them all, while "Screw nut" and "Quiet"
// stay out of that result.
class QuickSearchTest : public MarketTest {
 protected:
  QuickSearch& quick() { return classic->quick; }

  void SetUp() override {
    MarketTest::SetUp();
    (void)app->cfg.change([](Json& c) {
      Json presets = Json::array();
      // Ten presets are two more than the empty palette may list.
      for (int i = 1; i <= 10; ++i) presets.push_back(Json{{"name", "Preset " + std::to_string(i)}});
      presets[0]["name"] = "Bright night";
      presets[0]["hotkey"] = "ctrl+1";
      // No contrast is set, so the preset card has to fill in a value for it. The warmth of 35.9
      // shows whether the card cuts or rounds.
      presets[0]["brightness"] = 0.05;
      presets[0]["gamma"] = 1.2;
      presets[0]["warmth"] = 35.9;
      presets[0]["dim"] = 12;
      c["presets"] = presets;
    });
    // The two names of the nut differ, while those of the bolts are equal; lines show the short
    // name first and then the full one.
    app->data._item_index_loaded(Json::array({Json{{"id", "i1"}, {"name", "Bolts"}, {"short", "Bolts"}},
                                              Json{{"id", "i2"}, {"name", "Screw nut"}, {"short", "Nut"}}}),
                                 std::nullopt);
    // The second quest has a null trader and no level, wiki link or objectives, to cover the
    // fallback texts.
    app->data._quest_loaded(Json::array({Json{{"name", "Bolt Action"},
                                              {"trader", "Mechanic"},
                                              {"level", 10},
                                              {"wiki", "https://wiki.test/Bolt_Action"},
                                              {"objectives", {"Find bolts", "Hand them over"}}},
                                         Json{{"name", "Quiet"}, {"trader", nullptr}}}),
                            std::nullopt);
    // The null part must be skipped in the total: 35 + 80 gives the 115 HP shown in the list.
    app->data._boss_loaded(
        Json::array(
            {Json{{"name", "Bolter"}, {"health", {{"Head", 35}, {"Chest", 80}, {"Stomach", nullptr}}}}}),
        std::nullopt);
    // One spawn chance is a number and the other a text, so the card has to show both a percentage
    // and its fallback.
    app->data._maps_loaded(
        Json::array({Json{
            {"name", "Boltyard"},
            {"normalizedName", "boltyard"},
            {"players", "8-12"},
            {"duration", 40},
            {"bosses", {{{"name", "Bolter"}, {"chance", 0.125}}, {{"name", "Ghost"}, {"chance", "x"}}}}}}),
        std::nullopt);
  }

  // Sets the query as a keystroke would. In the market modes this only starts the pause; search()
  // goes on to the answer.
  void type(const std::string& text) { quick()._quick_filter(text); }
  // A market-mode search through its pause and its worker.
  void search(const std::string& text) {
    type(text);
    advance(classic::MARKET_PAUSE_MS);
    finish_workers();
  }
};

TEST_F(QuickSearchTest, AnEmptyPaletteListsTheFavouritesAndAtMostEightPresets) {
  (void)app->cfg.change([](Json& c) {
    // The second favourite has no short name, and its line repeats the full name in that place.
    c["favorites"] =
        Json::array({Json{{"name", "Graphics card"}, {"short", "GPU"}}, Json{{"name", "Bolts"}}});
  });
  quick().show_quick();
  std::vector<std::string> want{"— ★ FAVORITES —", "  GPU  ·  Graphics card", "  Bolts  ·  Bolts",
                                "— PRESETS —", "  Bright night   [ctrl+1]"};
  // Together with "Bright night" these make eight of the ten presets; the last two are left out.
  for (int i = 2; i <= 8; ++i) want.push_back("  Preset " + std::to_string(i));
  EXPECT_EQ(lines(quick().list), want);
  EXPECT_EQ(quick().list.selected.get(), 1);
  EXPECT_EQ(app->status_var.get(), "// quick search");
  EXPECT_TRUE(quick().open.get());
  // The focus is taken now and again three times; the first show places the window.
  advance(400);
  EXPECT_EQ(quick_view.calls, (std::vector<std::string>{"show first", "focus", "focus", "focus", "focus"}));
  // The first toggle hides the open palette and the second shows it again. The calls then end in
  // hide, show, focus: plain "show" because the window already has its place, and a single focus
  // because no time has passed for the repeats.
  quick().toggle_quick();
  quick().toggle_quick();
  EXPECT_EQ(quick_view.calls.back(), "focus");
  EXPECT_EQ(quick_view.calls[quick_view.calls.size() - 3], "hide");
  EXPECT_EQ(quick_view.calls[quick_view.calls.size() - 2], "show");
}

TEST_F(QuickSearchTest, OneLetterListsEveryKindUnderItsHeader) {
  quick().show_quick();
  type(" B ");
  EXPECT_EQ(lines(quick().list),
            (std::vector<std::string>{"— PRESETS —", "  Bright night   [ctrl+1]", "— ITEMS —",
                                      "  Bolts  ·  Bolts", "— QUESTS —", "  Bolt Action  (Mechanic)",
                                      "— BOSSES —", "  Bolter   (115 HP)", "— MAPS —", "  Boltyard"}));
  // Kinds without a match leave out their header as well, and a missing trader reads "?".
  type("q");
  EXPECT_EQ(lines(quick().list), (std::vector<std::string>{"— QUESTS —", "  Quiet  (?)"}));
  type("zzz");
  EXPECT_EQ(lines(quick().list), std::vector<std::string>{"  no matches"});
  // The "no matches" line stands for no entry, so there is no card to draw.
  EXPECT_TRUE(quick().card.get().empty());
}

// The plain fixture has no item index: it never arrived.
TEST_F(MarketTest, AnEmptyItemIndexSaysItIsIndexing) {
  classic->quick.show_quick();
  classic->quick._quick_filter("zzz");
  EXPECT_EQ(lines(classic->quick.list), std::vector<std::string>{"  (indexing items...)"});
}

TEST_F(QuickSearchTest, MovingSkipsHeadersAndStopsAtTheEnds) {
  quick().show_quick();
  type("b");
  const struct {
    const char* name;
    int from;
    int delta;
    int want;
  } rows[] = {
      {"down over a header", 1, +1, 3},
      {"up over a header", 3, -1, 1},
      {"up from the first result below a header keeps it", 1, -1, 1},
      {"down from the last line keeps it", 9, +1, 9},
  };
  for (const auto& r : rows) {
    quick()._quick_on_select(r.from);
    quick()._quick_move(r.delta);
    EXPECT_EQ(quick().list.selected.get(), r.want) << r.name;
  }
  // Picking a header in the list leaves the selection where it was.
  quick()._quick_on_select(5);
  quick()._quick_on_select(4);
  EXPECT_EQ(quick().list.selected.get(), 5);
  EXPECT_TRUE(has_text(quick().card.get(), "Enter to open wiki"));
}

TEST_F(QuickSearchTest, CompactCards) {
  quick().show_quick();
  type("bright");
  // The warmth of 35.9 is cut to 35, not rounded to 36, and the contrast that the preset does not
  // set reads 1.00.
  EXPECT_EQ(card_texts(quick().card.get()),
            (std::vector<std::string>{
                "Bright night", "Gamma 1.20   Bright +0.05   Contrast 1.00\nWarmth 35   Dim 12%   ->  All",
                "Enter to apply"}));
  type("bolt action");
  EXPECT_EQ(card_texts(quick().card.get()),
            (std::vector<std::string>{"Bolt Action", "Mechanic  ·  LL10", "• Find bolts", "• Hand them over",
                                      "Enter to open wiki"}));
  type("boltyard");
  // The chance of 0.125 is 12.5 percent, which goes to the even 12; the chance given as text
  // becomes "?".
  EXPECT_EQ(card_texts(quick().card.get()),
            (std::vector<std::string>{"Boltyard", "Players 8-12   Raid 40 min", "• Bolter — 12%",
                                      "• Ghost — ?", "Enter to open interactive map"}));
}

TEST_F(QuickSearchTest, AcceptingActsOnTheSelectedOrFirstLine) {
  quick().show_quick();
  type("bolt action");
  quick()._quick_accept();
  EXPECT_EQ(opened(), std::vector<std::string>{"https://wiki.test/Bolt_Action"});
  EXPECT_EQ(app->status_var.get(), "// opened quest wiki");
  type("boltyard");
  quick()._quick_accept();
  EXPECT_EQ(opened().back(), net::data_site_base() + "/map/boltyard");
  EXPECT_EQ(app->status_var.get(), "// opened interactive map");
  // No selection: the first line, here a header, which does nothing.
  quick().list.selected.set(std::nullopt);
  quick()._quick_accept();
  // The two links are those opened above; accepting a header adds none.
  EXPECT_EQ(opened().size(), 2u);
  // A preset hides the palette and is applied.
  type("bright");
  quick()._quick_accept();
  EXPECT_FALSE(quick().open.get());
  // Gives the change simulated time to take effect before the applied gamma is read.
  advance(2000);
  EXPECT_DOUBLE_EQ(app->optics.applied().gamma, 1.2);
}

TEST_F(QuickSearchTest, MarketMessagesComeAfterThePause) {
  quick().show_quick();
  // The sign in front chooses the mode and does not count towards the length, so this is a query
  // of one character.
  type("$b");
  // One millisecond short of the pause the message must not be there yet; the next advance
  // completes it.
  advance(classic::MARKET_PAUSE_MS - 1);
  EXPECT_NE(lines(quick().list), std::vector<std::string>{"Type at least 2 characters..."});
  advance(1);
  EXPECT_EQ(lines(quick().list), std::vector<std::string>{"Type at least 2 characters..."});
  EXPECT_EQ(quick().mode.get(), "market");
  // A key made of spaces counts as no key. The search ends in a message, and the check below makes
  // sure that no request went out.
  set_key("  ");
  search("$ bolts");
  EXPECT_EQ(lines(quick().list), std::vector<std::string>{"Set your Veldran-Market API key in Settings"});
  EXPECT_EQ(market_requests().size(), 0u);
  set_key("k");
  http.route(market::search_url("bolts", false), net::FakeHttpClient::reply(403, "no"));
  // The other sign selects the needs mode, which asks the market service at the same address for
  // the same text.
  search("#bolts");
  EXPECT_EQ(quick().mode.get(), "needs");
  // An assert rather than an expectation, because the next line reads element 0.
  ASSERT_EQ(lines(quick().list).size(), 1u);
  // Matching at position 0 makes this a test for the prefix only; the wording after it is left
  // open.
  EXPECT_EQ(lines(quick().list)[0].rfind("API error: ", 0), 0u) << lines(quick().list)[0];
  // An empty but valid answer is told apart from a failed request by its message.
  answer_market("nothing", Json::array());
  search("$nothing");
  EXPECT_EQ(lines(quick().list), std::vector<std::string>{"No items found"});
}

TEST_F(QuickSearchTest, TypingFastSendsOneRequestPerPause) {
  quick().show_quick();
  answer_market("bolt", Json::array({record("Bolts", "Bolts")}));
  for (const char* text : {"$b", "$bo", "$bol", "$bolt"}) {
    type(text);
    // The step has to stay shorter than MARKET_PAUSE_MS. Each new text then restarts the pause
    // before it runs out, and only the last one is sent.
    advance(200);
  }
  advance(classic::MARKET_PAUSE_MS);
  finish_workers();
  EXPECT_EQ(market_requests(), std::vector<std::string>{market::search_url("bolt", false)});
  // The first record is selected without a key press, which is why the card below already shows
  // it.
  EXPECT_EQ(lines(quick().list), std::vector<std::string>{"Bolts - flea 10.0k  24h 12.0k  Mechanic 5.0k"});
  EXPECT_TRUE(has_text(quick().card.get(), "Bolts"));
}

TEST_F(QuickSearchTest, ASlowEarlierAnswerNeverReplacesALaterOne) {
  quick().show_quick();
  // The first request hangs until it is released, which fixes the order of the answers: the later
  // search ends first.
  http.route(market::search_url("bolts", false), net::FakeHttpClient::stalled());
  http.route(market::search_url("nuts", false),
             net::FakeHttpClient::reply(200, Json::array({record("Screw nut", "Nut")}).dump()));
  type("$bolts");
  advance(classic::MARKET_PAUSE_MS);
  type("$nuts");
  advance(classic::MARKET_PAUSE_MS);
  // The answer comes from a real thread, so simulated time alone cannot bring it. The loop moves
  // the simulated clock, sleeps briefly and gives up after ten real seconds. finish_workers() is
  // kept until the stalled request has been released.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (lines(quick().list) == std::vector<std::string>{"Searching market..."} &&
         std::chrono::steady_clock::now() < until) {
    advance(120);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::vector<std::string> later{"Nut - flea 10.0k  24h 12.0k  Mechanic 5.0k"};
  EXPECT_EQ(lines(quick().list), later);
  http.release_stalled();  // the earlier search now ends (in a failure)
  finish_workers();
  // The first search has now ended too, and its failure must not replace the newer result.
  EXPECT_EQ(lines(quick().list), later);
}

TEST(MarketLine, ArrowAndTraderRules) {
  using Json = nlohmann::ordered_json;
  // Amounts from the thousands are shortened, so 1500 reads "1.5k" and 999 stays whole. An absent
  // price or trader reads "-". A line falls back from the short name to the name and then to "?".
  // The arrow needs a numeric diff24h: 0 still points up, and the text "5" gives none.
  const struct {
    const char* name;
    Json record;
    std::string want;
  } rows[] = {
      {"no diff24h: no arrow",
       Json{{"shortName", "GPU"},
            {"price", 250000},
            {"avg24hPrice", 1500},
            {"traderName", "Therapist"},
            {"traderPrice", 999}},
       "GPU - flea 250.0k  24h 1.5k  Therapist 999"},
      {"diff24h 0: up", Json{{"shortName", "GPU"}, {"price", 1}, {"diff24h", 0}},
       "GPU - flea 1  24h - ▲  - -"},
      {"negative: down", Json{{"name", "Graphics card"}, {"diff24h", -3.5}},
       "Graphics card - flea -  24h - ▼  - -"},
      {"diff24h text: no arrow", Json{{"diff24h", "5"}}, "? - flea -  24h -  - -"},
  };
  for (const auto& r : rows) EXPECT_EQ(classic::_market_line(r.record), r.want) << r.name;
}

TEST_F(QuickSearchTest, ReturnInMarketModeOpensTheFirstRecordWithoutASelection) {
  quick().show_quick();
  answer_market("bo", Json::array({record("Bolts", "Bolts"), record("Screw nut", "Nut")}));
  search("$bo");
  // Unlike the universal list, a market result has no headers, so the first line is a record that
  // can be opened.
  quick().list.selected.set(std::nullopt);
  quick()._quick_accept();
  EXPECT_EQ(opened(), std::vector<std::string>{"https://wiki.test/Bolts"});
  EXPECT_EQ(app->status_var.get(), "// opened item wiki");
  // Opening a wiki page leaves the palette open, whereas accepting a preset closes it.
  EXPECT_TRUE(quick().open.get());
}

TEST_F(QuickSearchTest, TheItemCardShowsOnlyTheLatestItemsPrice) {
  quick().show_quick();
  // Selecting an item line looks up its price by the item's full name. Holding back the answer for
  // the bolts lets the nut overtake it.
  http.route(market::search_url("Bolts", false), net::FakeHttpClient::stalled());
  // The wanted record is second and written in another case, so simply taking the first one would
  // show "Other".
  http.route(market::search_url("Screw nut", false),
             net::FakeHttpClient::reply(
                 200, Json::array({record("Other", "Oth"), record("screw NUT", "Nut")}).dump()));
  type("bolts");
  EXPECT_EQ(card_texts(quick().card.get()), (std::vector<std::string>{"Bolts", "loading prices…"}));
  type("nut");
  // The lookup for the bolts now fails after the nut has been selected. The checks below make sure
  // that this failure does not reach the nut's card.
  http.release_stalled();
  finish_workers();
  // The name match wins over the first record.
  EXPECT_EQ(quick().uni_item().value()["name"], "screw NUT");
  EXPECT_TRUE(has_text(quick().card.get(), "screw NUT"));
  EXPECT_FALSE(has_text(quick().card.get(), "no market data"));
  quick()._quick_accept();
  // The link comes from the matched market record, as the item index entries hold no wiki link.
  EXPECT_EQ(opened(), std::vector<std::string>{"https://wiki.test/Nut"});
  // A price that arrives after its line has gone draws nothing.
  http.route(market::search_url("Bolts", false),
             net::FakeHttpClient::reply(200, Json::array({record("Bolts", "Bolts")}).dump()));
  type("bolts");
  // Typed before the workers are finished, so the price for the bolts arrives when no item is
  // selected any more.
  type("zzz");
  finish_workers();
  EXPECT_TRUE(quick().card.get().empty());
  // Without a key the card shows a hint at once and does not stay on "loading prices…".
  set_key("");
  type("bolts");
  EXPECT_EQ(card_texts(quick().card.get()),
            (std::vector<std::string>{"Bolts", "(set a Veldran-Market key for prices)"}));
}

TEST_F(QuickSearchTest, MarketTabSearchesTheWholeFieldAndKeepsFortyRecords) {
  Json many = Json::array();
  for (int i = 0; i < 45; ++i) many.push_back(record("Item " + std::to_string(i), "I" + std::to_string(i)));
  // The tab has no mode signs: the "$" and the space are part of the text sent, where the palette
  // would have read them as a prefix.
  answer_market("$ it", many);
  classic::MarketTab& tab = classic->market;
  tab._mkt_on_type("$ it");
  advance(classic::MARKET_PAUSE_MS);
  finish_workers();
  EXPECT_EQ(market_requests(), std::vector<std::string>{market::search_url("$ it", false)});
  // Five of the 45 records are dropped. The first one is shown without a click, as the next line
  // checks.
  EXPECT_EQ(lines(tab.list).size(), 40u);
  EXPECT_TRUE(has_text(tab.card.get(), "Item 0"));
  // The position counts from 0 in the list of records, so 3 is "Item 3" and its link ends in I3.
  tab._mkt_on_select(3);
  EXPECT_TRUE(has_text(tab.card.get(), "Item 3"));
  tab._mkt_open();
  EXPECT_EQ(opened(), std::vector<std::string>{"https://wiki.test/I3"});
  EXPECT_EQ(app->status_var.get(), "// opened item wiki");
  // The minimum length holds here as in the palette, and its message also waits for the pause.
  tab._mkt_on_type("x");
  advance(classic::MARKET_PAUSE_MS);
  EXPECT_EQ(lines(tab.list), std::vector<std::string>{"Type at least 2 characters..."});
}

}  // namespace
}  // namespace ryx::testing
