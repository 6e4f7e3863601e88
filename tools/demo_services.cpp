// Stand-ins for every outside service the program talks to, on 127.0.0.1, for demos. All answers
// come from the deterministic fixture world, so two runs show the same prices, guides and images:
//   /<mode>/<dump>                 the game-data dumps ({"data": payload})
//   /graphql                       the game-data GraphQL item details (POST {"query"})
//   /market/api/v1/item?q=         market search (also pve/item), items/all; x-api-key checked
//   /wiki/api.php                  action=parse, prop=sections or prop=wikitext
//   /feedback/                     the feedback board: list (GET ?type=), create and vote (POST)
//   /update/manifest.json          a release manifest offering the running version
//   /assets/..., /icons/...        small generated images for items, traders, stations, bosses
//   /<id>-icon.webp                 an item's icon where the icon host keeps it
//   ryx-demo-services [--port N] [--small] [--fixtures DIR]
// --fixtures serves a folder written by gen_veldran_fixtures (<mode>_<dump>.json) instead of
// rendering the set in memory. Prints one line "demo services listening on http://127.0.0.1:PORT".
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/harness/http_server.h"
#include "core/config_defaults.h"
#include "engine/ryx_helper_app.h"
#include "fixtures/fixture_world.h"
#include "fixtures/veldran_fixtures.h"

namespace {

using ryx::harness::HttpRequest;
using ryx::harness::HttpResponse;
using Json = nlohmann::ordered_json;
namespace fx = ryx::fixtures;

// Goes to stdout with exit code 0 for --help, and to stderr with exit code 2 for arguments main
// cannot use.
const char* const USAGE = "usage: ryx-demo-services [--port N] [--small] [--fixtures DIR]\n";
// The fixtures' asset host; the demo serves those images itself.
constexpr std::string_view kFixtureAssets = "https://assets.veldran.example/";
// Accepted by the market stand-in besides the build's own default key.
constexpr const char* kDemoMarketKey = "ryxdemo000000001";

// The payload is pasted in unparsed, so it must already be complete JSON text.
std::string wrap(const std::string& payload) { return "{\"data\":" + payload + "}"; }

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes of
// non-ASCII text are where char is signed.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Decodes one query component: "a%20b+c" becomes "a b c". A percent sign without two hex digits
// after it stays as it is, so malformed input never reaches std::stoi.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits the raw text at '&' and '=' before decoding, so an encoded %26 or %3D stays part of its
// value. A name without '=' maps to an empty string, and a repeated name keeps its last value.
std::map<std::string, std::string> query_of(const std::string& target) {
  std::map<std::string, std::string> out;
  size_t q = target.find('?');
  if (q == std::string::npos) return out;
  std::string_view rest = std::string_view(target).substr(q + 1);
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    size_t eq = pair.find('=');
    out[percent_decode(pair.substr(0, eq))] =
        eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return out;
}

// One pass into a new string: replacing in place would move the rest of a 30 MB dump per link.
void replace_all(std::string& s, std::string_view from, const std::string& to) {
  // The search runs over the untouched source and resumes after each match, so inserted text is
  // never scanned again, even if it contains the searched text. That text must not be empty, or
  // the position would never advance.
  std::string out;
  out.reserve(s.size() + s.size() / 16);
  size_t done = 0;
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, done)) {
    out.append(s, done, at - done);
    out += to;
    done = at + from.size();
  }
  out.append(s, done, std::string::npos);
  s = std::move(out);
}

// Request path "/<mode>/<dump>" -> response body.
using Dumps = std::map<std::string, std::string>;

// Needs a file for each pairing of mode and dump name. The first one that cannot be opened ends
// the load with false, and main then exits with 1; entries read before it stay in the map.
bool load_folder(const std::string& dir, Dumps& out) {
  for (auto mode : fx::GAME_MODES) {
    for (auto name : fx::DUMP_NAMES) {
      const std::string file = dir + "/" + std::string(mode) + "_" + std::string(name) + ".json";
      std::ifstream in(file, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "ryx-demo-services: cannot read %s\n", file.c_str());
        return false;
      }
      std::ostringstream bytes;
      bytes << in.rdbuf();
      out["/" + std::string(mode) + "/" + std::string(name)] = wrap(bytes.str());
    }
  }
  return true;
}

// Files are paired with dump names by position, so render_mode must return them in the order of
// DUMP_NAMES. The loop stops at the shorter of the two.
void render(const fx::FixtureSize& size, Dumps& out) {
  for (auto mode : fx::GAME_MODES) {
    auto files = fx::render_mode(mode, size);
    for (size_t i = 0; i < files.size() && i < fx::DUMP_NAMES.size(); ++i)
      out["/" + std::string(mode) + "/" + std::string(fx::DUMP_NAMES[i])] = wrap(files[i].bytes);
  }
}

// The source of the made-up values below: callers take different bit ranges of one id's hash, so a
// record gets the same numbers on every request and every run.
uint64_t hash_of(std::string_view s) { return fx::fnv1a64(s); }

// Everything but the dumps answers from the world the dumps were drawn from.
class DemoWorld {
 public:
  // Builds the lookups the handlers read later: id to display text for the images, and page name
  // to task index for the wiki. The members are initialised first, so the body must read w_ and
  // not the moved-from parameter.
  DemoWorld(fx::World world, std::string base) : w_(std::move(world)), base_(std::move(base)) {
    for (size_t i = 0; i < w_.items.size(); ++i) label_[w_.items[i].id] = w_.items[i].short_name;
    for (const auto& t : w_.traders) label_[t.id] = t.title;
    for (const auto& s : w_.stations) label_[s.id] = s.title;
    for (const auto& m : w_.maps) label_[m.id] = m.title;
    for (const auto& m : w_.mobs) label_[m.id] = m.name;
    for (size_t i = 0; i < w_.tasks.size(); ++i) {
      // Wiki page names carry underscores for spaces, and wiki() converts the requested name the
      // same way before looking it up. Tasks that share a title would share one key, and the last
      // would win.
      std::string page = w_.tasks[i].title;
      std::replace(page.begin(), page.end(), ' ', '_');
      task_page_[page] = i;
    }
    seed_board();
  }

  std::string asset(std::string_view path) const { return base_ + "/assets/" + std::string(path); }

  // Routes on the path without its query. The 15 cut from a market path is the length of
  // "/market/api/v1/", which leaves "item", "pve/item" or "items/all". For the icon host's form,
  // the suffix has 10 characters and the leading slash one, so a length above 11 demands at least
  // one character of id.
  HttpResponse handle(const HttpRequest& r) {
    const std::string path = r.target.substr(0, r.target.find('?'));
    if (path == "/graphql") return graphql(r);
    if (path.rfind("/market/api/v1/", 0) == 0) return market(r, path.substr(15));
    if (path == "/wiki/api.php") return wiki(r);
    if (path == "/feedback/" || path == "/feedback") return feedback(r);
    if (path == "/update/manifest.json") return manifest();
    if (path.rfind("/assets/", 0) == 0 || path.rfind("/icons/", 0) == 0) return image(path);
    // The icon host's own addresses, <host>/<id>-icon.webp, which the market rows link to.
    if (path.find('/', 1) == std::string::npos && path.size() > 11 && path.ends_with("-icon.webp"))
      return image(path);
    return ryx::harness::error_response(404, "not found");
  }

 private:
  // Prices drift with the item, not with the clock: the same card every run.
  Json market_record(const fx::ItemInfo& it, bool pve) const {
    uint64_t h = hash_of(it.id);
    // Cheap items are lifted to 900 first, and pve takes 85 percent of the result. An item with
    // base price 500 starts at 900, or at 765 in pve.
    double base = std::max(it.base_price, 900) * (pve ? 0.85 : 1.0);
    // Scales the base by 80 to 120 percent: a base of 1000 with h % 41 equal to 5 gives 850.
    long price = static_cast<long>(base * (80 + static_cast<double>(h % 41)) / 100);
    // The daily average lies at 95 to 105 percent of the price and the weekly one at 90 to 110
    // percent, in whole numbers rounded down.
    long avg24 = price * (95 + static_cast<long>((h >> 8) % 11)) / 100;
    long avg7 = price * (90 + static_cast<long>((h >> 16) % 21)) / 100;
    // The remainder needs at least one trader in the world; an empty list would divide by zero.
    const auto& trader = w_.traders[(h >> 24) % w_.traders.size()];
    long trader_rub = price * 55 / 100;
    Json j;
    j["name"] = it.title;
    j["shortName"] = it.short_name;
    j["bsgId"] = it.id;
    j["price"] = price;
    j["avg24hPrice"] = avg24;
    j["avg7daysPrice"] = avg7;
    // Steps of 0.1 from -10.0 to 10.0. The cast to long comes before the subtraction because an
    // unsigned value below 100 would wrap round. The figure is drawn separately and is not
    // computed from the price and average above.
    j["diff24h"] = static_cast<double>(static_cast<long>((h >> 32) % 201) - 100) / 10.0;
    // The same scheme with a wider range, -15.0 to 15.0.
    j["diff7days"] = static_cast<double>(static_cast<long>((h >> 40) % 301) - 150) / 10.0;
    j["traderName"] = trader.title;
    j["traderPrice"] = trader_rub;
    j["traderPriceCur"] = "\u20bd";
    j["traderPriceRub"] = trader_rub;
    // True for about one item in forty.
    j["bannedOnFlea"] = (h >> 48) % 40 == 0;
    j["slots"] = 1 + static_cast<int>((h >> 52) % 4);
    j["icon"] = asset("items/" + it.id + "-icon.webp");
    j["img"] = asset("items/" + it.id + "-grid-image.webp");
    // The key is left out altogether when the item has no wiki link, so readers must allow for its
    // absence.
    if (!it.wiki.empty()) j["wiki"] = it.wiki;
    j["link"] = base_ + "/market/item/" + it.id;
    return j;
  }

  HttpResponse market(const HttpRequest& r, const std::string& resource) const {
    // The order of the checks decides the answer: a wrong method gets 405 before the key is looked
    // at, and a wrong key gets 403 even for a resource that does not exist.
    if (r.method != "GET") return ryx::harness::error_response(405, "method not allowed");
    auto key = r.headers.find("x-api-key");
    if (key == r.headers.end() ||
        (key->second != kDemoMarketKey && key->second != ryx::config::default_market_key()))
      return ryx::harness::error_response(403, "unknown API key");
    if (resource == "items/all") {
      Json all = Json::array();
      for (const auto& it : w_.items)
        all.push_back({{"bsgId", it.id}, {"shortName", it.short_name}, {"name", it.title}});
      return ryx::harness::json_response(200, all.dump());
    }
    const bool pve = resource == "pve/item";
    if (!pve && resource != "item") return ryx::harness::error_response(404, "not found");
    // A request without q reads as an empty string, which skips the search below and answers with
    // an empty array.
    const std::string q = lower(query_of(r.target)["q"]);
    Json exact = Json::array();
    Json others = Json::array();
    if (!q.empty()) {
      for (const auto& it : w_.items) {
        // The limit of 30 counts both lists together, and the items are walked in the world's
        // order.
        if (exact.size() + others.size() >= 30) break;
        const std::string name = lower(it.title);
        if (name == q || lower(it.short_name) == q) {
          exact.push_back(market_record(it, pve));
        } else if (name.find(q) != std::string::npos || lower(it.short_name).find(q) != std::string::npos) {
          others.push_back(market_record(it, pve));
        }
      }
    }
    // Exact matches on the full or short name come first in the answer, then the partial ones,
    // each group in the world's order.
    for (auto& o : others) exact.push_back(std::move(o));
    return ryx::harness::json_response(200, exact.dump());
  }

  // Gives the kind-specific part of a GraphQL item, with __typename telling the reader which set
  // of fields follows. Kinds without a case of their own answer null.
  Json properties(const fx::ItemInfo& it, uint64_t h) const {
    // Picks a whole number from lo to hi, both included, out of the hash bits above shift. For
    // n(2, 6, 3) the remainder is 0 to 4, so the result is 2 to 6.
    auto n = [&](int lo, int hi, int shift) {
      return lo + static_cast<int>((h >> shift) % static_cast<uint64_t>(hi - lo + 1));
    };
    switch (it.kind) {
      case fx::ItemKind::weapon:
        // A negative caliber marks an item without one and must not index the table, so a fixed
        // code takes its place.
        return {{"__typename", "ItemPropertiesWeapon"},
                {"caliber",
                 it.caliber >= 0 ? fx::CALIBERS[static_cast<size_t>(it.caliber)].code : "Caliber9x19PARA"},
                {"ergonomics", n(30, 70, 3)},
                {"recoilVertical", n(50, 180, 9)},
                {"recoilHorizontal", n(150, 400, 15)},
                {"fireRate", n(450, 900, 21)},
                {"effectiveDistance", n(100, 800, 27)},
                {"defaultAmmo", nullptr}};
      case fx::ItemKind::armor:
      case fx::ItemKind::chest_rig:
        // Penalties are negative: a draw of 8 becomes a speedPenalty of -0.08, while ergoPenalty
        // stays a whole number. The material name loses its first three characters, and one too
        // short for that becomes "Aramid".
        return {
            {"__typename", it.kind == fx::ItemKind::armor ? "ItemPropertiesArmor" : "ItemPropertiesChestRig"},
            {"class", n(2, 6, 3)},
            {"durability", n(35, 90, 7)},
            {"material", {{"name", it.material.size() > 3 ? it.material.substr(3) : "Aramid"}}},
            {"zones", Json::array({"Thorax", "Stomach"})},
            {"speedPenalty", static_cast<double>(-n(0, 8, 11)) / 100},
            {"turnPenalty", static_cast<double>(-n(0, 6, 15)) / 100},
            {"ergoPenalty", -n(0, 10, 19)},
            {"bluntThroughput", static_cast<double>(n(10, 40, 23)) / 100}};
      case fx::ItemKind::helmet:
        return {{"__typename", "ItemPropertiesHelmet"},
                {"class", n(2, 5, 3)},
                {"durability", n(20, 60, 7)},
                {"material", {{"name", "Steel"}}},
                {"headZones", Json::array({"Top", "Nape"})},
                {"speedPenalty", 0},
                {"turnPenalty", static_cast<double>(-n(0, 6, 15)) / 100},
                {"ergoPenalty", -n(0, 6, 19)},
                {"blindnessProtection", 0}};
      case fx::ItemKind::medical:
        return {{"__typename", "ItemPropertiesMedKit"},
                {"hitpoints", n(100, 1800, 3)},
                {"useTime", n(2, 6, 9)},
                {"maxHealPerUse", n(50, 150, 13)},
                {"hpCostLightBleeding", n(30, 60, 17)},
                {"hpCostHeavyBleeding", n(100, 200, 21)}};
      case fx::ItemKind::magazine:
        return {{"__typename", "ItemPropertiesMagazine"},
                {"capacity", n(10, 60, 3)},
                {"ergonomics", -n(0, 5, 9)}};
      case fx::ItemKind::backpack:
        return {{"__typename", "ItemPropertiesBackpack"}, {"capacity", n(8, 48, 3)}};
      case fx::ItemKind::container:
        return {{"__typename", "ItemPropertiesContainer"}, {"capacity", n(4, 100, 3)}};
      default:
        return nullptr;
    }
  }

  Json graphql_item(const fx::ItemInfo& it) const {
    const uint64_t h = hash_of(it.id);
    // Taken from the non-pve market record, so that the market and GraphQL answers for an item are
    // built on the same price.
    const long price = market_record(it, false)["price"].get<long>();
    Json j;
    j["id"] = it.id;
    j["name"] = it.title;
    j["iconLink"] = asset("items/" + it.id + "-icon.webp");
    j["low24hPrice"] = price * 90 / 100;
    j["high24hPrice"] = price * 112 / 100;
    Json history = Json::array();
    // Twelve points, each hashed from the id plus its index, at 92 to 108 percent of the price.
    // They vary from point to point but repeat exactly on the next request.
    for (int i = 0; i < 12; ++i)
      history.push_back(
          {{"price", price * (92 + static_cast<long>(hash_of(it.id + std::to_string(i)) % 17)) / 100}});
    j["historicalPrices"] = history;
    Json tasks = Json::array();
    // Lists zero, one or two tasks, by h % 3. Shifting by 8 more bits per round gives each entry
    // its own draw, though two draws can land on the same task. The trader is drawn apart from the
    // task.
    for (uint64_t i = 0; i < h % 3 && !w_.tasks.empty(); ++i) {
      const auto& task = w_.tasks[(h >> (8 * i + 4)) % w_.tasks.size()];
      const auto& trader = w_.traders[(h >> (8 * i + 12)) % w_.traders.size()];
      tasks.push_back(
          {{"name", task.title},
           {"trader", {{"name", trader.title}, {"imageLink", asset("traders/" + trader.id + ".webp")}}}});
    }
    j["usedInTasks"] = tasks;
    Json barters = Json::array();
    // About one item in three gets a barter. The emptiness test must come before the remainder,
    // which would otherwise divide by zero.
    if ((h >> 20) % 3 == 0 && !w_.barter_goods.empty()) {
      // barter_goods holds positions in the item list, not items, hence the second lookup.
      const auto& good = w_.items[static_cast<size_t>(w_.barter_goods[(h >> 24) % w_.barter_goods.size()])];
      barters.push_back({{"level", 1 + static_cast<int>((h >> 30) % 4)},
                         {"trader", {{"name", w_.traders[(h >> 34) % w_.traders.size()].title}}},
                         {"requiredItems", Json::array({{{"count", 1 + (h >> 38) % 3},
                                                         {"item", {{"shortName", good.short_name}}}}})}});
    }
    j["bartersFor"] = barters;
    Json crafts = Json::array();
    // About one item in four gets a craft, with a level of 1 to 3 and a duration from 600 to 35700
    // in steps of 900.
    if ((h >> 42) % 4 == 0 && !w_.stations.empty())
      crafts.push_back({{"level", 1 + static_cast<int>((h >> 46) % 3)},
                        {"duration", 600 + static_cast<long>((h >> 50) % 40) * 900},
                        {"station", {{"name", w_.stations[(h >> 54) % w_.stations.size()].title}}}});
    j["craftsFor"] = crafts;
    j["properties"] = properties(it, h);
    return j;
  }

  // The one query the program sends: { items(name: "<text>") { ... } }.
  HttpResponse graphql(const HttpRequest& r) const {
    if (r.method != "POST") return ryx::harness::error_response(405, "method not allowed");
    // With exceptions switched off, malformed JSON comes back as a discarded value, which is not
    // an object, so it falls into the 400 answer below.
    Json body = Json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("query") || !body["query"].is_string())
      return ryx::harness::json_response(400, R"({"errors":[{"message":"no query"}]})");
    const std::string query = body["query"].get<std::string>();
    // The query is searched as text rather than parsed as GraphQL, so this spelling must match to
    // the space, and the quoted name must follow directly.
    const std::string head = "items(name: ";
    size_t at = query.find(head);
    std::string name;
    if (at != std::string::npos) {
      size_t start = at + head.size();
      // Starts just past the opening quote and looks for the closing one, stepping over a
      // backslash together with the character it escapes, so that \" does not end the name.
      size_t end = start + 1;
      while (end < query.size() && query[end] != '"') end += query[end] == '\\' ? 2 : 1;
      // The slice includes both quotes, which makes it a JSON string whose escapes the parser
      // undoes. Without a closing quote the parse fails, the name stays empty and the answer is an
      // empty list.
      Json literal = Json::parse(query.substr(start, end + 1 - start), nullptr, false);
      if (literal.is_string()) name = lower(literal.get<std::string>());
    }
    Json items = Json::array();
    // An empty name must be stopped here because find would report it in every title.
    if (!name.empty()) {
      for (const auto& it : w_.items) {
        if (items.size() >= 10) break;
        if (lower(it.title).find(name) != std::string::npos) items.push_back(graphql_item(it));
      }
    }
    return ryx::harness::json_response(200, Json{{"data", {{"items", items}}}}.dump());
  }

  // Two of every three quests have a guide section; the rest have an article without one.
  HttpResponse wiki(const HttpRequest& r) const {
    // Not const, because reading a missing parameter through [] inserts an empty string. A request
    // without an action or a page thus ends in the error answer below instead of failing.
    auto q = query_of(r.target);
    std::string page = q["page"];
    std::replace(page.begin(), page.end(), ' ', '_');
    auto found = task_page_.find(page);
    // The failure is told in the body with status 200, as MediaWiki does, so a client has to look
    // for "error" rather than at the status.
    if (q["action"] != "parse" || found == task_page_.end())
      return ryx::harness::json_response(
          200, Json{{"error", {{"code", "missingtitle"}, {"info", "The page you specified doesn't exist."}}}}
                   .dump());
    const size_t index = found->second;
    const auto& task = w_.tasks[index];
    // Tasks 0 and 1 have a guide, task 2 has none, and the pattern repeats.
    const bool guided = index % 3 != 2;
    if (q["prop"] == "sections") {
      Json sections = Json::array();
      sections.push_back({{"toclevel", 1}, {"level", "2"}, {"line", "Objectives"}, {"index", "1"}});
      if (guided) sections.push_back({{"toclevel", 1}, {"level", "2"}, {"line", "Guide"}, {"index", "2"}});
      // Section indexes run without gaps, so Rewards moves up to 2 when there is no Guide.
      sections.push_back(
          {{"toclevel", 1}, {"level", "2"}, {"line", "Rewards"}, {"index", guided ? "3" : "2"}});
      return ryx::harness::json_response(
          200, Json{{"parse", {{"title", task.title}, {"sections", sections}}}}.dump());
    }
    // Neither a section number nor guided is consulted here; only the section list tells the two
    // sorts of quest apart.
    if (q["prop"] == "wikitext") {
      // The conditional produces a temporary string, which the const reference keeps alive to the
      // end of the block.
      const auto& map = w_.maps.empty() ? std::string("the map") : w_.maps[index % w_.maps.size()].title;
      const auto& trader = w_.traders[index % w_.traders.size()].title;
      std::string text = "== Guide ==\n";
      text += "'''" + task.title + "''' starts on [[" + map +
              "]]. Travel light: the objective is far from the spawn.\n";
      text += "* Head for the marked building and check the upper floor first.\n";
      text += "* Finish the objective, then leave through the nearest exit.\n";
      text += "* Hand the task in to [[" + trader + "]].\n";
      text += "{{Note|Demo text: the stand-in wiki writes the same guide on every run.}}\n";
      return ryx::harness::json_response(
          200, Json{{"parse", {{"title", task.title}, {"wikitext", {{"*", text}}}}}}.dump());
    }
    return ryx::harness::json_response(200, Json{{"error", {{"code", "badvalue"}}}}.dump());
  }

  // Entries stand newest first, the order that creation keeps by inserting at the front. Runs from
  // the constructor, before another thread can reach the object, so it takes no lock.
  void seed_board() {
    board_["bug"] = Json::array({
        {{"id", "b2"},
         {"title", "Overlay flickers when the game changes resolution"},
         {"body", "Seen once after switching to borderless."},
         {"votes", 4}},
        {{"id", "b1"}, {"title", "Quest search ignores apostrophes"}, {"body", ""}, {"votes", 2}},
    });
    board_["feature"] = Json::array({
        {{"id", "f2"},
         {"title", "Per-map presets"},
         {"body", "Switch the preset when the raid's map loads."},
         {"votes", 9}},
        {{"id", "f1"},
         {"title", "Export the shopping list"},
         {"body", "As text, to paste elsewhere."},
         {"votes", 3}},
    });
    // The seeded ids end at 2. One counter serves both lists: if a new bug becomes "b3", a feature
    // created next is "f4".
    next_id_ = 3;
  }

  HttpResponse feedback(const HttpRequest& r) {
    // Requests may run side by side, since main's handler holds only a shared lock. Holding this
    // one for the whole call keeps the duplicate check and the vote count in one step.
    std::lock_guard lock(board_mu_);
    if (r.method == "GET") {
      const std::string kind = query_of(r.target)["type"];
      // Tested before indexing, because board_[kind] would add an entry for an unknown type, and
      // later requests would then accept that type.
      if (!board_.contains(kind)) return ryx::harness::json_response(200, R"({"items":[]})");
      return ryx::harness::json_response(200, Json{{"items", board_[kind]}}.dump());
    }
    if (r.method != "POST") return ryx::harness::error_response(405, "method not allowed");
    Json body = Json::parse(r.body, nullptr, false);
    if (!body.is_object()) return ryx::harness::json_response(400, R"({"ok":false,"error":"bad request"})");
    const std::string action = body.value("action", "");
    const std::string kind = body.value("type", "");
    if (!board_.contains(kind)) return ryx::harness::json_response(400, R"({"ok":false,"error":"bad type"})");
    // A reference, so the insert and the vote below change the stored board itself.
    Json& list = board_[kind];
    if (action == "create") {
      const std::string title = body.value("title", "");
      if (title.empty())
        return ryx::harness::json_response(200, R"({"ok":false,"error":"a title is needed"})");
      const std::string id = kind.substr(0, 1) + std::to_string(next_id_++);
      list.insert(list.begin(),
                  Json{{"id", id}, {"title", title}, {"body", body.value("body", "")}, {"votes", 1}});
      // The entry starts with one vote, its author's, so the author is recorded as a voter and a
      // later vote with the same voterId answers "already".
      voters_[kind + ":" + id].push_back(body.value("voterId", ""));
      return ryx::harness::json_response(200, Json{{"ok", true}, {"id", id}}.dump());
    }
    if (action == "vote") {
      // An id that is not a string becomes empty, matches no entry and ends in "no such entry".
      const std::string id =
          body.contains("id") && body["id"].is_string() ? body["id"].get<std::string>() : "";
      for (auto& entry : list) {
        if (entry["id"] != id) continue;
        // The key joins type and id, as in "bug:b2". Seeded entries have no voter list yet, so the
        // first vote creates an empty one here; their starting votes belong to no recorded voter.
        auto& who = voters_[kind + ":" + id];
        const std::string voter = body.value("voterId", "");
        // A request without a voterId counts as the voter with the empty name, so only one such
        // vote per entry is taken.
        if (std::find(who.begin(), who.end(), voter) != who.end())
          return ryx::harness::json_response(200, R"({"ok":false,"already":true})");
        who.push_back(voter);
        entry["votes"] = entry["votes"].get<int>() + 1;
        return ryx::harness::json_response(200, R"({"ok":true})");
      }
      return ryx::harness::json_response(200, R"({"ok":false,"error":"no such entry"})");
    }
    // Malformed requests get status 400, while refusals such as a missing title or a repeated vote
    // get 200 with "ok" false.
    return ryx::harness::json_response(400, R"({"ok":false,"error":"unknown action"})");
  }

  // The release on offer is the one running, so the check answers "up to date".
  HttpResponse manifest() const {
    return ryx::harness::json_response(200, Json{{"version", ryx::V2_VERSION},
                                                 {"url", base_ + "/update/RyxHelper.exe"},
                                                 {"notes", "The release you are running."}}
                                                .dump());
  }

  // A square with the record's initials on a colour of its own.
  HttpResponse image(const std::string& path) const {
    std::string file = path.substr(path.rfind('/') + 1);
    // The id ends at the first dash or dot, so "items/abc-icon.webp" gives "abc"; ids must contain
    // neither character. An id missing from label_ still gets a picture with status 200.
    std::string id = file.substr(0, file.find_first_of("-."));
    auto found = label_.find(id);
    std::string label = found == label_.end() ? "?" : found->second;
    std::string initials;
    // Takes the first two letters or digits wherever they stand, then a third only at the start of
    // a word: "M4A1 Rifle Kit" gives "M4R". Letting in nothing but alphanumerics also keeps
    // characters such as '<' and '&' out of the SVG text.
    for (size_t i = 0; i < label.size() && initials.size() < 3; ++i)
      if (std::isalnum(static_cast<unsigned char>(label[i])) &&
          (i == 0 || label[i - 1] == ' ' || initials.size() < 2))
        initials += label[i];
    // The id picks the hue, 0 to 359, shared by the fill and the border, so a record keeps its
    // colour even if its label changes.
    const uint64_t h = hash_of(id);
    char svg[600];
    std::snprintf(
        svg, sizeof svg,
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
        "<rect width=\"64\" height=\"64\" rx=\"6\" fill=\"hsl(%u,28%%,26%%)\"/>"
        "<rect x=\"3\" y=\"3\" width=\"58\" height=\"58\" rx=\"4\" fill=\"none\" "
        "stroke=\"hsl(%u,40%%,48%%)\"/>"
        "<text x=\"32\" y=\"39\" font-family=\"sans-serif\" font-size=\"18\" font-weight=\"700\" "
        "text-anchor=\"middle\" fill=\"#f3f1e4\">%s</text></svg>",
        static_cast<unsigned>(h % 360), static_cast<unsigned>(h % 360), initials.c_str());
    HttpResponse out;
    out.status = 200;
    // The picture is SVG although the requested name ends in .webp, so a client must go by the
    // content type or the bytes, not by the extension.
    out.content_type = "image/svg+xml";
    out.body = svg;
    return out;
  }

  // This and the next three members are only read once the constructor is done, which is why the
  // const handlers take no lock.
  fx::World w_;
  std::string base_;
  std::map<std::string, std::string> label_;
  std::map<std::string, size_t> task_page_;
  // Guards board_, voters_ and next_id_, the members that change while requests are served.
  std::mutex board_mu_;
  std::map<std::string, Json> board_;
  std::map<std::string, std::vector<std::string>> voters_;
  int next_id_ = 1;
};

}  // namespace

// Exits with 0 after a stop signal or --help, 1 when fixtures cannot be read or the port cannot be
// bound, and 2 for bad arguments.
int main(int argc, char** argv) {
  long port = 0;
  bool small = false;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      // Catches trailing text such as "80a" as well as values outside the range of a port; strtol
      // clamps a huge number to the limit of long, which the range test then rejects.
      if (*end != '\0' || port < 0 || port > 65535) {
        std::fputs(USAGE, stderr);
        return 2;
      }
    } else if (arg == "--small") {
      small = true;
    } else if (arg == "--fixtures" && i + 1 < argc) {
      folder = argv[++i];
    } else {
      std::fputs(USAGE, arg == "--help" ? stdout : stderr);
      return arg == "--help" ? 0 : 2;
    }
  }
  // Matters with --fixtures too: the folder supplies only the dumps, while the world behind the
  // other services is always built from this size and the default seed. A folder written with
  // another size or seed would not match it.
  const auto size = small ? fx::small_size() : fx::full_size();
  Dumps dumps;
  if (!folder.empty()) {
    if (!load_folder(folder, dumps)) return 1;
  } else {
    render(size, dumps);
  }

  // Blocked before the server starts because new threads inherit the mask. Otherwise a signal
  // could hit a server thread and end the process by its default action, and sigwait below would
  // not receive it reliably.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // The address is known only once bound; requests wait until the world that names it is built.
  std::shared_mutex ready_mu;
  // Empty until the address is known. Declared before the server, as are the dumps and the mutex
  // its handler uses, so that they are destroyed after it.
  std::unique_ptr<DemoWorld> world;
  ryx::harness::HttpServer server([&](const HttpRequest& r) -> HttpResponse {
    std::shared_lock lock(ready_mu);
    const std::string path = r.target.substr(0, r.target.find('?'));
    // Dumps are tried first; whatever is not a dump path goes to the world. The shared lock lets
    // requests run together once setup is over.
    if (auto it = dumps.find(path); it != dumps.end()) {
      if (r.method != "GET") return ryx::harness::error_response(405, "method not allowed");
      return ryx::harness::json_response(200, it->second);
    }
    return world->handle(r);
  });
  // Taken before the server starts, so an early request waits at the shared lock instead of
  // meeting a null world or half-rewritten dumps.
  std::unique_lock hold(ready_mu);
  std::string error;
  auto bound = server.start(static_cast<uint16_t>(port), &error);
  if (!bound) {
    std::fprintf(stderr, "ryx-demo-services: cannot listen on 127.0.0.1:%ld: %s\n", port, error.c_str());
    return 1;
  }
  // Uses the port the server reports, not the one asked for, which is 0 when no --port is given.
  const std::string base = "http://127.0.0.1:" + std::to_string(*bound);
  // Points the image links inside the dumps at this server. It has to happen before the lock is
  // released, as the handlers read these strings without further protection.
  for (auto& [path, body] : dumps) replace_all(body, kFixtureAssets, base + "/assets/");
  world = std::make_unique<DemoWorld>(fx::build_world(size, fx::DEFAULT_SEED), base);
  hold.unlock();
  std::printf("demo services listening on %s\n", base.c_str());
  // Output to a pipe is buffered, so without the flush a script waiting for this line would not
  // see it while the program runs.
  std::fflush(stdout);
  int sig = 0;
  // Main sleeps here until SIGINT or SIGTERM arrives, then stops the server while the objects its
  // handler refers to still exist.
  sigwait(&stop_signals, &sig);
  server.stop();
  return 0;
}
