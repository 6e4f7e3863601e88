/*
 * Checks how item details are fetched from a GraphQL endpoint, turned into records, and kept in a
 * store with a cache file. The request tests go through a fake HTTP client and record the retry
 * pauses instead of sleeping. The store tests use a manual clock and a list of waiting jobs. There
 * _fetch_dev adds a job, the test runs it, 90 ms of loop time hands the result over, and 3000 ms
 * more writes the file. Skipping or reordering these steps is how the tests produce late and
 * overtaken answers. The last test uses the store's default worker in place of the job list.
 */
#include "data/dev_details.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/background.h"
#include "core/clock.h"
#include "core/event_loop.h"
#include "core/test_dirs.h"
#include "net/fake_http_client.h"
#include "platform/os.h"

namespace ryx::veldran_data {
namespace {

using json = nlohmann::ordered_json;
using ms = std::chrono::milliseconds;
using net::FakeHttpClient;

constexpr const char* kUrl = "https://data.example.test/graphql";

// An unreadable file is recorded as a failure and gives an empty string, so the calling test goes
// on and fails at its own checks without touching a missing value.
std::string fixture_text() {
  auto text = os::read_file(std::filesystem::path(RYX_TEST_DATA_DIR) / "dev_details" / "items_answer.json");
  EXPECT_TRUE(text.ok());
  return text.ok() ? text.value() : std::string();
}

// Stands in for the network and for time. The pause callback only notes the requested length, so
// retries run at once and their schedule can be compared.
struct Transport {
  std::shared_ptr<FakeHttpClient> fake = std::make_shared<FakeHttpClient>();
  std::vector<ms> pauses;
  // The callback holds a pointer to this object, so the Transport must stay in place and outlive
  // anything built from the endpoint.
  DevEndpoint endpoint() {
    return DevEndpoint{fake, kUrl, [this](ms pause) { pauses.push_back(pause); }};
  }
};

TEST(DevPost, SendsTheQueryAsJsonWithTheHeadersAndTimeout) {
  Transport t;
  t.fake->push(FakeHttpClient::reply(200, R"({"data":{"items":[]}})"));
  auto data = _dev_post(t.endpoint(), "{ items { id } }", 7);
  ASSERT_TRUE(data.ok()) << data.error();
  // An ASSERT, because the next line reads the first request and must not run on an empty list.
  ASSERT_EQ(t.fake->request_count(), 1u);
  const net::HttpRequest req = t.fake->requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.url, kUrl);
  EXPECT_EQ(req.body, R"({"query":"{ items { id } }"})");
  ASSERT_EQ(req.headers.size(), 2u);
  EXPECT_EQ(req.headers[0].name, "Content-Type");
  EXPECT_EQ(req.headers[0].value, "application/json");
  EXPECT_EQ(req.headers[1].name, "User-Agent");
  EXPECT_EQ(req.headers[1].value, "RyxHelper");
  // The third argument of _dev_post is the timeout in whole seconds.
  EXPECT_EQ(req.total_timeout, std::chrono::seconds(7));
  EXPECT_TRUE(t.pauses.empty());
}

TEST(DevPost, ItemQueryCarriesTheNameAsAJsonStringAndTheFullSelection) {
  // The whole text is compared, so a field added to or removed from the query must be changed here
  // too.
  EXPECT_EQ(dev_item_query("Sugar Cube"),
            "{ items(name: \"Sugar Cube\") { id name iconLink low24hPrice high24hPrice "
            "historicalPrices { price } "
            "usedInTasks { name trader { name imageLink } } "
            "bartersFor { level trader { name } requiredItems { count item { shortName } } } "
            "craftsFor { level duration station { name } } "
            "properties { __typename "
            "... on ItemPropertiesArmor { class durability material { name } zones speedPenalty turnPenalty "
            "ergoPenalty bluntThroughput } "
            "... on ItemPropertiesHelmet { class durability material { name } headZones speedPenalty "
            "turnPenalty ergoPenalty blindnessProtection } "
            "... on ItemPropertiesChestRig { class durability material { name } zones capacity speedPenalty "
            "ergoPenalty } "
            "... on ItemPropertiesWeapon { caliber ergonomics recoilVertical recoilHorizontal fireRate "
            "effectiveDistance defaultAmmo { name } } "
            "... on ItemPropertiesMedKit { hitpoints useTime maxHealPerUse hpCostLightBleeding "
            "hpCostHeavyBleeding } "
            "... on ItemPropertiesStim { useTime cures } "
            "... on ItemPropertiesMagazine { capacity ergonomics } "
            "... on ItemPropertiesBackpack { capacity } "
            "... on ItemPropertiesContainer { capacity } "
            "} } }");

  // A name that could end the string or the query stays one string literal, and the body that
  // carries it is still one JSON object with one member.
  Transport t;
  t.fake->push(FakeHttpClient::reply(200, R"({"data":{}})"));
  // Holds a double quote, a backslash, closing brackets and a line break: the characters that
  // could end the string literal or the selection early.
  const std::string name = "6\" \\ }) { __schema\n";
  ASSERT_TRUE(dev_item_details(t.endpoint(), name).ok());
  const std::string query = dev_item_query(name);
  EXPECT_TRUE(query.starts_with(R"({ items(name: "6\" \\ }) { __schema\n") { id name )")) << query;
  // The name is escaped twice, once for the query and once more when the query becomes a JSON
  // string. Parsing the body removes only the outer layer, so the result must equal the query
  // exactly.
  const json body = json::parse(t.fake->requests()[0].body);
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(body["query"], query);
}

// One way a request can fail, with a piece of text that the reported error must contain.
struct FailureKind {
  const char* label;
  FakeHttpClient::Answer answer;
  std::string error_part;
};

// Covers a failed exchange, a bad status and an unusable body. The 503 answer carries a valid body
// on purpose, so only its status can make it fail.
std::vector<FailureKind> failure_kinds() {
  return {
      {"connection", FakeHttpClient::failure("connection refused"), "connection refused"},
      {"time-out", FakeHttpClient::failure(net::kErrTimedOut), "timed out"},
      {"error status", FakeHttpClient::reply(503, R"({"data":{"items":[]}})"), "HTTP 503"},
      {"not JSON", FakeHttpClient::reply(200, "<html>busy</html>"), "JSON"},
      {"JSON but not an object", FakeHttpClient::reply(200, "[1, 2]"), "not a JSON object"},
  };
}

TEST(DevPost, EveryFailureKindIsRetriedThreeTimesWithGrowingPauses) {
  for (const auto& kind : failure_kinds()) {
    SCOPED_TRACE(kind.label);
    Transport t;
    // route() gives this answer to each request for the address, while push() queues a single
    // answer.
    t.fake->route(kUrl, kind.answer);
    auto data = _dev_post(t.endpoint(), "{ q }");
    ASSERT_FALSE(data.ok());
    EXPECT_NE(data.error().find(kind.error_part), std::string::npos) << data.error();
    EXPECT_EQ(t.fake->request_count(), 3u);
    // The pause grows by 1500 ms per failed attempt: 1500 after the first and 3000 after the
    // second. None follows the third, since no further attempt is made.
    EXPECT_EQ(t.pauses, (std::vector<ms>{ms(1500), ms(3000)}));
  }
}

TEST(DevPost, FailsWithTheLastAttemptsErrorAndStopsAtTheFirstSuccess) {
  Transport t;
  t.fake->push(FakeHttpClient::failure("first"));
  t.fake->push(FakeHttpClient::failure("second"));
  t.fake->push(FakeHttpClient::failure("third"));
  // A success that must stay unused: the call gives up after three attempts and reports the third
  // error.
  t.fake->push(FakeHttpClient::reply(200, R"({"data":{"items":[]}})"));
  auto data = _dev_post(t.endpoint(), "{ q }");
  ASSERT_FALSE(data.ok());
  EXPECT_EQ(data.error(), "third");
  EXPECT_EQ(t.fake->request_count(), 3u);

  for (const auto& kind : failure_kinds()) {
    SCOPED_TRACE(kind.label);
    Transport r;
    r.fake->push(kind.answer);
    r.fake->push(FakeHttpClient::reply(200, R"({"data":{"items":[{"id":"a"}]}})"));
    auto ok = _dev_post(r.endpoint(), "{ q }");
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok.value(), json::parse(R"({"items":[{"id":"a"}]})"));
    EXPECT_EQ(r.fake->request_count(), 2u);
    // One failure followed by a success costs just the first pause.
    EXPECT_EQ(r.pauses, std::vector<ms>{ms(1500)});
  }

  Transport once;
  once.fake->route(kUrl, FakeHttpClient::failure("down"));
  // The last argument is the number of retries after the first attempt. With 0 there is one
  // request and no pause.
  EXPECT_FALSE(_dev_post(once.endpoint(), "{ q }", 10, 0).ok());
  EXPECT_EQ(once.fake->request_count(), 1u);
  EXPECT_TRUE(once.pauses.empty());
}

TEST(DevPost, MissingOrEmptyDataIsAnEmptyObjectAndErrorsAreIgnored) {
  for (const char* body : {R"({})", R"({"data":null})", R"({"data":{}})", R"({"data":[]})",
                           R"({"errors":[{"message":"Syntax Error"}]})"}) {
    SCOPED_TRACE(body);
    Transport t;
    t.fake->push(FakeHttpClient::reply(200, body));
    auto data = _dev_post(t.endpoint(), "{ q }");
    ASSERT_TRUE(data.ok()) << data.error();
    // Absent, null and array data all become an empty object, so callers can look up members
    // without checking the type first.
    EXPECT_EQ(data.value(), json::object());
    // An answer with only `errors` counts as a success and is not sent again.
    EXPECT_EQ(t.fake->request_count(), 1u);

    // The first call used up the queued answer, so the second needs its own.
    t.fake->push(FakeHttpClient::reply(200, body));
    auto items = dev_item_details(t.endpoint(), "Sugar");
    ASSERT_TRUE(items.ok());
    EXPECT_TRUE(items->empty());
  }
}

TEST(DevRecords, BuildsRecordsFromARealisticAnswer) {
  Transport t;
  t.fake->push(FakeHttpClient::reply(200, fixture_text()));
  // The name searched for does not filter the answer: the sugar pack in the fixture becomes a
  // record as well.
  auto found = dev_item_details(t.endpoint(), "Kestrel");
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_EQ(found->size(), 2u);

  // The whole record is compared, so an extra or missing member fails too. A quest without a
  // trader keeps both trader members as null, and `need` joins the required items into one line of
  // counts and names.
  const auto& carrier = *found->at("5c0e541586f7747fa54205c9");
  EXPECT_EQ(carrier, json::parse(R"({
    "id": "5c0e541586f7747fa54205c9",
    "name": "Kestrel-4 Plate Carrier",
    "iconLink": "https://assets.example.test/5c0e541586f7747fa54205c9-icon.webp",
    "low": 61200,
    "high": 74950,
    "history": [65000, 66750.5],
    "quests": [
      {"name": "Armored Escort", "trader": "Quartermaster", "traderImg": "https://assets.example.test/qm.webp"},
      {"name": "Loose Ends", "trader": null, "traderImg": null}
    ],
    "barters": [{"trader": "Quartermaster", "level": 3, "need": "2x Wires, 1x ?, 4x ?"}],
    "crafts": [
      {"station": "Workbench", "level": 2, "time": "3h 20m"},
      {"station": "Intelligence Center", "level": 1, "time": "0m"}
    ],
    "props": {
      "__typename": "ItemPropertiesArmor", "class": 4, "durability": 65, "material": {"name": "Titanium"},
      "zones": ["Chest", "Stomach"], "speedPenalty": -0.05, "turnPenalty": -0.03, "ergoPenalty": -4,
      "bluntThroughput": 0.22
    }
  })"));

  // Missing details keep their member with a fitting empty value: an object for props, an array
  // for history and null for a price.
  const auto& sugar = *found->at("59e3577886f774176a362503");
  EXPECT_EQ(sugar["props"], json::object());
  EXPECT_EQ(sugar["history"], json::array());
  EXPECT_TRUE(sugar["low"].is_null());
  EXPECT_EQ(sugar["name"], "Sugar Cube Pack");
}

TEST(DevRecords, ItemsWithoutATextIdAreSkipped) {
  // Four entries: no id, a numeric id, a plain string and one valid item. Only the last gives a
  // record; the others are passed over without failing the whole answer.
  const auto map = _dev_records(json::parse(R"({"items":[{"name":"no id"},{"id":7},"junk",{"id":"x1"}]})"));
  ASSERT_EQ(map.size(), 1u);
  // A missing name is stored as null, so the member can still be read.
  EXPECT_EQ((*map.at("x1"))["name"], nullptr);
  EXPECT_TRUE(_dev_records(json::parse(R"({"items":null})")).empty());
}

TEST(FmtDuration, NeverDropsAZeroPart) {
  // The two largest units are shown and the rest is cut off. 12000 s is 3 h (10800) plus 1200 s,
  // so "3h 20m"; 300000 s is 3 days (259200) plus 40800 s, so "3d 11h" with the last 20 minutes
  // dropped. The text for 1e300 is that of 1e15 seconds, so huge values are capped.
  const std::vector<std::pair<std::optional<double>, std::string>> cases = {
      {std::nullopt, "0m"}, {0, "0m"},        {59, "0m"},         {59.9, "0m"},
      {60, "1m"},           {3599, "59m"},    {3600, "1h 0m"},    {12000, "3h 20m"},
      {86399, "23h 59m"},   {86400, "1d 0h"}, {300000, "3d 11h"}, {1e300, "11574074074d 1h"},
  };
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(_fmt_duration(seconds), text) << (seconds ? std::to_string(*seconds) : "absent");
  }
  // For JSON input only a number counts: null and even the text "7200" read as no duration.
  EXPECT_EQ(_fmt_duration(json(nullptr)), "0m");
  EXPECT_EQ(_fmt_duration(json("7200")), "0m");
  EXPECT_EQ(_fmt_duration(json(7200)), "2h 0m");
}

// The engine side, with workers run by the test: each started fetch waits in `jobs` until the
// test runs it, so the order in which answers arrive is the test's to choose.
class DevDetailsTest : public ::testing::Test {
 protected:
  // Declared before the loop, which is built from it, so the clock is still there when the loop is
  // destroyed.
  ManualClock clock;
  EventLoop loop{clock};
  testing::TempDir dir;
  std::vector<std::function<void()>> jobs;
  std::vector<std::string> asked;
  // What the fake fetcher returns for a name. A name without an entry gives a failure, which is
  // how tests get a broken fetch.
  std::map<std::string, Result<DevDetailMap>> answers;
  int refreshes = 0;

  // Builds a store whose fetcher looks in `answers` and whose jobs wait in `jobs`. Construction
  // also reads the cache file, so calling this again on the same folder acts as a restart. The
  // callbacks point into the fixture, which outlives the stores that tests make from it.
  std::unique_ptr<DevDetails> make() {
    auto d = std::make_unique<DevDetails>(
        loop, dir.path(),
        [this](const std::string& name) {
          asked.push_back(name);
          auto it = answers.find(name);
          return it != answers.end() ? it->second : Result<DevDetailMap>::failure("no answer");
        },
        [this](std::function<void()> job) { jobs.push_back(std::move(job)); });
    d->set_on_results([this] { ++refreshes; });
    return d;
  }

  // Each record is stored under its id only. The additional `name:` keys come from the store, not
  // from the fetcher.
  static DevDetailMap records(std::initializer_list<std::pair<const char*, const char*>> id_names) {
    DevDetailMap m;
    for (const auto& [id, name] : id_names) {
      m[id] = std::make_shared<const DevRecord>(json{{"id", id}, {"name", name}, {"low", 1}});
    }
    return m;
  }

  std::filesystem::path cache() const { return dir.path() / "dev_detail_cache.json"; }
  void advance(int64_t ms_) { loop.advance(clock, ms_); }
};

TEST_F(DevDetailsTest, ShortQueriesStartNothing) {
  auto d = make();
  // The last entry is a single accented letter that takes two bytes in UTF-8. It must count as one
  // character, so length is not measured in bytes.
  for (const char* q : {"", "a", "\xC3\xA9"}) {
    d->_fetch_dev(q);
  }
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(d->dev_seq(), 0u);
  EXPECT_FALSE(d->dev_pending());
  EXPECT_EQ(loop.pending(), 0u);

  // The same letter plus `t` makes two characters, which is enough to start a fetch.
  d->_fetch_dev("\xC3\xA9t");
  EXPECT_EQ(jobs.size(), 1u);
}

TEST_F(DevDetailsTest, ResultsAreStoredByIdAndLowerCasedNameAndPublishedWhole) {
  // The second record has an empty name, so it can be found only by its id.
  answers.emplace("Kestrel", records({{"id-1", "Kestrel-4 Plate Carrier"}, {"id-2", ""}}));
  auto d = make();
  const auto before = d->details();
  d->_fetch_dev("Kestrel");
  EXPECT_TRUE(d->dev_pending());
  EXPECT_EQ(d->dev_seq(), 1u);

  advance(90);  // the worker has not run yet
  EXPECT_TRUE(d->dev_pending());
  EXPECT_EQ(refreshes, 0);
  ASSERT_EQ(jobs.size(), 1u);
  // The job finishes at t=90, just after a hand-over time has passed with nothing ready. The
  // result is therefore taken at t=180 and not at once.
  jobs[0]();
  advance(89);
  EXPECT_TRUE(d->dev_pending());
  advance(1);
  EXPECT_FALSE(d->dev_pending());
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(asked, std::vector<std::string>{"Kestrel"});

  const auto now = d->details();
  EXPECT_TRUE(before->empty());  // an earlier snapshot is never changed
  // Two ids plus one `name:` key; the empty name adds none.
  EXPECT_EQ(now->size(), 3u);
  // Both keys lead to the same shared record, not to two copies.
  EXPECT_EQ(d->find("id-1"), d->find("name:kestrel-4 plate carrier"));
  // With an empty id the lookup falls back to the name, whatever its case. When the id is known,
  // as in the next check, a name that does not match is ignored.
  EXPECT_EQ(d->find_item("", "KESTREL-4 Plate Carrier"), d->find("id-1"));
  EXPECT_EQ(d->find_item("id-2", "whatever"), d->find("id-2"));
  EXPECT_EQ(d->find_item("unknown", ""), nullptr);
  EXPECT_EQ(d->find("name:"), nullptr);
  EXPECT_TRUE(d->dev_save_pending());
}

TEST_F(DevDetailsTest, FailedOrEmptyResultsOnlyRefresh) {
  answers.emplace("Empty", DevDetailMap{});
  auto d = make();
  d->_fetch_dev("Empty");
  d->_fetch_dev("Broken");  // no answer: the fetcher fails
  // Both jobs are finished before the clock moves, so the first result is dropped for being
  // overtaken and not for being late.
  for (auto& job : jobs) job();
  advance(90);
  EXPECT_EQ(refreshes, 1);  // only the newer fetch hands over
  EXPECT_FALSE(d->dev_pending());
  EXPECT_TRUE(d->details()->empty());
  EXPECT_FALSE(d->dev_save_pending());

  d->_fetch_dev("Empty");
  jobs.back()();
  advance(90);
  EXPECT_EQ(refreshes, 2);
  EXPECT_FALSE(d->dev_save_pending());
  // Well past the 3000 ms save delay, so a write scheduled by mistake would have left a file by
  // now.
  advance(10'000);
  EXPECT_FALSE(std::filesystem::exists(cache()));
}

TEST_F(DevDetailsTest, AnOvertakenFetchNeverOverwritesTheNewerOne) {
  answers.emplace("old", records({{"id-1", "Old answer"}}));
  answers.emplace("new", records({{"id-1", "New answer"}}));
  auto d = make();

  // The newer answer arrives first and the older one after it.
  d->_fetch_dev("old");
  d->_fetch_dev("new");
  ASSERT_EQ(jobs.size(), 2u);
  // Index 1 is the newer fetch, because jobs are kept in the order they were started.
  jobs[1]();
  advance(90);
  EXPECT_FALSE(d->dev_pending());
  EXPECT_EQ((*d->find("id-1"))["name"], "New answer");
  // The overtaken job still runs to its end; what is tested is that its answer is not stored and
  // causes no refresh.
  jobs[0]();
  advance(1000);
  EXPECT_EQ((*d->find("id-1"))["name"], "New answer");
  EXPECT_EQ(d->find("name:old answer"), nullptr);
  EXPECT_EQ(refreshes, 1);

  // The older answer is ready first, but a newer fetch started before it was handed over: it is
  // dropped and leaves the pending mark to the newer one.
  d->_fetch_dev("old");
  jobs[2]();
  d->_fetch_dev("new");
  advance(90);
  EXPECT_TRUE(d->dev_pending());
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ((*d->find("id-1"))["name"], "New answer");
  jobs[3]();
  advance(90);
  EXPECT_FALSE(d->dev_pending());
  EXPECT_EQ(refreshes, 2);
  // The number counts started fetches, including the two whose results were dropped.
  EXPECT_EQ(d->dev_seq(), 4u);
}

TEST_F(DevDetailsTest, ResultsWithinThreeSecondsCauseOneWrite) {
  answers.emplace("first", records({{"id-1", "First"}}));
  answers.emplace("second", records({{"id-2", "Second"}}));
  auto d = make();
  d->_fetch_dev("first");
  jobs.back()();
  advance(90);  // t=90: the save is due at 3090
  advance(1000);
  // This result is handed over at t=1180. It does not push back the write already due at 3090, so
  // steady searching cannot delay saving forever.
  d->_fetch_dev("second");
  jobs.back()();
  advance(90);
  EXPECT_TRUE(d->dev_save_pending());

  // The clock stands at 1180, so this moves it by 3090 - 1180 - 1 = 1909 ms to 3089, one short of
  // the due time.
  advance(3090 - clock.now_ms() - 1);
  EXPECT_FALSE(std::filesystem::exists(cache()));
  advance(1);
  EXPECT_FALSE(d->dev_save_pending());
  ASSERT_TRUE(std::filesystem::exists(cache()));
  const json written = json::parse(testing::read_text(cache()));
  // The file has the same keys as the store, so a named record appears twice: under its id and
  // under its lower-cased name.
  EXPECT_EQ(written, json::parse(R"({
    "id-1": {"id": "id-1", "name": "First", "low": 1},
    "id-2": {"id": "id-2", "name": "Second", "low": 1},
    "name:first": {"id": "id-1", "name": "First", "low": 1},
    "name:second": {"id": "id-2", "name": "Second", "low": 1}
  })"));

  // No second write follows the one that covered both results.
  std::filesystem::remove(cache());
  advance(10'000);
  EXPECT_FALSE(std::filesystem::exists(cache()));

  // A later result schedules a fresh write, and a new store reads everything back.
  answers.insert_or_assign("first", records({{"id-3", "Third"}}));
  // insert_or_assign was needed above, since emplace would have kept the earlier answer for
  // "first".
  d->_fetch_dev("first");
  jobs.back()();
  advance(90 + 3000);
  auto reread = make();
  // Three records with two keys each. The new result was added to the earlier ones and did not
  // replace them, and the file removed above is written again in full.
  EXPECT_EQ(reread->details()->size(), 6u);
  EXPECT_EQ((*reread->find("name:third"))["id"], "id-3");
}

TEST_F(DevDetailsTest, TheCacheFolderIsCreatedWhenMissing) {
  answers.emplace("first", records({{"id-1", "First"}}));
  const auto folder = dir.path() / "RyxHelper";
  // Built by hand because make() uses the existing temporary folder, while this path has not been
  // created by the test.
  DevDetails d(
      loop, folder, [this](const std::string& n) { return answers.at(n); },
      [this](std::function<void()> job) { jobs.push_back(std::move(job)); });
  d._fetch_dev("first");
  jobs.back()();
  advance(90 + 3000);
  EXPECT_TRUE(std::filesystem::exists(folder / "dev_detail_cache.json"));
}

TEST_F(DevDetailsTest, ACorruptOrForeignCacheFileGivesAnEmptyCache) {
  // A file cut off in the middle, an empty one, and two valid JSON texts that are not objects.
  // None of them may stop the store from being constructed.
  for (const char* text : {"{\"id-1\": {\"id\": \"id-1\", \"na", "", "[{\"id\":\"id-1\"}]", "null"}) {
    SCOPED_TRACE(text);
    testing::write_text(cache(), text);
    EXPECT_TRUE(make()->details()->empty());
  }
  // Here the file itself is an object, so entries are judged one by one: the string and the array
  // are dropped and the proper record stays.
  testing::write_text(cache(), R"({"id-1": {"id": "id-1", "name": "Kept"}, "id-2": "junk", "id-3": [1]})");
  auto d = make();
  EXPECT_EQ(d->details()->size(), 1u);
  EXPECT_EQ((*d->find("id-1"))["name"], "Kept");

  std::filesystem::remove(cache());
  // Loading again with the file gone empties the store, so records held in memory do not survive a
  // reload.
  d->_load_dev_cache();
  EXPECT_TRUE(d->details()->empty());
}

TEST_F(DevDetailsTest, TheDefaultWorkerFetchesOverTheTransport) {
  Transport t;
  t.fake->push(FakeHttpClient::reply(200, fixture_text()));
  // Taken before the fetch starts, so that a return to this count means the background job has
  // ended.
  const int before = loop.bg_jobs_running();
  // No job runner is passed, so the store uses its default one. The Transport is declared earlier
  // and so outlives the store, whose fetcher calls into it.
  DevDetails d(loop, dir.path(), make_dev_fetcher(t.endpoint()));
  d.set_on_results([this] { ++refreshes; });
  d._fetch_dev("Kestrel");
  while (loop.bg_jobs_running() != before) std::this_thread::yield();
  // The wait above only covers the fetch; the result is still handed over by the loop, which runs
  // on the manual clock.
  advance(90);
  EXPECT_EQ(refreshes, 1);
  EXPECT_FALSE(d.dev_pending());
  EXPECT_NE(d.find("name:kestrel-4 plate carrier"), nullptr);
  EXPECT_NE(d.find("59e3577886f774176a362503"), nullptr);
  EXPECT_EQ(json::parse(t.fake->requests()[0].body)["query"], dev_item_query("Kestrel"));
}

}  // namespace
}  // namespace ryx::veldran_data
