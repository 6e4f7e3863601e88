// The game-data fixture generator: same bytes on every run, valid JSON in the cache-file format, the
// advertised record counts, the member shapes the data model reads, and references that resolve
// (apart from the few deliberately dangling ones).
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "core/test_dirs.h"
#include "fixtures/veldran_fixtures.h"

namespace {

using namespace ryx::fixtures;
using rapidjson::Value;

// Full precision keeps numbers exact, and the encoding check turns invalid UTF-8 into a parse
// error. The document is returned even after an error, which is only recorded as a test failure.
std::unique_ptr<rapidjson::Document> parse(const std::string& bytes) {
  auto doc = std::make_unique<rapidjson::Document>();
  doc->Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag>(bytes.data(),
                                                                                         bytes.size());
  EXPECT_FALSE(doc->HasParseError()) << "parse error " << doc->GetParseError() << " at "
                                     << doc->GetErrorOffset();
  return doc;
}

// An id is a string of exactly 24 lower-case hexadecimal digits. Upper-case digits are refused.
bool is_id(const Value& v) {
  if (!v.IsString() || v.GetStringLength() != 24) return false;
  for (const char* c = v.GetString(); *c; ++c) {
    if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return false;
  }
  return true;
}

// Returns a reference into the document, which must stay alive while the list is used.
const Value& list_payload(const Value& payload) { return payload.IsObject() ? payload["data"] : payload; }

// Copies nothing, so the view is valid only as long as the document. The value must be a string.
std::string_view str(const Value& v) { return {v.GetString(), v.GetStringLength()}; }

// Parsed dumps of one mode, with reference bookkeeping.
struct ModeDumps {
  // Keyed by the dump name without the mode prefix, so the same checks serve both modes. An
  // unknown name throws from at() and cannot pass unnoticed.
  std::map<std::string, std::unique_ptr<rapidjson::Document>> docs;
  const Value& operator[](const std::string& name) const { return *docs.at(name); }

  // Relies on the files coming in the order of DUMP_NAMES: the name at each index is both checked
  // against the file name and used as the key. The parser copies strings, so the files may be
  // temporaries.
  explicit ModeDumps(const std::vector<DumpFile>& files, std::string_view mode) {
    EXPECT_EQ(files.size(), DUMP_NAMES.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i].file_name, std::string(mode) + "_" + std::string(DUMP_NAMES[i]) + ".json");
      docs[std::string(DUMP_NAMES[i])] = parse(files[i].bytes);
    }
  }
};

// Counts how many references of one kind were followed and how many lead nowhere. The table must
// be set before the first check.
struct RefCounter {
  const Value* table = nullptr;
  int total = 0;
  int missing = 0;
  void check(const Value& id) {
    // A malformed id fails the test and leaves only this function, so it is not counted and the
    // walk goes on.
    ASSERT_TRUE(is_id(id)) << (id.IsString() ? id.GetString() : "(not a string)");
    ++total;
    if (!table->HasMember(id)) ++missing;
  }
};

// The tables point into the parsed dumps. The counts remain usable afterwards, but check() needs
// the dumps alive.
struct References {
  RefCounter items, traders, stations, tasks, maps, mobs;
};

// Walks every reference the model and the views follow, checking shapes on the way.
References check_shapes(const ModeDumps& d, const FixtureSize& size, bool pve) {
  References refs;
  const Value& items = d["items"]["items"];
  // All tables are set before the walk begins, because references cross the dumps: items name
  // traders, and traders are checked only later.
  refs.items.table = &items;
  refs.traders.table = &d["traders"];
  refs.stations.table = &d["hideout"];
  refs.tasks.table = &d["tasks"]["tasks"];
  refs.maps.table = &d["maps"]["maps"];
  refs.mobs.table = &d["maps"]["mobs"];

  EXPECT_EQ(static_cast<int>(items.MemberCount()), size.items);
  EXPECT_TRUE(d["items"]["armorMaterials"].IsObject());
  // These counts show that the conditional checks below really ran. Without them, a set with no
  // ammunition would pass.
  int ammo = 0, no_flea = 0, materials = 0;
  for (const auto& m : items.GetObject()) {
    EXPECT_TRUE(is_id(m.name));
    const Value& it = m.value;
    EXPECT_EQ(str(it["id"]), str(m.name));
    EXPECT_TRUE(!it.HasMember("wikiLink") || it["wikiLink"].IsString());
    EXPECT_TRUE(!it.HasMember("normalizedName") || it["normalizedName"].IsString());
    EXPECT_TRUE(it["iconLink"].IsString());
    for (const auto& t : it["types"].GetArray()) {
      EXPECT_TRUE(t.IsString());
      // Adds one when the type matches, as the comparison yields 0 or 1.
      no_flea += str(t) == "noFlea";
    }
    for (const auto& s : it["sellToTrader"].GetArray()) {
      refs.traders.check(s["trader"]);
      EXPECT_TRUE(s["priceRUB"].IsNumber());
    }
    for (const auto& b : it["buyFromTrader"].GetArray()) refs.traders.check(b["trader"]);
    // Properties are optional, so the remaining checks apply only to items that have them.
    if (!it.HasMember("properties")) continue;
    const Value& p = it["properties"];
    EXPECT_TRUE(p.IsObject());
    EXPECT_TRUE(p["propertiesType"].IsString());
    if (p.HasMember("material")) {
      ++materials;
      // Two forms are allowed, a plain string or an object.
      EXPECT_TRUE(p["material"].IsString() || p["material"].IsObject());
    }
    if (str(p["propertiesType"]) == "ItemPropertiesAmmo") {
      ++ammo;
      EXPECT_TRUE(str(p["caliber"]).substr(0, 7) == "Caliber");
      for (const char* k : {"damage", "armorDamage", "penetrationChance", "projectileCount", "initialSpeed",
                            "accuracyModifier", "recoilModifier"}) {
        EXPECT_TRUE(p[k].IsNumber()) << k;
      }
    }
  }
  EXPECT_GT(ammo, 0);
  EXPECT_GT(no_flea, 0);
  EXPECT_GT(materials, 0);

  EXPECT_TRUE(d["traders"].IsObject());
  // The pve set has one trader fewer, while other dumps still refer to it. Those references are
  // counted as missing, not reported as errors.
  EXPECT_EQ(static_cast<int>(d["traders"].MemberCount()), pve ? size.traders - 1 : size.traders);

  EXPECT_EQ(static_cast<int>(d["hideout"].MemberCount()), size.stations);
  for (const auto& s : d["hideout"].GetObject()) {
    const auto& levels = s.value["levels"].GetArray();
    EXPECT_GE(levels.Size(), 1u);
    EXPECT_LE(levels.Size(), 4u);
    for (const auto& l : levels) {
      EXPECT_TRUE(l["level"].IsInt());
      for (const auto& r : l["itemRequirements"].GetArray()) {
        // A reference may be the id itself or an object holding it. The generator can use either
        // form, and both lead to the same check.
        refs.items.check(r["item"].IsObject() ? r["item"]["id"] : r["item"]);
        EXPECT_TRUE(r["attributes"]["foundInRaid"].IsBool());
      }
      for (const auto& r : l["stationLevelRequirements"].GetArray()) {
        refs.stations.check(r["station"].IsObject() ? r["station"]["id"] : r["station"]);
      }
    }
  }

  // pve wraps the list payloads in {"data": [...]}, the regular mode sends bare arrays.
  EXPECT_EQ(d["barters"].IsObject(), pve);
  EXPECT_EQ(d["crafts"].IsObject(), pve);
  const Value& barters = list_payload(d["barters"]);
  EXPECT_EQ(static_cast<int>(barters.Size()), size.barters);
  for (const auto& b : barters.GetArray()) {
    refs.traders.check(b["trader"]);
    // The offered item may be absent, but the required items must be there.
    if (b.HasMember("offeredItem")) refs.items.check(b["offeredItem"]["item"]);
    for (const auto& r : b["requiredItems"].GetArray()) refs.items.check(r["item"]);
  }
  const Value& crafts = list_payload(d["crafts"]);
  EXPECT_EQ(static_cast<int>(crafts.Size()), size.crafts);
  for (const auto& c : crafts.GetArray()) {
    refs.stations.check(c["station"]);
    if (c.HasMember("productItem")) {
      // Here the object form keeps the id under "item", not under "id" as in the station and task
      // references.
      refs.items.check(c["productItem"].IsObject() ? c["productItem"]["item"] : c["productItem"]);
    }
    EXPECT_TRUE(c["duration"].IsInt());
  }

  const Value& tasks = d["tasks"]["tasks"];
  EXPECT_EQ(static_cast<int>(tasks.MemberCount()), size.tasks);
  std::set<std::string> types;
  for (const auto& t : tasks.GetObject()) {
    refs.traders.check(t.value["trader"]);
    for (const auto& r : t.value["taskRequirements"].GetArray()) {
      refs.tasks.check(r["task"].IsObject() ? r["task"]["id"] : r["task"]);
    }
    const auto& objectives = t.value["objectives"].GetArray();
    EXPECT_GE(objectives.Size(), 3u);
    EXPECT_LE(objectives.Size(), 8u);
    for (const auto& o : objectives) {
      // An objective without a type is recorded as "(none)", which the list below also demands, so
      // that case has to occur in the set too.
      types.insert(o.HasMember("type") ? o["type"].GetString() : "(none)");
      for (const auto& m : o["maps"].GetArray()) refs.maps.check(m);
      if (o.HasMember("zones")) {
        for (const auto& z : o["zones"].GetArray()) refs.maps.check(z["map"]);
      }
      if (o.HasMember("markerItem")) refs.items.check(o["markerItem"]);
      EXPECT_TRUE(!o.HasMember("distance") || o["distance"]["value"].IsNumber());
    }
  }
  // Each kind must occur at least once, however small the set.
  for (const char* t : {"giveItem", "findItem", "sellItem", "plantItem", "buildWeapon", "skill",
                        "traderLevel", "experience", "useItem", "taskStatus", "shoot", "mark",
                        "plantQuestItem", "findQuestItem", "giveQuestItem", "visit", "extract", "(none)"}) {
    EXPECT_TRUE(types.count(t)) << "no objective of type " << t;
  }

  EXPECT_EQ(static_cast<int>(d["maps"]["maps"].MemberCount()), size.maps);
  EXPECT_EQ(static_cast<int>(d["maps"]["mobs"].MemberCount()), size.mobs);
  // Counted because a set without bosses would skip all the checks inside the loop.
  int bosses = 0;
  for (const auto& m : d["maps"]["maps"].GetObject()) {
    EXPECT_TRUE(m.value["raidDuration"].IsInt());
    for (const auto& b : m.value["bosses"].GetArray()) {
      ++bosses;
      refs.mobs.check(b["mob"]);
      EXPECT_TRUE(b["spawnChance"].IsNumber());
      for (const auto& e : b["escorts"].GetArray()) refs.mobs.check(e["mob"]);
    }
  }
  EXPECT_GT(bosses, 0);
  for (const auto& m : d["maps"]["mobs"].GetObject()) {
    for (const auto& h : m.value["health"].GetArray()) EXPECT_TRUE(h["max"].IsNumber());
    for (const auto& e : m.value["equipment"].GetArray()) refs.items.check(e["item"]);
  }
  return refs;
}

TEST(FixtureGen, SameBytesOnEveryRunAndFolderMatchesRender) {
  const auto a = render_mode("regular", small_size());
  const auto b = render_mode("regular", small_size());
  // Stops the test on a mismatch, since the loop uses the indexes of one list on the other.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].bytes, b[i].bytes) << a[i].file_name;

  // Another seed is another data set; the modes differ from each other.
  EXPECT_NE(render_mode("regular", small_size(), DEFAULT_SEED + 1)[0].bytes, a[0].bytes);
  // Compares the first dump only; one difference is enough to show that the mode changes the data.
  const auto pve = render_mode("pve", small_size());
  EXPECT_NE(pve[0].bytes, a[0].bytes);

  ryx::testing::TempDir dir;
  const auto written = write_fixtures(dir.path(), small_size());
  ASSERT_TRUE(written.ok()) << written.error();
  ASSERT_EQ(written.value().size(), 14u);
  // The folder holds both modes, but only the regular files are compared with the rendered bytes.
  // They are read in binary so that no line ending is translated.
  for (const auto& f : a) {
    std::ifstream in(dir.path() / f.file_name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), f.bytes) << f.file_name;
  }
}

// Pins the small set's bytes, so benchmark figures taken on different days or toolchains compare
// like with like. A deliberate change to the generator updates this value.
TEST(FixtureGen, SmallSetIsPinned) {
  // Each hash is the starting value for the next file, so the order of modes and files counts as
  // well as their contents.
  std::uint64_t h = fnv1a64("");
  for (std::string_view mode : GAME_MODES) {
    for (const auto& f : render_mode(mode, small_size())) h = fnv1a64(f.bytes, h);
  }
  // The failure message prints the new value in hexadecimal, ready to be compared with the pinned
  // one.
  EXPECT_EQ(h, 0xb65e2e36897967baULL) << std::hex << "0x" << h;
}

TEST(FixtureGen, SmallSetHasTheShapesTheModelReads) {
  for (std::string_view mode : GAME_MODES) {
    // Names the mode in every failure below, as both modes run the same checks.
    SCOPED_TRACE(std::string(mode));
    const ModeDumps d(render_mode(mode, small_size()), mode);
    const References r = check_shapes(d, small_size(), mode == "pve");
    EXPECT_GT(r.items.total, 0);
    // pve lacks one trader that items, barters and tasks still name.
    if (mode == "pve") {
      EXPECT_GT(r.traders.missing, 0);
    }
  }
}

TEST(FixtureGen, FullSetHasItsSizeAndFewDanglingReferences) {
  const auto files = render_mode("regular", full_size());
  // The bounds are 25 and 40 million bytes for the first dump, wide enough for small changes to
  // its contents.
  EXPECT_GT(files[0].bytes.size(), 25u * 1000 * 1000);
  EXPECT_LT(files[0].bytes.size(), 40u * 1000 * 1000);
  const ModeDumps d(files, "regular");
  const References r = check_shapes(d, full_size(), false);
  for (const RefCounter* c : {&r.items, &r.traders, &r.stations, &r.tasks, &r.maps, &r.mobs}) {
    // Needed beside the next check, which would also hold for a kind with no references at all: 0
    // <= 0.
    EXPECT_GT(c->total, 0);
    // At most five percent may be missing, worked out in whole numbers: of 200 references, 10 pass
    // (1000 <= 1000) and 11 fail.
    EXPECT_LE(c->missing * 100, c->total * 5) << c->missing << " of " << c->total;
  }
  // Some deliberately dangle, so the joins' fall-backs get exercised.
  EXPECT_GT(r.items.missing, 0);
  EXPECT_GT(r.traders.missing, 0);
  EXPECT_GT(r.mobs.missing, 0);
}

}  // namespace
