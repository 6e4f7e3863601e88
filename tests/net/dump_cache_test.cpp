/*
 * Tests the dump cache from request to stored file, and the JSON readers beneath it. A fetch uses
 * a young enough, usable file in the cache folder, otherwise asks the service, unwraps the
 * answer's "data", checks its shape and stores it; when that fails, an older usable copy answers
 * instead. The fixture points APPDATA at a temporary folder, and tests pass in the current time,
 * so file age is exact. Request counts tell which source answered. The DumpJson tests call the
 * parsers directly, without files or client.
 */
#include "data/dump_cache.h"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>

#include "core/config.h"
#include "net/fake_http_client.h"
#include "platform/os.h"
#include "platform/test_support.h"

namespace fs = std::filesystem;
using ryx::net::FakeHttpClient;
using namespace ryx::veldran_data;

namespace {

// Has no trailing slash. The first test adds one to show that both spellings lead to the same
// address.
constexpr const char* kBase = "https://dumps.test/api";

// Numbers compared here are exact in the stock writer; the precision cases read values directly.
std::string to_text(const rapidjson::Value& v) {
  // The writer adds no spaces and keeps members in their stored order, so results can be compared
  // with literal text.
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  v.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// nested(3) is "[[[]]]": the depth counts the arrays, and the innermost one is empty.
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// `appdata` and `dir` are built from `tmp`, so `tmp` must stay declared first. Destruction runs
// the other way round, so the environment override goes before the folder it points to.
class DumpCacheTest : public ::testing::Test {
 protected:
  ryx::test::TempDir tmp;
  ryx::test::ScopedEnv appdata{"APPDATA", ryx::os::path_to_utf8(tmp.path())};
  FakeHttpClient client;
  // The path is only computed here. Tests that write a cache file before any fetch rely on the
  // file writer to create the folders.
  fs::path dir = tmp.path() / "RyxHelper" / "vdev";
  // A fixed moment; cache files are dated relative to it.
  fs::file_time_type t0 = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);

  std::string url(const char* mode, const char* name) { return std::string(kBase) + "/" + mode + "/" + name; }

  void write_cache(const char* file, const std::string& text, fs::file_time_type mtime) {
    // The date is set after the write, since writing gives the file the present time. A failed
    // ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(ryx::os::replace_file_atomically(dir / file, text).ok());
    fs::last_write_time(dir / file, mtime);
  }
  std::string cache_text(const char* file) {
    auto r = ryx::os::read_file(dir / file);
    // The marker makes an absent file show up as an ordinary text mismatch in the comparison.
    return r ? r.value() : "<missing>";
  }
  ryx::Result<DumpPayload> fetch_at(fs::file_time_type now, const char* mode, const char* name) {
    return _fetch_dump_at(now, client, kBase, mode, name);
  }
};

TEST_F(DumpCacheTest, SuccessfulFetchSendsOneGetAndStoresOnlyThePayload) {
  // "n" needs 17 digits to survive as the same double and "big" is the largest unsigned 64-bit
  // value, so a reader or writer that loses precision shows at once. "extra" lies outside "data"
  // and must not reach the payload.
  client.route(
      url("regular", "tasks"),
      FakeHttpClient::reply(
          200,
          R"({"data":{"tasks":{"t1":{"n":0.30000000000000004,"big":18446744073709551615}}},"extra":1})"));
  auto r = _fetch_dump(client, std::string(kBase) + "/", "regular", "tasks");
  ASSERT_TRUE(r.ok()) << r.error();
  // The first star opens the Result, the second reaches the JSON document that the payload points
  // to.
  ASSERT_TRUE((**r).IsObject());
  EXPECT_FALSE((**r).HasMember("data"));
  EXPECT_EQ((**r)["tasks"]["t1"]["n"].GetDouble(), 0.30000000000000004);
  EXPECT_EQ((**r)["tasks"]["t1"]["big"].GetUint64(), UINT64_MAX);

  auto sent = client.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].url, "https://dumps.test/api/regular/tasks");
  ASSERT_EQ(sent[0].headers.size(), 1u);
  EXPECT_EQ(sent[0].headers[0].name, "User-Agent");
  EXPECT_EQ(sent[0].headers[0].value, "RyxHelper");
  EXPECT_TRUE(sent[0].body.empty());
  EXPECT_EQ(sent[0].total_timeout, std::chrono::seconds(60));

  // The file's top level is the payload, never the service's envelope.
  EXPECT_EQ(cache_text("regular_tasks.json"),
            R"({"tasks":{"t1":{"n":0.30000000000000004,"big":18446744073709551615}}})");

  // Within the day the stored copy answers without the service.
  auto again = _fetch_dump(client, kBase, "regular", "tasks");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((**again)["tasks"]["t1"]["n"].GetDouble(), 0.30000000000000004);
  EXPECT_EQ(client.request_count(), 1u);
}

TEST_F(DumpCacheTest, FreshnessIsStrictlyYoungerThanOneDay) {
  struct Case {
    const char* name;
    std::chrono::seconds age;
    // Also selects the expected content: "new" comes from the service, "old" from the file.
    bool asks_service;
  } cases[] = {
      {"just written", std::chrono::seconds(0), false},
      {"one second short of a day", DUMP_TTL - std::chrono::seconds(1), false},
      {"exactly a day", DUMP_TTL, true},
      {"a week", std::chrono::hours(24 * 7), true},
  };
  client.route(url("regular", "items"), FakeHttpClient::reply(200, R"({"data":{"items":{"new":{}}}})"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, because a case that asks the service leaves the new payload in
    // the file.
    write_cache("regular_items.json", R"({"items":{"old":{}}})", t0);
    std::size_t before = client.request_count();
    // The file stays dated t0 and the clock moves instead, so the age is exactly c.age.
    auto r = fetch_at(t0 + c.age, "regular", "items");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(client.request_count() - before, c.asks_service ? 1u : 0u);
    EXPECT_TRUE((**r)["items"].HasMember(c.asks_service ? "new" : "old"));
    EXPECT_EQ(cache_text("regular_items.json"),
              c.asks_service ? R"({"items":{"new":{}}})" : R"({"items":{"old":{}}})");
  }
}

TEST_F(DumpCacheTest, ModesAreSeparateFiles) {
  client.route(url("pve", "traders"), FakeHttpClient::reply(200, R"({"data":{"p":1}})"));
  client.route(url("regular", "traders"), FakeHttpClient::reply(200, R"({"data":{"r":1}})"));
  // The stored value is 0 while the service would send 1, so the value alone tells which of the
  // two answered.
  write_cache("regular_traders.json", R"({"r":0})", t0);

  // The other mode's fresh file must not answer this call, nor be overwritten by its result.
  auto pve = fetch_at(t0, "pve", "traders");
  ASSERT_TRUE(pve.ok()) << pve.error();
  EXPECT_EQ(to_text(**pve), R"({"p":1})");
  ASSERT_EQ(client.request_count(), 1u);
  EXPECT_EQ(client.requests()[0].url, url("pve", "traders"));
  EXPECT_EQ(cache_text("pve_traders.json"), R"({"p":1})");
  EXPECT_EQ(cache_text("regular_traders.json"), R"({"r":0})");

  auto regular = fetch_at(t0, "regular", "traders");
  ASSERT_TRUE(regular.ok());
  EXPECT_EQ(to_text(**regular), R"({"r":0})");
  EXPECT_EQ(client.request_count(), 1u);
}

// Every way a request can fail: a stale copy answers for it, and without a usable copy the
// call fails with the request's own error.
TEST_F(DumpCacheTest, FailedRequestFallsBackToAnyStoredCopy) {
  // Each answer is played three times: with a stale copy, with no copy and with a damaged copy.
  // The 503 row carries a well-formed body, to show that the status alone makes it a failure.
  struct Case {
    const char* name;
    FakeHttpClient::Answer answer;
    const char* error;  // how the failure without a usable copy begins
  } cases[] = {
      {"no connection", FakeHttpClient::failure("could not connect"), "could not connect"},
      {"time-out", FakeHttpClient::failure(ryx::net::kErrTimedOut), "timed out"},
      {"error status", FakeHttpClient::reply(503, R"({"data":{"x":1}})"), "HTTP 503 Service Unavailable"},
      {"forbidden", FakeHttpClient::reply(403, "no"), "HTTP 403 Forbidden"},
      {"not JSON", FakeHttpClient::reply(200, "<html>busy</html>"), "invalid JSON: "},
      {"truncated", FakeHttpClient::reply(200, R"({"data":{"items":{"a":)"), "invalid JSON: "},
      {"trailing garbage", FakeHttpClient::reply(200, R"({"data":{}} x)"), "invalid JSON: "},
      {"invalid UTF-8", FakeHttpClient::reply(200, "{\"data\":{\"a\":\"\xff\xfe\"}}"), "invalid JSON: "},
      {"top level array", FakeHttpClient::reply(200, R"([{"data":{}}])"), "dump answer is not a JSON object"},
      {"top level string", FakeHttpClient::reply(200, R"("data")"), "dump answer is not a JSON object"},
      {"no data member", FakeHttpClient::reply(200, R"({"errors":[{"message":"down"}]})"),
       "dump answer has no data"},
      {"null data", FakeHttpClient::reply(200, R"({"data":null})"), "dump answer has no data"},
      {"nested too deeply", FakeHttpClient::reply(200, R"({"data":)" + nested(5000) + "}"),
       "JSON nested too deeply"},
      {"empty body", FakeHttpClient::reply(200, ""), "invalid JSON: "},
  };
  // Seven days is well past the limit, so the copy cannot be served before the request has been
  // tried.
  const auto week_ago = t0 - std::chrono::hours(24 * 7);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_cache("regular_hideout.json", R"({"s":"old"})", week_ago);
    client.push(c.answer);
    auto stale = fetch_at(t0, "regular", "hideout");
    ASSERT_TRUE(stale.ok()) << stale.error();
    EXPECT_EQ(to_text(**stale), R"({"s":"old"})");
    // The fallback leaves the file as it was; nothing from the failed answer is written.
    EXPECT_EQ(cache_text("regular_hideout.json"), R"({"s":"old"})");

    // No copy, then an unreadable copy: the request's error either way, never the read's.
    for (bool corrupt_copy : {false, true}) {
      // The removal serves both rounds: the first needs no file at all, the second puts a
      // truncated one in its place.
      fs::remove(dir / "regular_hideout.json");
      if (corrupt_copy) write_cache("regular_hideout.json", R"({"s":)", week_ago);
      std::size_t before = client.request_count();
      client.push(c.answer);
      auto failed = fetch_at(t0, "regular", "hideout");
      ASSERT_FALSE(failed.ok());
      EXPECT_EQ(client.request_count() - before, 1u) << "one request, no retry";
      // rfind with position 0 can match only at the start, so this is a prefix test. It is needed
      // because "invalid JSON: " is followed by a detail that the table does not spell out.
      EXPECT_EQ(failed.error().rfind(c.error, 0), 0u) << failed.error();
    }
  }
}

// The last text is valid JSON that is one level too deep, so the depth limit holds for stored
// copies as well as for answers.
TEST_F(DumpCacheTest, UnusableFreshCopyIsTreatedAsAbsent) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"truncated", R"({"items":{)"},
      {"not JSON", "garbage"},
      {"empty", ""},
      {"nested too deeply", nested(kMaxDumpDepth + 1)},
  };
  client.route(url("pve", "items"), FakeHttpClient::reply(200, R"({"data":{"items":{}}})"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Dated t0 and read at t0, the file has age zero, so only its content can cause the request.
    write_cache("pve_items.json", c.text, t0);
    std::size_t before = client.request_count();
    auto r = fetch_at(t0, "pve", "items");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(client.request_count() - before, 1u);
    EXPECT_EQ(cache_text("pve_items.json"), R"({"items":{}})");
  }
}

TEST_F(DumpCacheTest, UnwritableCacheFolderStillReturnsPayloads) {
  // APPDATA names a file, so the cache folder can never be created.
  ASSERT_TRUE(ryx::os::replace_file_atomically(tmp.path() / "file", "x").ok());
  ryx::test::ScopedEnv blocked("APPDATA", ryx::os::path_to_utf8(tmp.path() / "file"));
  client.route(url("regular", "maps"), FakeHttpClient::reply(200, R"({"data":{"maps":{}}})"));
  // Two rounds are needed: the first shows that the failed store does not fail the fetch, the
  // second that nothing was kept, so the service is asked again.
  for (int i = 0; i < 2; ++i) {
    auto r = _fetch_dump(client, kBase, "regular", "maps");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE((**r).HasMember("maps"));
  }
  EXPECT_EQ(client.request_count(), 2u);
}

TEST_F(DumpCacheTest, CacheFolderFollowsTheConfigurationFolder) {
  fs::path d = _cache_dir();
  EXPECT_EQ(d, dir);
  EXPECT_TRUE(fs::is_directory(d));
  EXPECT_EQ(_cache_path("pve", "tasks"), dir / "pve_tasks.json");

  // Without APPDATA the configuration's own per-user fallback decides, and the folder is made.
  ryx::test::ScopedEnv no_appdata("APPDATA", std::string());
  ryx::test::ScopedEnv home(ryx::test::home_variable(), ryx::os::path_to_utf8(tmp.path() / "home"));
  ryx::test::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  fs::path fallback = _cache_dir();
  EXPECT_EQ(fallback, ryx::config::ConfigPaths::from_environment().config_dir / "vdev");
  EXPECT_EQ(fallback.parent_path().filename(), "RyxHelper");
  EXPECT_TRUE(fs::is_directory(fallback));
  // Another prefix test: the fallback must lie under the temporary home and not in the real user's
  // folder.
  EXPECT_EQ(fallback.string().rfind((tmp.path() / "home").string(), 0), 0u);
}

TEST(DumpJson, NestingLimitAndPrecision) {
  EXPECT_TRUE(_parse_dump_json(nested(kMaxDumpDepth)).ok());
  auto deep = _parse_dump_json(nested(kMaxDumpDepth + 1));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "JSON nested too deeply");
  std::string objects;
  // Builds one object more than the limit allows around the number 1, to show that objects count
  // towards the depth just as arrays do.
  for (int i = 0; i < kMaxDumpDepth + 1; ++i) objects += R"({"a":)";
  objects += "1" + std::string(static_cast<std::size_t>(kMaxDumpDepth + 1), '}');
  EXPECT_FALSE(_parse_dump_json(objects).ok());

  auto num = _parse_dump_json("[0.1234567890123456789, 1.7976931348623157e308, -9223372036854775808]");
  ASSERT_TRUE(num.ok()) << num.error();
  EXPECT_EQ((**num)[0].GetDouble(), 0.1234567890123456789);
  EXPECT_EQ((**num)[1].GetDouble(), 1.7976931348623157e308);
  // INT64_MIN has to stay an integer; its magnitude alone does not fit the signed type, so the
  // sign must be taken into account.
  EXPECT_EQ((**num)[2].GetInt64(), INT64_MIN);
}

// The stored copy must read back the very numbers the service sent, doubles staying doubles.
TEST_F(DumpCacheTest, StoredCopyKeepsNumbersExactly) {
  client.route(
      url("regular", "crafts"),
      FakeHttpClient::reply(200, R"({"data":[0.30000000000000004,2.0,1e300,5e-324,-0.0,7,-7,1.5e-7]})"));
  ASSERT_TRUE(fetch_at(t0, "regular", "crafts").ok());
  // The text may differ from what was sent as long as the value does not: 1e300 becomes 1e+300 and
  // 1.5e-7 becomes 1.5e-07. 2.0 must keep its ".0", or it would read back as an integer.
  EXPECT_EQ(cache_text("regular_crafts.json"), "[0.30000000000000004,2.0,1e+300,5e-324,-0.0,7,-7,1.5e-07]");
  // Reads at the same t0 as the fetch that stored the file, so that copy must count as fresh.
  // Several tests below rely on this too.
  auto cached = fetch_at(t0, "regular", "crafts");
  ASSERT_TRUE(cached.ok());
  EXPECT_EQ(client.request_count(), 1u);
  const auto& a = **cached;
  EXPECT_EQ(a[0].GetDouble(), 0.30000000000000004);
  EXPECT_TRUE(a[1].IsDouble());
  EXPECT_EQ(a[2].GetDouble(), 1e300);
  EXPECT_EQ(a[3].GetDouble(), 5e-324);
  // -0.0 compares equal to 0.0, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(a[4].GetDouble()));
  EXPECT_TRUE(a[5].IsInt());
}

}  // namespace

namespace {

// Every number form the grammar allows reads as its nearest double, whatever its exponent: the
// cases that the stock full-precision conversion turned into garbage or refused are here.
TEST(DumpJson, NumbersReadAsTheirNearestDouble) {
  // Values too small for a double round instead of failing: -2.4e-324 is less than half the
  // smallest double, about 4.9e-324, and becomes -0.0. A long run of zeros is weighed against the
  // exponent: a 1 in the 29th decimal place with e330 is 1e301. Integers beyond 64 bits turn into
  // doubles.
  struct Case {
    const char* text;
    double value;
    bool negative_zero;
  } cases[] = {
      {"0e100", 0.0, false},
      {"0E+400", 0.0, false},
      {"-0E+400", -0.0, true},
      {"0.0e-999", 0.0, false},
      {"-0.000e99999999999999999999", -0.0, true},
      {"1e-400", 0.0, false},
      {"-2.4e-324", -0.0, true},
      {"4.9e-324", 4.9e-324, false},
      {"0.00000000000000000000000000001e330", 1e301, false},
      {"1.7976931348623157e308", 1.7976931348623157e308, false},
      {"123456789012345678901234567890", 1.2345678901234568e29, false},
      {"-9223372036854775809", -9223372036854775808.0, false},
      {"1.5", 1.5, false},
      {"-0.0", -0.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = _parse_dump_json(std::string("[") + c.text + "]");
    ASSERT_TRUE(doc.ok()) << doc.error();
    const auto& v = (**doc)[0];
    ASSERT_TRUE(v.IsDouble());
    EXPECT_EQ(v.GetDouble(), c.value);
    // A negative value sets the sign bit by itself; the flag is there for -0.0, which is not below
    // zero.
    EXPECT_EQ(std::signbit(v.GetDouble()), c.negative_zero || c.value < 0);
  }
  // Integers keep their integer types as wide as they need; -0 is the integer 0.
  auto ints =
      _parse_dump_json("[0, -0, 4294967295, 4294967296, -2147483648, -2147483649, 18446744073709551615]");
  ASSERT_TRUE(ints.ok()) << ints.error();
  const auto& a = **ints;
  EXPECT_TRUE(a[0].IsUint() && a[1].IsInt() && a[1].GetInt() == 0);
  EXPECT_TRUE(a[2].IsUint() && a[2].GetUint() == 4294967295u);
  // 4294967296 is 2 to the 32nd, the first value too wide for 32 unsigned bits, and -2147483649 is
  // one below the signed 32-bit minimum.
  EXPECT_TRUE(!a[3].IsUint() && a[3].IsUint64() && a[3].GetUint64() == 4294967296u);
  EXPECT_TRUE(a[4].IsInt() && a[4].GetInt() == INT32_MIN);
  EXPECT_TRUE(!a[5].IsInt() && a[5].GetInt64() == -2147483649LL);
  EXPECT_EQ(a[6].GetUint64(), UINT64_MAX);

  // Overflow is refused, unlike underflow: 1.8e308 is just above the largest double, about
  // 1.7977e308. The remaining texts break the JSON number grammar, such as a leading zero or a
  // point without digits on both sides.
  for (const char* refused :
       {"1e400", "-1e400", "1.8e308", "01", "1.", ".5", "1e", "-", "+1", "0x10", "1e+-2"}) {
    SCOPED_TRACE(refused);
    auto bad = _parse_dump_json(std::string("[") + refused + "]");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().rfind("invalid JSON: ", 0), 0u) << bad.error();
  }
}

// An escaped surrogate without its other half becomes U+FFFD, however it appears; a real pair
// stays the character it encodes. The stored copy is then valid UTF-8 and serves the next start.
TEST_F(DumpCacheTest, LoneSurrogatesBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* escaped;
    std::string text;
  } cases[] = {
      {R"(\uDFAA)", fffd},
      {R"(\uD800x)", fffd + "x"},
      {R"(\uD800)", fffd},
      {R"(\uD800\uD800\uDC00)", fffd + "\xF0\x90\x80\x80"},
      {R"(\uDC00\uD800)", fffd + fffd},
      {R"(a\uD83D\uDE00b)",
       "a\xF0\x9F\x98\x80"
       "b"},
      {R"(\uD800\n)", fffd + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escaped);
    // Without this the previous case's copy would still be fresh and the queued answer would not
    // be used.
    fs::remove(dir / "regular_items.json");
    client.push(FakeHttpClient::reply(
        200, std::string(R"({"data":{"items":{"k":{"wikiLink":")") + c.escaped + R"("}}}})"));
    auto fetched = fetch_at(t0, "regular", "items");
    ASSERT_TRUE(fetched.ok()) << fetched.error();
    const auto& name = (**fetched)["items"]["k"]["wikiLink"];
    EXPECT_EQ(std::string(name.GetString(), name.GetStringLength()), c.text);

    std::size_t before = client.request_count();
    // No answer is queued for this call, so the text has to come from the file just written.
    auto cached = fetch_at(t0, "regular", "items");
    ASSERT_TRUE(cached.ok()) << cached.error();
    EXPECT_EQ(client.request_count(), before) << "the stored copy must read back";
    const auto& again = (**cached)["items"]["k"]["wikiLink"];
    EXPECT_EQ(std::string(again.GetString(), again.GetStringLength()), c.text);
  }
  // Raw bytes that are not UTF-8 (an encoded surrogate among them) are still refused.
  for (const char* raw : {"\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "\xE2\x82"}) {
    // In order: an encoded surrogate, an overlong form of "/", a code point above U+10FFFF and a
    // three-byte sequence cut short.
    EXPECT_FALSE(_parse_dump_json(std::string("[\"") + raw + "\"]").ok());
  }
}

// The model's items keep the members it reads; the others are stepped over, needing only their
// brackets to pair and their strings to end. Everything off the records' path is read as usual.
TEST(DumpJson, ModelParseStepsOverUnreadMembers) {
  // Three levels above the unread member: the root, the table and the record.
  const std::string deepest = nested(kMaxDumpDepth - 3);
  // Together with the three outer levels this makes kMaxDumpDepth + 1, one too many, while
  // `deepest` makes exactly kMaxDumpDepth.
  const std::string too_deep = nested(kMaxDumpDepth - 2);
  // Whether a member is read decides how strictly its content is checked. An unread 1e999 or the
  // bytes C0 AF in an unread string pass, yet those bytes in wikiLink are refused. Unread numbers
  // and literals must still be well formed, so 01 and nul fail. Skipping applies only to records
  // in the items table and to the offers within them: the same "name" key elsewhere is kept.
  struct Case {
    const char* name;
    std::string text;
    const char* model;  // the payload as text, or nullptr when refused
  } cases[] = {
      {"unread members around read ones",
       R"({"items":{"a":{"id":"a","description":"x","wikiLink":"w","historicalPrices":[{"p":1}],"types":["t"],"name":"n"}}})",
       R"({"items":{"a":{"wikiLink":"w","types":["t"]}}})"},
      {"only unread members", R"({"items":{"a":{"name":"n","basePrice":5},"b":{}}})",
       R"({"items":{"a":{},"b":{}}})"},
      {"strings with brackets, escapes and bytes that are not UTF-8",
       "{\"items\":{\"a\":{\"description\":\"]}\\\"{[\\\\\",\"x\":[\"\\\"]\",{\"y\":\"\xC0\xAF}\"}],"
       "\"iconLink\":\"i\"}}}",
       R"({"items":{"a":{"iconLink":"i"}}})"},
      {"read members whole, at any depth",
       R"({"items":{"a":{"properties":{"name":"kept","deep":[{"description":1}]}}}})",
       R"({"items":{"a":{"properties":{"name":"kept","deep":[{"description":1}]}}}})"},
      {"other tables and records that are not objects",
       R"({"armorMaterials":{"m":{"name":"Steel"}},"items":{"a":[{"name":1}],"b":"s"},"name":0})",
       R"({"armorMaterials":{"m":{"name":"Steel"}},"items":{"a":[{"name":1}],"b":"s"},"name":0})"},
      {"offers keep what is read of them",
       R"({"items":{"a":{"sellToTrader":[{"vendor":{"name":"V"},"trader":"t1","currency":"RUB","priceRUB":5},[1],"x"],)"
       R"("buyFromTrader":[{"trader":"t","buyLimit":0}],"types":[]}}})",
       R"({"items":{"a":{"sellToTrader":[{"trader":"t1","priceRUB":5},[1],"x"],"buyFromTrader":[{}],"types":[]}}})"},
      {"offers that are not a list", R"({"items":{"a":{"sellToTrader":{"vendor":{"name":"V"}}}}})",
       R"({"items":{"a":{"sellToTrader":{"vendor":{"name":"V"}}}}})"},
      {"an items table that is a list", R"({"items":[{"name":1}]})", R"({"items":[{"name":1}]})"},
      {"unread containers inside the depth bound", R"({"items":{"a":{"name":)" + deepest + "}}}",
       R"({"items":{"a":{}}})"},
      {"mismatched brackets", R"({"items":{"a":{"name":[1,2}}}})", nullptr},
      {"an unread string that never ends", R"({"items":{"a":{"name":"abc}}})", nullptr},
      {"an unread string ending in a backslash", R"({"items":{"a":{"name":"abc\)", nullptr},
      {"an unread container that never ends", R"({"items":{"a":{"name":[[1]})", nullptr},
      {"an unread value missing", R"({"items":{"a":{"name":}}})", nullptr},
      {"unread numbers and literals, out of range or not",
       R"({"items":{"a":{"a":1e999,"b":-0.5E-3,"c":true,"d":null,"e":false}}})", R"({"items":{"a":{}}})"},
      {"an unread number that is not one", R"({"items":{"a":{"name":01}}})", nullptr},
      {"an unread literal that is not one", R"({"items":{"a":{"name":nul}}})", nullptr},
      {"unread containers past the depth bound", R"({"items":{"a":{"name":)" + too_deep + "}}}", nullptr},
      {"a missing comma after an unread member", R"({"items":{"a":{"name":1 "wikiLink":"w"}}})", nullptr},
      {"a trailing comma after an unread member", R"({"items":{"a":{"name":1,}}})", nullptr},
      {"bytes that are not UTF-8 in a read member", "{\"items\":{\"a\":{\"wikiLink\":\"\xC0\xAF\"}}}",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = _parse_model_dump("items", c.text);
    // A refused text has no payload to compare, so the case ends here.
    if (c.model == nullptr) {
      EXPECT_FALSE(model.ok());
      continue;
    }
    ASSERT_TRUE(model.ok()) << model.error();
    EXPECT_EQ(to_text(**model), c.model);
  }
  // The table checks only that this text is refused; here the reason is checked as well, so that
  // skipped brackets report the same error as the full parse.
  EXPECT_EQ(_parse_model_dump("items", R"({"items":{"a":{"name":)" + too_deep + "}}}").error(),
            "JSON nested too deeply");
  // Long unread values, their strings and escapes shifted across every position of the reader's
  // blocks, end where the whole parse says they end.
  for (std::size_t shift = 0; shift < 140; ++shift) {
    SCOPED_TRACE(shift);
    // The run of letters moves the escaped quote and the brackets inside strings along by one byte
    // per round. The last string holds an even number of backslashes, so the quote after them
    // closes it: shift 10 gives 3 + 3 = 6, read as three escaped backslashes.
    const std::string unread = R"([")" + std::string(shift, 'a') + R"(\"]}{[",{"b":[1,"\\",{"c":"]"}]},")" +
                               std::string(shift % 7, '\\') + std::string(shift % 7, '\\') + R"("])";
    const std::string text = R"({"items":{"a":{"name":)" + unread + R"(,"iconLink":"i"}}})";
    // Confirms with the full parser that the built text is valid, so a failure below points to the
    // skipping.
    ASSERT_TRUE(_parse_dump_json(text).ok());
    auto model = _parse_model_dump("items", text);
    ASSERT_TRUE(model.ok()) << model.error();
    EXPECT_EQ(to_text(**model), R"({"items":{"a":{"iconLink":"i"}}})");
    std::string mismatched = text;
    // The character before `,"iconLink"` is the bracket that closes the unread array. Turning it
    // into a brace leaves the strings whole but the pairing wrong, which skipping must still
    // notice.
    mismatched[text.find(R"(,"iconLink")") - 1] = '}';
    EXPECT_FALSE(_parse_model_dump("items", mismatched).ok());
  }
  // Other dumps are read whole.
  auto tasks = _parse_model_dump("tasks", R"({"tasks":{"t":{"name":"n","description":"d"}}})");
  ASSERT_TRUE(tasks.ok());
  EXPECT_EQ(to_text(**tasks), R"({"tasks":{"t":{"name":"n","description":"d"}}})");
}

// The cache file keeps the whole answer; the model's payload, fetched or read from the file, only
// the members it reads.
TEST_F(DumpCacheTest, StoredCopyKeepsWhatTheModelSkips) {
  const std::string payload =
      R"({"items":{"a":{"name":"Bolts","wikiLink":"w","historicalPrices":[{"price":1}]}}})";
  client.route(url("regular", "items"), FakeHttpClient::reply(200, R"({"data":)" + payload + "}"));
  auto fetched = fetch_at(t0, "regular", "items");
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  // Even straight after the download the result is the reduced payload, so callers get the same
  // members whether or not the file was used.
  EXPECT_EQ(to_text(**fetched), R"({"items":{"a":{"wikiLink":"w"}}})");
  // "name" and "historicalPrices" are missing from the result but present in the file: the store
  // takes the service's payload and not the parsed model.
  EXPECT_EQ(cache_text("regular_items.json"), payload);
  auto cached = fetch_at(t0, "regular", "items");
  ASSERT_TRUE(cached.ok()) << cached.error();
  EXPECT_EQ(client.request_count(), 1u);
  EXPECT_EQ(to_text(**cached), R"({"items":{"a":{"wikiLink":"w"}}})");
}

}  // namespace

namespace {

// Memory stays bounded by the largest dump: the request states the limit (the backends apply it
// after content decoding), an answer over it fails with that reason, and an oversized cache file
// is not read at all.
TEST_F(DumpCacheTest, DumpsOverTheSizeLimitAreRefused) {
  EXPECT_GE(kMaxDumpBytes, std::size_t{90} << 20) << "three times the largest real dump";
  EXPECT_LE(kMaxDumpBytes, std::size_t{128} << 20);

  // 48 hours old, so the fetch has to send a request, whose size limit can then be inspected.
  write_cache("regular_items.json", R"({"items":{"old":{}}})", t0 - std::chrono::hours(48));
  client.push(FakeHttpClient::reply(200, std::string(R"({"data":{"items":{}}})")));
  ASSERT_TRUE(fetch_at(t0, "regular", "items").ok());
  ASSERT_EQ(client.requests().size(), 1u);
  EXPECT_EQ(client.requests()[0].max_body_bytes, kMaxDumpBytes);

  // A remaining copy would answer for the failure and hide the error that is checked below.
  fs::remove(dir / "regular_items.json");
  client.push(FakeHttpClient::failure(ryx::net::kErrTooLarge));
  auto refused = fetch_at(t0, "regular", "items");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "dump larger than 128 MiB");

  // A fresh cache file one byte over the limit (sparse, so the test stays small) is not read.
  write_cache("regular_items.json", "", t0);
  fs::resize_file(dir / "regular_items.json", kMaxDumpBytes + 1);
  // Resizing changes the modification time, so the date is put back to t0. The size is then the
  // only reason not to use the file, apart from its content, which is not JSON.
  fs::last_write_time(dir / "regular_items.json", t0);
  client.push(FakeHttpClient::reply(200, std::string(R"({"data":{"items":{"new":{}}}})")));
  auto fetched = fetch_at(t0, "regular", "items");
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_TRUE((**fetched)["items"].HasMember("new"));
  // One request for each of the three fetches: the stale copy, the refused answer and the
  // oversized file.
  EXPECT_EQ(client.request_count(), 3u);
}

}  // namespace

namespace {

// An answer that parses but does not have its dump's shape is never stored: a good older copy
// answers for it and stays, without one the fetch fails with the reason, and a copy of that shape
// already on disk (from before this check) is not served as fresh.
TEST_F(DumpCacheTest, WrongShapedDumpsAreNeverStored) {
  // The right shape depends on the dump: items and tasks need an object under their own name;
  // maps, traders and hideout need any object; barters and crafts take a list, either bare or
  // under "data". Each payload is valid JSON, so only the shape check can refuse it.
  struct Case {
    const char* name;
    const char* payload;  // the wrong shape
    const char* good;     // a payload of the right shape
    const char* error;
  } cases[] = {
      {"items", "[]", R"({"items":{"a":{}}})", "items dump has no items table"},
      {"items", R"({"items":[]})", R"({"items":{"a":{}}})", "items dump has no items table"},
      {"maps", "5", R"({"maps":{}})", "maps dump is not an object"},
      {"traders", "[1,2]", R"({"t":{}})", "traders dump is not an object"},
      {"hideout", R"("x")", R"({"s":{}})", "hideout dump is not an object"},
      {"barters", R"({"data":5})", "[]", "barters dump is not a list"},
      {"crafts", "{}", R"({"data":[]})", "crafts dump is not a list"},
      {"tasks", R"({"tasks":[]})", R"({"tasks":{}})", "tasks dump has no tasks table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.payload);
    const std::string file = std::string("regular_") + c.name + ".json";
    const std::string answer = std::string(R"({"data":)") + c.payload + "}";

    // Old enough to force a request, yet still good, so it must outlive the wrong answer
    // unchanged.
    write_cache(file.c_str(), c.good, t0 - std::chrono::hours(48));
    client.push(FakeHttpClient::reply(200, answer));
    auto kept = fetch_at(t0, "regular", c.name);
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(to_text(**kept), c.good);
    EXPECT_EQ(cache_text(file.c_str()), c.good);

    fs::remove(dir / file);
    client.push(FakeHttpClient::reply(200, answer));
    auto failed = fetch_at(t0, "regular", c.name);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), c.error);
    // With no earlier copy the folder must stay without a file, or the next start would find the
    // wrong shape there.
    EXPECT_FALSE(fs::exists(dir / file));

    // Dated t0, the wrong shape would pass on age alone. It must lead to one request, and the good
    // answer then replaces it on disk.
    write_cache(file.c_str(), c.payload, t0);
    std::size_t before = client.request_count();
    client.push(FakeHttpClient::reply(200, std::string(R"({"data":)") + c.good + "}"));
    auto repaired = fetch_at(t0, "regular", c.name);
    ASSERT_TRUE(repaired.ok()) << repaired.error();
    EXPECT_EQ(client.request_count() - before, 1u);
    EXPECT_EQ(cache_text(file.c_str()), c.good);
  }
}

}  // namespace
