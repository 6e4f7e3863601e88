/*
 * Hands JSON to the app's data as if maps, bosses, ammo or hideout stations had just arrived, and
 * checks the lists and cards that the reference tabs make of it. A delivery carries either a value
 * or an error text. Filters and selections then go through the tabs' own calls, and the card is
 * read again after them. The ammo line and the ammo card are also tested as plain functions that
 * need no app.
 */
#include "classic/reference_tabs.h"

#include <gtest/gtest.h>

#include "card_texts.h"
#include "classic_fixture.h"
#include "net/service_urls.h"
#include "platform/sim/sim_platform.h"

namespace ryx::testing {
namespace {

using classic::Card;
using classic::CardNode;
using classic::testing::find_kind;
using classic::testing::has_text;
using classic::testing::texts_of;
using Json = nlohmann::ordered_json;

// Replaces the launcher so that opened links are recorded and can be compared.
class ReferenceTabsTest : public ClassicTest {
 protected:
  platform::sim::SimLauncher launcher;
  classic::ClassicViews views() override {
    classic::ClassicViews v;
    // Only the address is handed over; the launcher belongs to the fixture and lives as long as it
    // does.
    v.launcher = &launcher;
    return v;
  }
  classic::ReferenceTabs& tabs() { return classic->reference; }
};

// Penetration and damage are Json so that a test can pass null or a fraction. The name and the
// full name differ, which shows that list lines use the former and cards the latter.
Json ammo_row(const std::string& name, const std::string& cal, Json pen, Json dmg) {
  return Json{{"id", name + "-id"}, {"name", name}, {"full", name + " full"},
              {"caliber", cal},     {"pen", pen},   {"damage", dmg}};
}

TEST_F(ReferenceTabsTest, ListsShowPlaceholdersUntilTheViewsArrive) {
  EXPECT_EQ(tabs().maps.list.lines.get(), std::vector<std::string>{"loading maps..."});
  EXPECT_EQ(tabs().bosses.list.lines.get(), std::vector<std::string>{"loading bosses..."});
  EXPECT_EQ(tabs().ammo.list.lines.get(), std::vector<std::string>{"loading ammo..."});
  EXPECT_EQ(tabs().hideout.list.lines.get(), std::vector<std::string>{"loading..."});
  // Searches for this sentence only, so the rest of the footnote may change freely.
  EXPECT_NE(tabs().ammo.footnote.find("Sorted by caliber then penetration. Filter by name or caliber."),
            std::string::npos);
}

TEST_F(ReferenceTabsTest, MapsFailOrListSelectFirstAndRenderBosses) {
  // A failed load puts one message line in the list. The delivery after it has to replace that
  // line.
  app->data._maps_loaded(std::nullopt, std::string("down"));
  EXPECT_EQ(tabs().maps.list.lines.get(), std::vector<std::string>{"failed to load maps"});

  app->data._maps_loaded(
      Json::array(
          {Json{{"name", "Docks"},
                {"normalizedName", "the-docks"},
                {"players", "8-12"},
                {"duration", nullptr},
                {"bosses",
                 Json::array({Json{{"name", "Warden"},
                                   {"portrait", "http://img/w.png"},
                                   {"chance", 0.35},
                                   {"locations", Json::array({"Pier", "Crane"})}},
                              Json{{"name", nullptr}, {"chance", nullptr}, {"locations", Json::array()}}})}},
           Json{{"name", "Yard"}, {"normalizedName", "yard"}, {"bosses", Json::array()}}}),
      std::nullopt);
  EXPECT_EQ(tabs().maps.list.lines.get(), (std::vector<std::string>{"Docks", "Yard"}));
  // The first map is selected on arrival, so its card is there without a click.
  EXPECT_EQ(tabs().maps.list.selected.get(), 0);
  Card card = tabs().maps.card.get();
  // The null duration reads "?". The second boss has neither name nor chance and gives "? — ?
  // spawn", and its empty list of locations reads "various".
  for (const char* t : {"Docks", "Players 8-12    Raid ? min", "Bosses:", "Warden — 35% spawn", "Pier, Crane",
                        "? — ? spawn", "various", "Open interactive map"})
    EXPECT_TRUE(has_text(card, t)) << t;
  EXPECT_EQ(find_kind(card, CardNode::Kind::image)->width, 30);

  // Without bosses the map still links to its interactive page, by the name as it is.
  tabs().maps_select(1);
  card = tabs().maps.card.get();
  EXPECT_TRUE(has_text(card, "No boss on this map"));
  // The button is looked up by kind, so this relies on the link being the first button of the
  // card.
  const CardNode* open = find_kind(card, CardNode::Kind::button);
  ASSERT_NE(open, nullptr);
  open->on_click();
  EXPECT_EQ(launcher.opened_urls(), std::vector<std::string>{net::data_site_base() + "/map/yard"});
}

TEST_F(ReferenceTabsTest, BossFilterMatchesTrimmedLowerCasedNames) {
  app->data._boss_loaded(Json::array({Json{{"name", "Warden"}, {"health", Json{{"Head", 35}}}},
                                      Json{{"name", "Iron Jaw"}, {"health", Json::object()}}}),
                         std::nullopt);
  EXPECT_EQ(tabs().bosses.list.lines.get(), (std::vector<std::string>{"Warden", "Iron Jaw"}));
  EXPECT_TRUE(has_text(tabs().bosses.card.get(), "35 total HP"));

  // The text is trimmed and compared without regard to case, and it may match anywhere in the
  // name.
  tabs().boss_filter("  JAW ");
  EXPECT_EQ(tabs().bosses.list.lines.get(), std::vector<std::string>{"Iron Jaw"});
  // The selection counts in the filtered list: position 0 is now Iron Jaw, which was second in the
  // delivery.
  EXPECT_EQ(tabs().bosses.list.selected.get(), 0);
  EXPECT_TRUE(has_text(tabs().bosses.card.get(), "Iron Jaw"));

  tabs().boss_filter("nobody");
  EXPECT_TRUE(tabs().bosses.list.lines.get().empty());
  // The card must be emptied together with the list, or it would go on showing a boss that the
  // filter has removed.
  EXPECT_TRUE(tabs().bosses.card.get().empty());
}

TEST_F(ReferenceTabsTest, AmmoFilterMatchesNameOrCalibreAndKeepsTheFilterAcrossDeliveries) {
  // Set before any ammo has arrived; the filter has to be remembered and applied to the delivery.
  tabs().ammo_filter("5.56");
  app->data._ammo_loaded(
      Json::array({ammo_row("M855", "5.56x45mm", 31, 54), ammo_row("PS", "7.62x39mm", 35, 57),
                   ammo_row("M995", "5.56x45mm", 53, 49)}),
      std::nullopt);
  ASSERT_EQ(tabs().ammo_view().size(), 2u);
  // Positions in the view are not those of the delivery: PS is filtered out, so M995 moves from 2
  // to 1.
  EXPECT_EQ(tabs().ammo_view()[1]["name"], "M995");
  tabs().ammo_filter("ps");
  ASSERT_EQ(tabs().ammo_view().size(), 1u);
  EXPECT_TRUE(has_text(tabs().ammo.card.get(), "PS full"));
}

TEST(AmmoLine, PadsAndCutsEachColumn) {
  // The calibre takes 13 characters and the name 14, cut or padded, each followed by a space.
  // Penetration is right-aligned to two places and damage to three, but numbers are not cut: 100
  // and 1000 simply make the line longer. Missing numbers count as 0.
  const struct {
    Json row;
    const char* line;
  } rows[] = {
      {ammo_row("PS", "7.62x39mm", 35, 57), "7.62x39mm     PS             P35 D 57"},
      {ammo_row("A very long cartridge", "12.7x108mm long", 5, 198), "12.7x108mm lo A very long ca P 5 D198"},
      {Json{{"name", "Flare"}, {"caliber", "26x75mm Flare"}}, "26x75mm Flare Flare          P 0 D  0"},
      {ammo_row("Slug", "12 Gauge", 100, 1000), "12 Gauge      Slug           P100 D1000"},
  };
  for (const auto& r : rows) EXPECT_EQ(classic::ammo_line(r.row), r.line);
}

TEST(AmmoCard, PenetrationBlocksAndBallistics) {
  Json row = ammo_row("PS", "7.62x39mm", 35, 57);
  // Covers the ways a value can be unknown: penChance is null, speed is 0 and the accuracy is not
  // there at all. All three read "-" below.
  row.update(Json{{"armor", 40}, {"frag", 0.125}, {"penChance", nullptr}, {"projectiles", 1}, {"speed", 0}});
  Card card = classic::render_ammo(row);
  for (const char* t : {"PS full", "7.62x39mm", "35", "PEN", "57", "DMG", "ARMOR PIERCED (CLASS)",
                        "Reliably pierces up to class 3    ·  green reliable · amber chance", "BALLISTICS"})
    EXPECT_TRUE(has_text(card, t)) << t;
  const auto texts = texts_of(card);
  auto value_after = [&](const std::string& label) {
    for (size_t i = 0; i + 1 < texts.size(); ++i)
      if (texts[i] == label) return texts[i + 1];
    return std::string("<none>");
  };
  EXPECT_EQ(value_after("Armor damage"), "40%");
  // 0.125 is 12.5 percent and goes to the even 12, as in the boss card.
  EXPECT_EQ(value_after("Fragmentation"), "12%");
  EXPECT_EQ(value_after("Pen chance"), "-");
  EXPECT_EQ(value_after("Projectiles"), "1");
  EXPECT_EQ(value_after("Muzzle vel."), "-");
  EXPECT_EQ(value_after("Accuracy mod"), "-");
  EXPECT_EQ(find_kind(card, CardNode::Kind::text)->style.tone, classic::Tone::text_hi);

  // The colour of the penetration figure goes by value: 25 still counts as warn and 24.9 is
  // already bad, so the border is inclusive. An unknown value is treated like a low one.
  const struct {
    Json pen;
    classic::Tone tone;
  } tones[] = {{40, classic::Tone::good},
               {25, classic::Tone::warn},
               {24.9, classic::Tone::bad},
               {nullptr, classic::Tone::bad}};
  for (const auto& t : tones) {
    Card c = classic::render_ammo(ammo_row("X", "c", t.pen, 1));
    // The first node in the first cell of the first row is the penetration figure.
    EXPECT_EQ(find_kind(c, CardNode::Kind::row)->children[0].children[0].style.tone, t.tone) << t.pen;
  }

  // A penetration of 9 is too low to name a class that it pierces reliably, so the sentence
  // changes. With a speed above 0 the value now carries its unit.
  row = ammo_row("Birdshot", "12 Gauge", 9, 200);
  row["speed"] = 410;
  card = classic::render_ammo(row);
  EXPECT_TRUE(has_text(card, "Unarmored / class 1 only    ·  green reliable · amber chance"));
  EXPECT_TRUE(has_text(card, "410 m/s"));
}

TEST_F(ReferenceTabsTest, HideoutListsStationsAndJoinsRequirements) {
  app->data._hide_loaded(
      Json::array({Json{
          {"name", "Generator"},
          {"levels",
           Json::array(
               {Json{{"level", 1}, {"time", "1h"}, {"items", Json::array()}, {"stations", Json::array()}},
                Json{{"level", 2},
                     {"time", "2h 30m"},
                     {"items", Json::array({Json{{"count", 2}, {"short", "Wire"}, {"id", "w"}}})},
                     {"stations", Json::array({Json::array({"Vents", 1})})}}})}}}),
      std::nullopt);
  EXPECT_EQ(tabs().hideout.list.lines.get(), std::vector<std::string>{"Generator"});
  const Card card = tabs().hideout.card.get();
  // Items come before stations and are joined by commas. The pair ["Vents", 1] becomes "Vents L1",
  // and a level that needs nothing shows a dash.
  for (const char* t : {"Generator", "Level 1  (1h)", "  -", "Level 2  (2h 30m)", "  2x Wire, Vents L1"})
    EXPECT_TRUE(has_text(card, t)) << t;

  // Unlike the maps, a failed hideout load leaves an empty list without a message, and the station
  // delivered before is removed.
  app->data._hide_loaded(std::nullopt, std::string("down"));
  EXPECT_TRUE(tabs().hideout.list.lines.get().empty());
}

}  // namespace
}  // namespace ryx::testing
