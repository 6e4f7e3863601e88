/*
 * Tests game data loading from the bottom up: a shared instance built once per mode out of dump
 * fetches, the item index with its ranked search, and the engine that queues loaders, caches their
 * results on disk and fills the views. Worker threads are real, but the time the code under test
 * sees is moved by hand through a ManualClock, so waits of seconds or days are checked to the
 * millisecond. Gates stop a worker at a known point, and tokens tell when its callable is gone. In
 * the engine tests a finished result reaches its callback only when the event loop is advanced, so
 * a test first waits for the workers, then advances, then looks at the recorded calls. A gate has
 * to be opened before the test joins or drains, or the test hangs.
 */
#include "data/engine_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/background.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/config_store.h"
#include "core/event_loop.h"
#include "core/test_dirs.h"
#include "core/text.h"
#include "data/item_index.h"
#include "data/shared_data.h"
#include "gamedata/fixture_source.h"
#include "platform/sim/sim_platform.h"

namespace ryx {
namespace {

using Json = nlohmann::ordered_json;
using veldran_data::DumpSource;
using veldran_data::ItemIndexEntry;
using namespace std::chrono_literals;

// A door a worker waits at until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard lk(mu_);
    open_ = true;
    // Several workers may wait at one gate, so all are woken. The gate stays open afterwards, and
    // a later pass returns at once.
    cv_.notify_all();
  }
  void pass() {
    std::unique_lock lk(mu_);
    // The predicate covers a gate opened before the worker arrived, when no notification would
    // come any more, as well as spurious wake-ups.
    cv_.wait(lk, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A dump source over the fixture that can hold its first fetch until released. The fixture is
// shared with the source, so a worker that outlives its test still reads valid memory.
struct HeldSource {
  std::shared_ptr<testing::FixtureSource> fixture =
      std::make_shared<testing::FixtureSource>(testing::veldran_fixture("views"));
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  // Counts down from one, so waiting on it tells the test that a worker is inside a fetch. A latch
  // must not be counted below zero, so hold may be set only once per HeldSource.
  std::shared_ptr<std::latch> entered = std::make_shared<std::latch>(1);
  // Off by default: a source whose hold is never set goes straight to the fixture and never
  // touches the gate.
  std::shared_ptr<std::atomic<bool>> hold = std::make_shared<std::atomic<bool>>(false);

  DumpSource source() const {
    // The shared pointers are captured by value, not through this, so the returned function keeps
    // the gate, latch and fixture alive after the HeldSource is gone.
    return [fixture = fixture, gate = gate, entered = entered, hold = hold](std::string_view mode,
                                                                            std::string_view name) {
      // The exchange takes the flag and clears it in one step, so one fetch is held and the rest
      // of that load, and later loads, run through.
      if (hold->exchange(false)) {
        entered->count_down();
        gate->pass();
      }
      return fixture->fetch(mode, name);
    };
  }
  size_t fetches(const std::string& prefix) const {
    size_t n = 0;
    // Calls are recorded as mode/name, so "pve/" counts the fetches of one mode and an empty
    // prefix counts them all.
    for (const auto& c : fixture->calls()) n += c.starts_with(prefix);
    return n;
  }
};

// Fetches made by one complete load of one mode. A count of exactly this many proves a single
// load, and twice as many would mean a second one.
constexpr size_t kDumps = 7;

// ---- shared instance -------------------------------------------------------------------------

TEST(SharedVeldranData, LoadsOnceForConcurrentUsersAndKeepsTheInstance) {
  HeldSource src;
  *src.hold = true;
  SharedVeldranData vd(src.source());
  EXPECT_EQ(vd._vd_ready(), nullptr);
  SharedVeldranData::Instance a, b;
  std::thread first([&] { a = vd._get_vd(); });
  // From here the first thread is known to be in the middle of its load, so the second user
  // arrives while nothing is ready yet.
  src.entered->wait();
  std::thread second([&] { b = vd._get_vd(); });
  // This call returns although the load is held, which shows that asking for readiness does not
  // wait for the loader.
  EXPECT_EQ(vd._vd_ready(), nullptr) << "not ready while loading";
  src.gate->open();
  first.join();
  second.join();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(vd._vd_ready(), a);
  EXPECT_EQ(src.fetches("regular/"), kDumps);
  EXPECT_EQ(vd._get_vd(), a);
  vd._set_gamemode(false);  // the mode already set
  EXPECT_EQ(vd._vd_ready(), a);
  // Counts both modes together: neither the repeated _get_vd nor setting the same mode again
  // caused another fetch.
  EXPECT_EQ(src.fetches(""), kDumps);
}

// The order carries the test: the loader is stopped inside its first fetch, the mode changes, and
// only then may the load finish. Its result belongs to the old mode and must not be offered to
// anyone asking for the new one.
TEST(SharedVeldranData, AModeSwitchDuringALoadDoesNotWaitAndNeverHandsOutTheOldMode) {
  HeldSource src;
  *src.hold = true;
  auto vd = std::make_shared<SharedVeldranData>(src.source());
  std::thread loader([vd] { vd->_load_vd_bg(); });
  src.entered->wait();
  // Each of these would block on the load's lock if they waited for it; the load is held until
  // the gate opens below, so a wait would hang here.
  vd->_load_vd_bg();
  EXPECT_TRUE(vd->vd_loading());
  vd->_set_gamemode(true);
  EXPECT_EQ(vd->mode(), MODE_PVE);
  EXPECT_EQ(vd->_vd_ready(), nullptr);
  src.gate->open();
  loader.join();
  EXPECT_FALSE(vd->vd_loading());
  // The switch does not cut the running load short: it still makes all its fetches, though its
  // result is no longer wanted.
  EXPECT_EQ(src.fetches("regular/"), kDumps);
  EXPECT_EQ(vd->_vd_ready(), nullptr) << "the finished regular load is not ready for pve";

  // The hold was used up by the first load, so this one runs through on the test's own thread
  // without needing the gate.
  auto pve = vd->_get_vd();
  EXPECT_EQ(pve->gamemode, MODE_PVE);
  EXPECT_EQ(src.fetches("pve/"), kDumps);
  EXPECT_EQ(vd->_vd_ready(), pve);

  vd->_set_gamemode(false);
  EXPECT_EQ(vd->_vd_ready(), nullptr) << "a switch drops the instance";
  EXPECT_EQ(vd->_get_vd()->gamemode, MODE_REGULAR);
}

TEST(SharedVeldranData, AUserArrivingAfterASwitchWaitsForTheOldLoadThenGetsTheNewMode) {
  HeldSource src;
  *src.hold = true;
  auto vd = std::make_shared<SharedVeldranData>(src.source());
  SharedVeldranData::Instance early, late;
  std::thread early_user([&] { early = vd->_get_vd(); });
  src.entered->wait();
  // The switch falls between the two users: the early one is already loading regular data, and the
  // late one must come out with pve data however its start is timed against the gate.
  vd->_set_gamemode(true);
  std::thread late_user([&] { late = vd->_get_vd(); });
  src.gate->open();
  early_user.join();
  late_user.join();
  // Only the late user's result is checked. What the early user receives after the switch is left
  // open here.
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->gamemode, MODE_PVE);
  EXPECT_EQ(vd->_vd_ready(), late);
  EXPECT_EQ(src.fetches("pve/"), kDumps);
}

TEST(SharedVeldranData, AFailedLoadFailsTheCallAndTheNextCallTriesAgain) {
  // Without a clock there is no back-off, so each of the calls below runs a real load and meets
  // the failure again.
  auto fixture = std::make_shared<testing::FixtureSource>();
  fixture->fail("items", "dump service down");
  SharedVeldranData vd([fixture](std::string_view m, std::string_view n) { return fixture->fetch(m, n); });
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Caught by hand rather than with EXPECT_THROW so that the message can be checked: the
    // source's own words must reach the caller.
    try {
      (void)vd.dev_maps();
      ADD_FAILURE() << "a failed load must fail the view";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("dump service down"), std::string::npos) << e.what();
    }
  }
  const size_t after_two = fixture->calls().size();
  vd._load_vd_bg();  // failures swallowed, flag cleared
  EXPECT_FALSE(vd.vd_loading());
  // More fetches than before show that the background load really tried and failed, and did not
  // just return early.
  EXPECT_GT(fixture->calls().size(), after_two);
  EXPECT_EQ(vd._vd_ready(), nullptr);

  // An empty source gives a direct caller the same kind of exception as a failed fetch, while the
  // background load keeps it to itself.
  SharedVeldranData none{DumpSource{}};
  EXPECT_THROW(none._get_vd(), std::runtime_error);
  none._load_vd_bg();
  EXPECT_EQ(none._vd_ready(), nullptr);
}

// With a clock a failed load is not repeated by every caller: the calls in between fail at once
// with its error, each further failure doubles the wait up to its maximum, a retry or a mode
// switch loads at once, and each load that ran is reported.
TEST(SharedVeldranData, FailedLoadsBackOffAndReportTheirOutcome) {
  auto fixture = std::make_shared<testing::FixtureSource>();
  fixture->fail("items", "items dump has no items table");
  ManualClock clock(1'000);
  SharedVeldranData vd([fixture](std::string_view m, std::string_view n) { return fixture->fetch(m, n); },
                       &clock);
  std::vector<std::optional<std::string>> outcomes;
  vd.set_on_load_outcome([&](const std::optional<std::string>& error) { outcomes.push_back(error); });
  // Each load of the regular mode asks for items once, so this count is the number of loads that
  // ran, as opposed to calls that were refused at once.
  auto items_fetches = [&] {
    auto calls = fixture->calls();
    return static_cast<long>(std::count(calls.begin(), calls.end(), "regular/items"));
  };
  // Moves the clock, makes a call that must fail, and returns the running total of loads. The
  // total tells a real attempt from a repeated error, as both throw.
  auto attempt_at = [&](int64_t ms) {
    clock.set(ms);
    EXPECT_THROW(vd._get_vd(), std::runtime_error);
    return items_fetches();
  };

  EXPECT_EQ(attempt_at(1'000), 1);
  EXPECT_EQ(vd.load_error(), "items dump has no items table");
  // 30 s, 60 s, 120 s ... and never more than the maximum.
  int64_t now = 1'000;
  int64_t wait = DATA_RETRY_FIRST_MS;
  long fetches = 1;
  // Each round probes both sides of the limit. In the first, now is 1000 and wait is 30000: a call
  // at 30999 leaves the count at 1, and a call at 31000 makes it 2. The wait then doubles to
  // 60000, counted from the attempt that just failed.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(attempt_at(now + wait - 1), fetches);
    now += wait;
    EXPECT_EQ(attempt_at(now), ++fetches);
    wait = std::min(wait * 2, DATA_RETRY_MAX_MS);
  }
  // Makes sure the rounds were enough to reach the maximum, since otherwise the upper bound would
  // not have been tested.
  EXPECT_EQ(wait, DATA_RETRY_MAX_MS);
  // The clock still stands at the last failure, so the wait has only begun and the background load
  // must not fetch.
  vd._load_vd_bg();
  EXPECT_EQ(items_fetches(), fetches) << "the background load backs off too";
  EXPECT_EQ(outcomes.size(), static_cast<std::size_t>(fetches)) << "one report per load that ran";

  // The clock does not move here, so only the retry request can be what lets the next call load.
  vd.retry_now();
  EXPECT_EQ(attempt_at(now), fetches + 1);
  vd._set_gamemode(true);
  EXPECT_EQ(vd.load_error(), std::nullopt) << "the other mode's failure says nothing of this one";

  // The first instance's lambda holds its own copy of the pointer, so this assignment gives a
  // healthy fixture to the second instance alone.
  fixture = std::make_shared<testing::FixtureSource>();
  SharedVeldranData repaired(
      [fixture](std::string_view m, std::string_view n) { return fixture->fetch(m, n); }, &clock);
  repaired.set_on_load_outcome([&](const std::optional<std::string>& error) { outcomes.push_back(error); });
  EXPECT_NO_THROW(repaired._get_vd());
  EXPECT_EQ(repaired.load_error(), std::nullopt);
  // A success is reported too, as an outcome without an error.
  EXPECT_EQ(outcomes.back(), std::nullopt);
}

// ---- item index ------------------------------------------------------------------------------

ItemIndexEntry entry(std::string id, std::string name, std::string short_name) {
  // The last field, the wiki link, is a JSON null here.
  return {std::move(id), std::move(name), std::move(short_name), Json()};
}

// Reduces hits to their ids in order, so that one comparison checks both which entries were found
// and how they were ranked.
std::vector<std::string> ids(const std::vector<ItemIndexEntry>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.id);
  return out;
}

// For the query "ab" the order is named (rank 0, 2 characters), exact (rank 0, 9), abc and abd
// (rank 1, 3 each, so index order decides), long (rank 1, 8), xab (rank 2). Entries stand out of
// that order on purpose, so returning them as stored would fail.
ItemIndex ranking_index() {
  return ItemIndex({entry("xab", "Xab", "X"),           // rank 2
                    entry("long", "Abc long", "AL"),    // rank 1, longer name
                    entry("abc", "Abc", "A"),           // rank 1
                    entry("exact", "Something", "AB"),  // rank 0 by its short name
                    entry("abd", "Abd", "D"),           // rank 1, ties with abc
                    entry("none", "Nothing", "N"),      // no match
                    entry("named", "ab", "")});         // rank 0 by its name, shorter
}

TEST(ItemIndex, SearchRanksExactThenPrefixThenContainedByNameLengthTiesInIndexOrder) {
  const ItemIndex index = ranking_index();
  struct Case {
    const char* query;
    size_t limit;
    std::vector<std::string> want;
  } cases[] = {
      {"ab", 10, {"named", "exact", "abc", "abd", "long", "xab"}},
      {"ab", 3, {"named", "exact", "abc"}},
      {"ab", 0, {}},
      {"AB", 10, {}},  // taken as given: callers lower-case
      {"long", 10, {"long"}},
      {"al", 10, {"long"}},  // short name exact
      {"thing", 10, {"none", "exact"}},
      {"zzz", 10, {}},
  };
  // Two cases worth tracing: "thing" is only contained in both names, so Nothing with 7 characters
  // comes before Something with 9. "ab" with limit 3 must give the first three of the full
  // ranking, not the first three matches met in the index.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " limit " + std::to_string(c.limit));
    EXPECT_EQ(ids(index.search(c.query, c.limit)), c.want);
  }
  for (const char* q : {"", "a", "ab"}) EXPECT_TRUE(ItemIndex().search(q, 10).empty()) << q;

  // Lengths count characters: three of them in four bytes sort before four plain ones.
  const ItemIndex accented({entry("plain", "abcd", ""), entry("accented", "ab\xC3\xA9", "")});
  // Counted in bytes both names would be four long, and the tie would put plain first by index
  // order.
  EXPECT_EQ(ids(accented.search("ab", 10)), (std::vector<std::string>{"accented", "plain"}));
}

// The ordering the search promises, the plain way: every entry that contains the query ranked,
// the whole list sorted, the first `limit` kept.
std::vector<std::string> sort_every_hit(const std::vector<ItemIndexEntry>& entries, std::string_view q,
                                        size_t limit) {
  struct Hit {
    int rank;
    size_t chars;
    size_t index;
  };
  std::vector<Hit> hits;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string name = lower_ascii(entries[i].name);
    const std::string short_name = lower_ascii(entries[i].short_name);
    // One matching field is enough. The search is by bytes, so a query holding half of a two-byte
    // letter still finds it.
    if (name.find(q) == std::string::npos && short_name.find(q) == std::string::npos) continue;
    // The better of the two fields decides. With an empty query each entry matches: one with an
    // empty short name or name equals it and gets rank 0, the rest start with it and get rank 1.
    const int rank = (q == name || q == short_name)                       ? 0
                     : (name.starts_with(q) || short_name.starts_with(q)) ? 1
                                                                          : 2;
    // The length is that of the name even when the short name made the match.
    hits.push_back({rank, utf8_length(name), i});
  }
  // The index as last key makes every key different, so the result is fixed although std::sort
  // does not keep the order of equal elements.
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return std::tie(a.rank, a.chars, a.index) < std::tie(b.rank, b.chars, b.index);
  });
  std::vector<std::string> out;
  for (size_t i = 0; i < hits.size() && i < limit; ++i) out.push_back(entries[hits[i].index].id);
  return out;
}

// Names from a handful of pieces, so that lengths tie all the time, names repeat, short names are
// often empty, equal to the name or to another entry's name, and some letters are upper-case or
// two bytes long.
std::vector<ItemIndexEntry> tie_heavy_entries() {
  const char* pieces[] = {"ab", "ba", "a", "b", " a", "\xC3\xA9", "AB", "bb"};
  // A fixed start value gives the same entries on every run, so a mismatch can be reproduced.
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&](uint64_t n) {
    // Unsigned arithmetic wraps by definition, which the generator relies on. The upper bits are
    // used because the low bits of such a generator repeat after short periods.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % n;
  };
  std::vector<ItemIndexEntry> out;
  for (size_t i = 0; i < 600; ++i) {
    std::string name;
    // The emptiness test comes first and guards the draw below it, which would otherwise take a
    // remainder by zero for the first entry.
    if (!out.empty() && next(10) == 0) {
      name = out[next(out.size())].name;
    } else {
      for (uint64_t n = 1 + next(4); n > 0; --n) name += pieces[next(std::size(pieces))];
    }
    std::string short_name;
    switch (next(4)) {
      case 0:
        break;
      case 1:
        short_name = name;
        break;
      case 2:
        short_name = out.empty() ? name : out[next(out.size())].name;
        break;
      default:
        short_name = pieces[next(std::size(pieces))];
    }
    // The id holds the position, so entries with the same name and short name can still be told
    // apart in the results.
    out.push_back(entry("e" + std::to_string(i), name, short_name));
  }
  return out;
}

TEST(ItemIndex, SearchGivesTheFirstHitsOfSortingEveryHitOnAnIndexFullOfTies) {
  const auto entries = tie_heavy_entries();
  // A copy: the index must not point into the one it was copied from.
  const ItemIndex index = [&] {
    ItemIndex original(entries);
    // Copies explicitly, as returning original itself could move it. The original is destroyed
    // when the lambda ends, so a copy that still pointed into it would read freed memory.
    return ItemIndex(original);
  }();
  std::vector<std::string> queries;
  const std::string letters[] = {"a", "b", " ", "\xC3", "\xA9"};
  // One empty query, then all strings of one, two and three of the five bytes: 1 + 5 + 25 + 125 =
  // 156. Some of them are lone halves of a two-byte letter.
  queries.emplace_back();
  for (const auto& x : letters) {
    queries.push_back(x);
    for (const auto& y : letters) {
      queries.push_back(x + y);
      for (const auto& z : letters) queries.push_back(x + y + z);
    }
  }
  // Whole names and short names are added so that rank 0 is hit often. They are lowered first
  // because the search takes its query as given.
  for (size_t i = 0; i < 40; ++i) {
    queries.push_back(lower_ascii(entries[i].name));
    queries.push_back(lower_ascii(entries[i].short_name));
  }
  for (const auto& q : queries) {
    // The small limits cut through groups of ties, where a partial sort is most likely to differ.
    // 1000 is more than the 600 entries, so it compares the complete ranking.
    for (size_t limit : {size_t{1}, size_t{3}, size_t{14}, size_t{1000}}) {
      SCOPED_TRACE("query \"" + q + "\" limit " + std::to_string(limit));
      ASSERT_EQ(ids(index.search(q, limit)), sort_every_hit(entries, q, limit));
    }
  }
  // The explicit length keeps the NUL in the query. Built from the plain literal, the view would
  // end before it and search for "ab", which does match.
  EXPECT_TRUE(index.search(std::string_view("ab\0", 3), 10).empty()) << "no text holds a NUL";
}

TEST(ItemIndex, FileTextRoundTripSkipsEntriesNothingCouldFindAndPatchesCopies) {
  Json list = Json::parse(R"([
    {"id": "a", "name": "Alpha", "short": "AL", "wiki": "https://wiki.example/Alpha"},
    {"id": "b", "name": "Beta"},
    {"id": "", "name": "No id"}, {"name": "No id either"}, {"id": "c"}, {"id": 5, "name": "Number"},
    "junk", null])");
  auto index = ItemIndex::from_json(list);
  ASSERT_TRUE(index);
  // Rows without a usable text id or without a name are dropped one by one, and the good rows
  // around them survive.
  EXPECT_EQ(ids(index->entries()), (std::vector<std::string>{"a", "b"}));
  auto back = ItemIndex::from_file_text(index->to_file_text());
  ASSERT_TRUE(back);
  // The gaps of the second row are filled in: a short name not given becomes an empty string, and
  // a wiki link not given becomes null.
  EXPECT_EQ(back->to_json(), Json::parse(R"([
    {"id": "a", "name": "Alpha", "short": "AL", "wiki": "https://wiki.example/Alpha"},
    {"id": "b", "name": "Beta", "short": "", "wiki": null}])"));
  // Unlike a bad row, text that is not a JSON array fails as a whole and gives no index at all.
  for (const char* bad : {"{}", "\"text\"", "[{\"id\":", ""})
    EXPECT_FALSE(ItemIndex::from_file_text(bad)) << bad;

  auto patched = index->with_short_names({{"b", "BT"}, {"unknown", "U"}});
  EXPECT_EQ(patched.entries()[1].short_name, "BT");
  EXPECT_EQ(index->entries()[1].short_name, "") << "the published index never changes";
  // The new short name must be searchable too, not only stored in the entry.
  EXPECT_EQ(ids(patched.search("bt", 10)), std::vector<std::string>{"b"});
}

// ---- engine side -----------------------------------------------------------------------------

// Counts loaders whose worker has finished: the token is destroyed with the worker's callable,
// which happens only after the worker has published its result.
struct Finished {
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<void> token() const {
    auto c = count;
    // A shared_ptr runs its deleter even for a null pointer, once, when the last copy goes. The
    // deleter owns the counter, so a late worker can still count after this struct is gone.
    return std::shared_ptr<void>(nullptr, [c](void*) { c->fetch_add(1, std::memory_order_acq_rel); });
  }
  // The total is never reset, so a test that waits several times must pass the sum so far. The
  // acquire load pairs with the release in the token, so the worker's earlier writes are visible
  // once the count is seen.
  void wait_for(int n) const {
    while (count->load(std::memory_order_acquire) < n) std::this_thread::yield();
  }
};

// Members are built in the order they are declared, and that order matters: clock comes before
// loop, tmp and box before cfg, and all that data is built from comes before data.
class EngineDataTest : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  ManualClock clock;
  EventLoop loop{clock};
  platform::sim::SimSecretBox box;
  config::ConfigStore cfg{config::ConfigPaths::under(tmp.path()), box};
  // A clock of its own for file ages. Advancing the loop does not make cache files older.
  std::filesystem::file_time_type file_now = std::filesystem::file_time_type::clock::now();
  HeldSource src;
  std::shared_ptr<SharedVeldranData> vd = std::make_shared<SharedVeldranData>(src.source());
  EngineData data{loop, cfg, vd, [this] { return file_now; }};
  Finished finished;

  struct Call {
    std::optional<Json> data;
    std::optional<std::string> error;
  };
  // No lock guards this list. It relies on callbacks arriving on the test's thread, within
  // _run_load_queue or while the loop is advanced.
  std::vector<std::pair<std::string, Call>> calls;

  void advance(int64_t ms) { loop.advance(clock, ms); }
  std::filesystem::path path(const std::string& file) const { return cfg.paths().config_dir / file; }
  Json file_json(const std::string& file) const {
    auto parsed = config::parse_json(testing::read_text(path(file)));
    // Unreadable text becomes a string that equals no expected value, so the test fails with a
    // readable comparison instead of reading an empty optional.
    return parsed ? *parsed : Json("<unreadable>");
  }
  // Writes a file whose age, by the engine's file clock, is age.
  void write_aged(const std::string& file, const std::string& text, std::chrono::seconds age) {
    std::filesystem::create_directories(cfg.paths().config_dir);
    testing::write_text(path(file), text);
    // Moves the engine's clock instead of the file's time stamp, so the age is exact even at a
    // limit such as 24 hours. The ages of all other files shift with it.
    file_now = std::filesystem::last_write_time(path(file)) + age;
  }
  EngineData::Callback record(std::string name) {
    return [this, name](std::optional<Json> d, std::optional<std::string> e) {
      calls.push_back({name, {std::move(d), std::move(e)}});
    };
  }
  EngineData::Loader returning(Json result, std::shared_ptr<Gate> gate = nullptr) {
    // The token lives in the callable, so it counts as finished both when a worker is done with it
    // and when the engine drops it without running it.
    return [result, gate, t = finished.token()] {
      if (gate) gate->pass();
      return result;
    };
  }
  std::vector<std::string> called() const {
    std::vector<std::string> out;
    for (const auto& [name, c] : calls) out.push_back(name);
    return out;
  }
  // Runs the loop until the queue has drained and every loader was handed back.
  void drain() {
    // Loop time is virtual but the workers need real time, so each round moves the clock and then
    // yields. With a gate still closed this would never end.
    while (data._queued() > 0 || data._load_active() > 0) {
      advance(10);
      std::this_thread::yield();
    }
  }
};

TEST_F(EngineDataTest, AtMostTwoLoadersRunAndTheNextStarts50msAfterEachCompletion) {
  std::vector<std::shared_ptr<Gate>> gates;
  auto running = std::make_shared<std::atomic<int>>(0);
  auto most = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 6; ++i) {
    auto gate = std::make_shared<Gate>();
    gates.push_back(gate);
    data._queue_load(
        [gate, running, most, t = finished.token(), i] {
          int now = running->fetch_add(1) + 1;
          int seen = most->load();
          // Keeps the maximum without a lock. A failed exchange reloads seen: with now 2 and seen
          // 1, if another worker has stored 2 meanwhile, seen becomes 2 and the loop ends.
          while (now > seen && !most->compare_exchange_weak(seen, now)) {
          }
          gate->pass();
          running->fetch_sub(1);
          return Json::array({i});
        },
        record("job" + std::to_string(i)), "job" + std::to_string(i) + ".json");
  }
  data._run_load_queue();
  EXPECT_EQ(data._load_active(), 2);
  EXPECT_EQ(data._queued(), 4u);

  gates[0]->open();
  finished.wait_for(1);
  // The hand-over falls exactly at 120 ms, which the next steps confirm: the queue still holds
  // four jobs at 169 ms and three at 170 ms.
  advance(120);  // the first hand-over poll
  EXPECT_EQ(called(), std::vector<std::string>{"job0"});
  EXPECT_EQ(data._load_active(), 1);
  advance(49);
  EXPECT_EQ(data._queued(), 4u);
  advance(1);
  EXPECT_EQ(data._queued(), 3u);
  EXPECT_EQ(data._load_active(), 2);

  for (int i = 1; i < 6; ++i) gates[i]->open();
  drain();
  auto names = called();
  std::sort(names.begin(), names.end());  // the workers finish in any order
  EXPECT_EQ(names, (std::vector<std::string>{"job0", "job1", "job2", "job3", "job4", "job5"}));
  // An upper bound and not an equality, because job0 may have finished before the second worker
  // got to count itself.
  EXPECT_LE(most->load(), 2);
  for (const auto& [name, call] : calls) EXPECT_EQ(call.data, Json::array({std::stoi(name.substr(3))}));
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(file_json("job" + std::to_string(i) + ".json"), Json::array({i}));
  }
}

TEST_F(EngineDataTest, AFreshCacheFileServesTheCallbackWithinTheRunAndAStaleOrCorruptOneRunsTheLoader) {
  struct Case {
    const char* what;
    const char* text;
    std::chrono::seconds age;
    double max_age_days;
    bool cached;
  } cases[] = {
      {"23 hours", R"([{"name":"Lab"}])", 23h, 1, true},
      {"one day exactly", R"([{"name":"Lab"}])", 24h, 1, false},
      {"25 hours", R"([{"name":"Lab"}])", 25h, 1, false},
      {"47 hours of two days", R"([{"name":"Lab"}])", 47h, 2, true},
      {"corrupt", R"([{"name":)", 1h, 1, false},
      {"empty file", "", 1h, 1, false},
  };
  // Counts the tokens of all cases so far, as the finished total runs on across the loop.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    calls.clear();
    write_aged("maps_cache.json", c.text, c.age);
    auto loader_ran = std::make_shared<std::atomic<bool>>(false);
    data._queue_load(
        [loader_ran, t = finished.token()] {
          loader_ran->store(true);
          return Json::array({"fresh"});
        },
        record("maps"), "maps_cache.json", c.max_age_days);
    data._run_load_queue();
    // A fresh file is answered before _run_load_queue returns and takes no worker. In the other
    // cases the callback has to wait for the loop. An age equal to the limit already counts as
    // stale.
    if (c.cached) {
      ASSERT_EQ(calls.size(), 1u) << "called within the run";
      EXPECT_EQ(calls[0].second.data, Json::parse(c.text));
      EXPECT_EQ(data._load_active(), 0);
    } else {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(data._load_active(), 1);
    }
    // Either way the loader's callable is gone once the job is done with.
    finished.wait_for(++n);
    drain();
    EXPECT_EQ(loader_ran->load(), !c.cached);
    ASSERT_EQ(calls.size(), 1u);
    if (!c.cached) {
      EXPECT_EQ(file_json("maps_cache.json"), Json::array({"fresh"}));
    }
  }
}

TEST_F(EngineDataTest, EmptyOrFailedResultsAreNeverWrittenButStillReachTheCallback) {
  // At 48 hours the file is too old to be served, so both loaders run, while its text must still
  // survive their results.
  write_aged("boss_cache.json", R"([{"name":"kept"}])", 48h);
  data._queue_load(returning(Json::array()), record("empty"), "boss_cache.json");
  data._queue_load([t = finished.token()]() -> Json { throw std::runtime_error("dump service down"); },
                   record("failed"), "boss_cache.json");
  data._queue_load(returning(Json::object()), record("empty object"), "ammo_cache.json");
  data._run_load_queue();
  // Both workers are done before the loop moves at all, which fixes the order of the first two
  // callbacks.
  finished.wait_for(2);  // the third starts once one of these is handed back
  drain();
  ASSERT_EQ(called(), (std::vector<std::string>{"empty", "failed", "empty object"}));
  EXPECT_EQ(calls[0].second.data, Json::array());
  EXPECT_EQ(calls[0].second.error, std::nullopt);
  EXPECT_EQ(calls[1].second.data, std::nullopt);
  // An exception in a loader arrives as its message with no data, whereas an empty result arrives
  // as data with no error.
  EXPECT_EQ(calls[1].second.error, "dump service down");
  EXPECT_EQ(testing::read_text(path("boss_cache.json")), R"([{"name":"kept"}])");
  EXPECT_FALSE(std::filesystem::exists(path("ammo_cache.json")));
}

TEST_F(EngineDataTest, AFailingCallbackDoesNotStopTheQueue) {
  write_aged("maps_cache.json", "[1]", 1h);
  auto throwing = [](std::optional<Json>, std::optional<std::string>) {
    throw std::runtime_error("handler bug");
  };
  data._queue_load(returning(Json::array({0})), throwing, "maps_cache.json");  // served from the cache
  data._queue_load(returning(Json::array({1})), throwing);
  data._queue_load(returning(Json::array({2})), throwing);
  data._queue_load(returning(Json::array({3})), record("last"));
  data._run_load_queue();
  // The first job's callback has already thrown within this run, yet both worker slots were filled
  // after it.
  EXPECT_EQ(data._load_active(), 2);
  finished.wait_for(3);  // the cached job's loader is dropped; two workers finished
  // The last job has to wait for a free slot, so it is reached only if a throwing callback still
  // releases its slot and starts the next job.
  drain();
  EXPECT_EQ(called(), std::vector<std::string>{"last"});
}

// The index may be exactly three days old (259200 s) and still count as fresh, and one second more
// makes it stale. A new file without entries, or one that cannot be parsed, is stale whatever its
// age.
TEST_F(EngineDataTest, StartQueuesTheFiveViewsThenTheIndexWhenStaleAndRunsAfter600ms) {
  struct Case {
    const char* what;
    const char* file;  // nullptr: no file
    std::chrono::seconds age;
    bool stale;
    bool loaded;  // the old index serves until a new one arrives
  } cases[] = {
      {"no file", nullptr, 0s, true, false},
      {"three days and a second", R"([{"id":"a","name":"Alpha"}])", 259201s, true, true},
      {"three days", R"([{"id":"a","name":"Alpha"}])", 259200s, false, true},
      {"a day", R"([{"id":"a","name":"Alpha"}])", 24h, false, true},
      {"empty list, new", "[]", 0s, true, false},
      {"corrupt, new", "[{", 0s, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own folder, so an index file from the case before cannot be found.
    testing::TempDir dir;
    config::ConfigStore store{config::ConfigPaths::under(dir.path()), box};
    auto index_path = store.paths().config_dir / ITEM_INDEX_FILE;
    if (c.file) {
      std::filesystem::create_directories(store.paths().config_dir);
      testing::write_text(index_path, c.file);
      file_now = std::filesystem::last_write_time(index_path) + c.age;
    }
    EngineData engine{loop, store, std::make_shared<SharedVeldranData>(DumpSource{}),
                      [this] { return file_now; }};
    // The loop is not advanced here, so the queue is seen as start left it, before any job is
    // taken out.
    engine.start();
    EXPECT_EQ(engine._item_index_stale(), c.stale);
    EXPECT_EQ(engine._queued(), c.stale ? 6u : 5u);
    EXPECT_EQ(engine.item_index()->size(), c.loaded ? 1u : 0u);
  }
}

TEST_F(EngineDataTest, AColdStartLoadsTheSharedInstanceOnceAndFillsViewsCachesAndIndex) {
  bool refreshed = false, index_loaded = false, quests_loaded = false;
  data.on_refresh_details = [&] { refreshed = true; };
  data.on_item_index_loaded = [&] { index_loaded = true; };
  data.on_quests_loaded = [&] { quests_loaded = true; };
  data.start();
  EXPECT_EQ(data._queued(), 6u);
  advance(599);
  EXPECT_EQ(data._load_active(), 0);
  advance(1);
  EXPECT_EQ(data._load_active(), 2);
  drain();
  // The views and the index are separate jobs, yet together they cost one set of fetches, because
  // all of them go through the shared instance.
  EXPECT_EQ(src.fetches("regular/"), kDumps) << "one load for every view";
  EXPECT_FALSE(data.maps_data()->empty());
  EXPECT_FALSE(data.boss_data()->empty());
  EXPECT_FALSE(data.ammo_data()->empty());
  EXPECT_FALSE(data.quest_data()->empty());
  EXPECT_FALSE(data.hide_data()->empty());
  EXPECT_FALSE(data.item_index()->empty());
  EXPECT_TRUE(refreshed && index_loaded && quests_loaded);
  for (const char* file :
       {"maps_cache.json", "boss_cache.json", "ammo_cache.json", "quests_cache.json", "hideout_cache.json"})
    EXPECT_TRUE(std::filesystem::exists(path(file))) << file;
  // The cache holds the same value as the view in memory, so a later start from disk shows what
  // this one showed.
  EXPECT_EQ(file_json("quests_cache.json"), *data.quest_data());

  // A second engine over the same folder within the day serves everything from disk.
  auto idle = std::make_shared<SharedVeldranData>(DumpSource{});
  EngineData again{loop, cfg, idle, [this] { return file_now; }};
  again.start(0);
  EXPECT_EQ(again._queued(), 5u) << "the index on disk is fresh";
  advance(0);
  // One run empties the whole queue: jobs served from disk take no slot and do not wait 50 ms for
  // each other.
  EXPECT_EQ(again._queued(), 0u);
  EXPECT_EQ(again._load_active(), 0);
  EXPECT_EQ(*again.hide_data(), *data.hide_data());
  EXPECT_EQ(again._index_search("a", 100).size(), data._index_search("a", 100).size());
}

TEST_F(EngineDataTest, TheItemIndexIsReplacedOnlyByANonEmptyResult) {
  bool notified = false;
  data.on_item_index_loaded = [&] { notified = true; };
  data._item_index_loaded(Json::array({{{"id", "a"}, {"name", "Alpha"}, {"short", "AL"}}}), std::nullopt);
  ASSERT_TRUE(notified);
  const std::string written = testing::read_text(path(ITEM_INDEX_FILE));
  // Compares the exact text: compact, with the fields in a fixed order and the wiki link written
  // as null.
  EXPECT_EQ(written, R"([{"id":"a","name":"Alpha","short":"AL","wiki":null}])");
  // No data, an empty list, a list with no usable row and a value that is no list are all refused:
  // the old index stays, nobody is notified and the file is left alone.
  for (const auto& bad : {std::optional<Json>(), std::optional<Json>(Json::array()),
                          std::optional<Json>(Json::array({"junk"})), std::optional<Json>(Json::object())}) {
    notified = false;
    data._item_index_loaded(bad, "failed");
    EXPECT_FALSE(notified);
    EXPECT_EQ(data.item_index()->size(), 1u);
  }
  EXPECT_EQ(testing::read_text(path(ITEM_INDEX_FILE)), written);

  data.apply_short_names({{"a", "ALF"}});
  EXPECT_EQ(ids(data._index_search("alf")), std::vector<std::string>{"a"});
  EXPECT_EQ(testing::read_text(path(ITEM_INDEX_FILE)), written) << "short names stay in memory";
  // Reads the file again: the short name on disk is still the one that was loaded, though the
  // index in memory already answers to the new one.
  EXPECT_EQ(data._load_item_index_disk()->entries()[0].short_name, "AL");
}

TEST_F(EngineDataTest, QuestNeedsLoadOnceAndAFailureLeavesThemEmptyForTheRun) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failing" : "loading");
    auto fixture = std::make_shared<testing::FixtureSource>();
    if (fail) fixture->fail("tasks", "down");
    auto shared = std::make_shared<SharedVeldranData>(
        [fixture](std::string_view m, std::string_view n) { return fixture->fetch(m, n); });
    EngineData engine{loop, cfg, shared};
    int refreshes = 0;
    engine.on_refresh_details = [&] { ++refreshes; };
    EXPECT_EQ(engine.quest_needs_state(), QUEST_NEEDS_IDLE);
    engine._ensure_quest_needs();
    // The state changes within the call itself, before any worker result is in, so the second call
    // below finds a load under way and starts none.
    EXPECT_EQ(engine.quest_needs_state(), QUEST_NEEDS_LOADING);
    EXPECT_FALSE(engine.quest_needs_done());
    engine._ensure_quest_needs();
    while (!engine.quest_needs_done()) {
      advance(10);
      std::this_thread::yield();
    }
    EXPECT_EQ(engine.quest_needs_state(), QUEST_NEEDS_DONE);
    // A failed load ends with the same single notification as a good one, so a view waiting for
    // the needs is refreshed either way.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(engine.quest_needs()->empty(), fail);
    const size_t fetched = fixture->calls().size();
    engine._ensure_quest_needs();
    // Not even a mode switch makes the needs load again. Done is final for this engine.
    shared->_set_gamemode(true);
    engine._ensure_quest_needs();
    advance(1000);
    EXPECT_EQ(fixture->calls().size(), fetched) << "never loaded again in the run";
    EXPECT_EQ(engine.quest_needs_state(), QUEST_NEEDS_DONE);
  }
}

TEST_F(EngineDataTest, TheHandlersKeyAmmunitionAndHideoutNeeds) {
  // Keys are the id, the lowered name and the lowered full name, and empty ones are left out. The
  // first row gives three keys, the second only "nameless round", and the third adds a3 and takes
  // over m855.
  data._ammo_loaded(Json::parse(R"([
    {"id": "a1", "name": "M855", "full": "5.56x45mm M855", "caliber": "5.56x45mm"},
    {"id": "", "name": "", "full": "Nameless round"},
    {"id": "a3", "name": "m855", "full": ""},
    "junk"])"),
                    std::nullopt);
  auto by_key = data._ammo_by_key();
  std::vector<std::string> keys;
  for (const auto& [k, v] : *by_key) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"5.56x45mm m855", "a1", "a3", "m855", "nameless round"}));
  EXPECT_EQ(by_key->at("m855")["id"], "a3") << "a later row overwrites an earlier one";
  EXPECT_EQ(by_key->at("a1")["name"], "M855");
  // The view keeps all four rows as delivered, including the one that is no object. Only the
  // lookup skips it.
  EXPECT_EQ(data.ammo_data()->size(), 4u);

  data._hide_loaded(Json::parse(R"([
    {"name": "Workbench", "levels": [
      {"level": 1, "time": "1h", "items": [{"count": 2, "short": "Bolts", "id": "bolts", "fir": false}],
       "stations": [["Generator", 1]]},
      {"level": 2, "time": "2h", "items": [{"count": 1, "short": "Bolts", "id": "bolts", "fir": true},
                                          {"count": 1, "short": "?"}]}]},
    {"name": "Stash", "levels": [{"level": 2, "items": [{"count": 5, "id": "bolts"}]}]},
    {"name": "Broken"}])"),
                    std::nullopt);
  auto need = data._hideout_need();
  // The item without an id gets no entry, and the station without levels adds nothing, so bolts is
  // the only key.
  ASSERT_EQ(need->size(), 1u);
  const auto& rows = need->at("bolts");
  // One row for each level that asks for the item, in the order of the list: Workbench 1,
  // Workbench 2, Stash 2. Counts are kept apart and not summed.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].station, "Workbench");
  EXPECT_EQ(rows[0].level, 1);
  EXPECT_EQ(rows[0].count, 2);
  EXPECT_FALSE(rows[0].fir);
  EXPECT_TRUE(rows[1].fir);
  EXPECT_EQ(rows[2].station, "Stash");
  EXPECT_EQ(rows[2].count, 5);

  // Nothing delivered: the views come out empty (maps keep what they had).
  data._maps_loaded(Json::parse(R"([{"name":"Lab"}])"), std::nullopt);
  for (const auto& none : {std::optional<Json>(), std::optional<Json>(Json::object())}) {
    data._ammo_loaded(none, "failed");
    data._hide_loaded(none, "failed");
    data._boss_loaded(none, "failed");
    data._quest_loaded(none, "failed");
    data._maps_loaded(none, "failed");
    EXPECT_TRUE(data.ammo_data()->empty());
    EXPECT_TRUE(data._ammo_by_key()->empty());
    EXPECT_TRUE(data._hideout_need()->empty());
    // The type is checked as well because a JSON null or an empty object would also report itself
    // as empty.
    EXPECT_TRUE(data.boss_data()->is_array() && data.boss_data()->empty());
    EXPECT_TRUE(data.quest_data()->is_array() && data.quest_data()->empty());
    EXPECT_EQ(data.maps_data()->size(), 1u);
  }
}

}  // namespace
}  // namespace ryx
