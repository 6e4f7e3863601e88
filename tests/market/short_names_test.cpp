/*
 * Runs the short-name worker against a fake HTTP client and a cache file in a temporary folder. A
 * run first looks at the cache; only a stale or unusable one leads to a download, whose usable
 * records are returned and written back as one id-to-name object. The tests pass in the current
 * time, so they can age the file without waiting, and they count requests to tell a cached answer
 * from a downloaded one. The last test applies such a map to an item index.
 */
#include "market/short_names.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/test_dirs.h"
#include "data/item_detail.h"
#include "data/item_index.h"
#include "net/fake_http_client.h"
#include "net/service_urls.h"

namespace ryx::market {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using net::FakeHttpClient;
using namespace std::chrono_literals;

class ShortNames : public ::testing::Test {
 protected:
  // `file` is initialised from `dir`, and members are initialised in declaration order, so `dir`
  // has to stay above it.
  ryx::testing::TempDir dir;
  FakeHttpClient http;
  fs::path file = short_names_path(dir.path());
  std::string all_url = net::market_base_url() + "items/all";

  void write_cache(const std::string& text) { ryx::testing::write_text(file, text); }
  fs::file_time_type mtime() const { return fs::last_write_time(file); }
  // Age is `now` minus the file's real modification time, so tests pass mtime() plus an offset to
  // get an exact age.
  ShortNameMap run(fs::file_time_type now, std::string_view key = "key1") {
    return _shortname_worker_at(now, http, dir.path(), key);
  }
};

TEST_F(ShortNames, FetchesTheFullListAndStoresItWhole) {
  // Of these ten entries only a1 and b2 survive: the others lack an id or a name, hold an empty,
  // null or numeric one, or are no record at all. a1 comes twice, to show which one is kept.
  http.route(all_url, FakeHttpClient::reply(200, R"([
      {"bsgId":"a1","shortName":"Old"},
      {"bsgId":"b2","shortName":"BTC","name":"Physical bitcoin"},
      {"bsgId":"","shortName":"NoId"},
      {"shortName":"Missing"},
      {"bsgId":"c3"},
      {"bsgId":"d4","shortName":""},
      {"bsgId":"e5","shortName":null},
      {"bsgId":7,"shortName":"NumId"},
      "not a record",
      {"bsgId":"a1","shortName":"New"}])"));
  ShortNameMap names = run(fs::file_time_type::clock::now(), "  key1 ");
  EXPECT_EQ(names, (ShortNameMap{{"a1", "New"}, {"b2", "BTC"}})) << "the later record of a repeated id wins";

  ASSERT_EQ(http.request_count(), 1u);
  const auto req = http.requests().front();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.url, all_url);
  ASSERT_EQ(req.headers.size(), 2u);
  EXPECT_EQ(req.headers[0].name, "x-api-key");
  EXPECT_EQ(req.headers[0].value, "key1") << "trimmed";
  EXPECT_EQ(req.headers[1].name, "User-Agent");
  EXPECT_EQ(req.headers[1].value, "RyxHelper");
  EXPECT_EQ(req.total_timeout, 60s);

  Json stored = Json::parse(ryx::testing::read_text(file));
  EXPECT_EQ(stored, (Json{{"a1", "New"}, {"b2", "BTC"}}));
}

TEST_F(ShortNames, AFreshCacheIsUsedWithoutARequestUntilSevenDays) {
  write_cache(R"({"a1":"AK","b2":"BTC"})");
  const auto written = mtime();
  EXPECT_EQ(run(written + 6 * 24h + 23h), (ShortNameMap{{"a1", "AK"}, {"b2", "BTC"}}));
  EXPECT_EQ(run(written + 7 * 24h - 1s).size(), 2u);
  EXPECT_EQ(http.request_count(), 0u);

  // At 7 days it is stale: fetched again and replaced.
  http.route(all_url, FakeHttpClient::reply(200, R"([{"bsgId":"z9","shortName":"Z"}])"));
  // Exactly seven days already counts as stale, while one second less, tested above, does not.
  EXPECT_EQ(run(written + 7 * 24h), (ShortNameMap{{"z9", "Z"}}));
  // mtime() is read again here because the download has replaced the file, so the age is now one
  // second.
  EXPECT_EQ(run(mtime() + 1s), (ShortNameMap{{"z9", "Z"}})) << "the new file is fresh";
  EXPECT_EQ(http.request_count(), 1u);
  EXPECT_EQ(Json::parse(ryx::testing::read_text(file)), (Json{{"z9", "Z"}}));
}

TEST_F(ShortNames, StaleCacheIsFetchedAgainOneSecondPastTheWeek) {
  write_cache(R"({"a1":"AK"})");
  http.route(all_url, FakeHttpClient::reply(200, R"([{"bsgId":"a1","shortName":"AK-74"}])"));
  EXPECT_EQ(run(mtime() + 7 * 24h + 1s), (ShortNameMap{{"a1", "AK-74"}}));
  EXPECT_EQ(http.request_count(), 1u);
}

TEST_F(ShortNames, AnEmptyOrUnreadableCacheCountsAsNone) {
  // The fourth text below is a valid object, but a number and an empty string are no usable names,
  // so it counts as empty too.
  http.route(all_url, FakeHttpClient::reply(200, R"([{"bsgId":"a1","shortName":"AK"}])"));
  for (const char* text : {"{}", "not json", "[\"a1\"]", R"({"a1":5,"b2":""})", ""}) {
    write_cache(text);
    // The age is zero here, so the request can only come from the content of the file.
    EXPECT_EQ(run(mtime()), (ShortNameMap{{"a1", "AK"}})) << text;
  }
  EXPECT_EQ(http.request_count(), 5u);
}

TEST_F(ShortNames, FailuresEndWithNothingAndLeaveTheFileAlone) {
  // The answers cover a transport failure, an error status, an empty list, records without a
  // usable pair, a wrong top-level type and a body that is not JSON.
  const std::vector<FakeHttpClient::Answer> answers = {
      FakeHttpClient::failure("timed out"),
      FakeHttpClient::reply(401, "[]"),
      FakeHttpClient::reply(200, "[]"),
      FakeHttpClient::reply(200, R"([{"bsgId":"a1"},{"shortName":"x"}])"),
      FakeHttpClient::reply(200, R"({"items":[]})"),
      FakeHttpClient::reply(200, "<html>"),
  };
  for (const auto& a : answers) {
    http.push(a);
    EXPECT_TRUE(run(fs::file_time_type::clock::now()).empty());
    // An empty result must not be stored: the file would replace good names or stand in for a
    // download that never succeeded.
    EXPECT_FALSE(fs::exists(file));
  }
  EXPECT_EQ(http.request_count(), answers.size());

  // A stale file is not replaced by a failed download either.
  write_cache(R"({"a1":"AK"})");
  http.push(FakeHttpClient::reply(200, "[]"));
  // Eight days is past the limit, so the old names are not returned either, although the file
  // keeps them.
  EXPECT_TRUE(run(mtime() + 8 * 24h).empty());
  EXPECT_EQ(ryx::testing::read_text(file), R"({"a1":"AK"})");
}

TEST_F(ShortNames, WithoutAKeyNothingIsRequested) {
  // Blank keys are empty once trimmed. The third has its line break in the middle, where trimming
  // does not reach, and must not get into a request header.
  for (const char* key : {"", "   ", "bad\r\nkey"})
    EXPECT_TRUE(run(fs::file_time_type::clock::now(), key).empty());
  EXPECT_EQ(http.request_count(), 0u);
  // A fresh cache needs no key.
  write_cache(R"({"a1":"AK"})");
  EXPECT_EQ(run(mtime(), "").size(), 1u);
}

TEST_F(ShortNames, AFailedWriteEndsTheTask) {
  // The configuration folder is a file, so the cache cannot be written below it.
  ryx::testing::write_text(dir.path() / "cfg", "x");
  http.route(all_url, FakeHttpClient::reply(200, R"([{"bsgId":"a1","shortName":"AK"}])"));
  // The download itself succeeds, as the single request shows, yet the names are dropped because
  // they could not be saved.
  EXPECT_TRUE(_shortname_worker(http, dir.path() / "cfg", "key").empty());
  EXPECT_EQ(http.request_count(), 1u);
}

TEST(ApplyShortNames, PatchesOnlyTheIdsInTheMap) {
  ItemIndex original({
      {"a1", "AK-74 rifle", "AK-74 rifle", nullptr},
      {"b2", "Physical bitcoin", "Physical bitcoin", nullptr},
      {"", "No id", "No id", nullptr},
  });
  // "zz" matches no entry. a1 is not in the map and the entry with an empty id cannot be matched
  // by it, so both keep the names they had.
  auto index = original.with_short_names({{"b2", "BTC"}, {"zz", "Gone"}}).entries();
  EXPECT_EQ(index[0].short_name, "AK-74 rifle");
  EXPECT_EQ(index[1].short_name, "BTC");
  EXPECT_EQ(index[2].short_name, "No id");
}

}  // namespace
}  // namespace ryx::market
