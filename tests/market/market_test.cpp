/*
 * Tests the market search from the request it builds to the text shown to the user. A query is
 * percent-encoded into the URL, sent with the key, and the answer is checked for status, encoding
 * and JSON in turn. Separate helpers then choose a record, read its fields and build item rows.
 * The key test combines a search with a one-line summary. Answers come from a fake client, which
 * hands out pushed replies in order and keeps the requests for inspection.
 */
#include "market/market.h"

#include <gtest/gtest.h>

#include "data/item_detail.h"
#include "net/fake_http_client.h"
#include "net/service_urls.h"

namespace ryx::market {
namespace {

using net::FakeHttpClient;

// Letters, digits and the characters _ . - ~ / pass through unchanged. Other bytes become a
// percent sign and two upper-case hex digits, so '+' (0x2B) turns into "%2B". Encoding works by
// byte, so a three-byte character gives three groups.
TEST(PercentEncode, KeepsTheSafeSetAndEncodesEveryOtherByte) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"bitcoin", "bitcoin"},
      {"AZaz09_.-~/", "AZaz09_.-~/"},
      {"5.45 BP", "5.45%20BP"},
      {"a+b&c=d?e#f%g", "a%2Bb%26c%3Dd%3Fe%23f%25g"},
      {"\"<>'*()!,;:@", "%22%3C%3E%27%2A%28%29%21%2C%3B%3A%40"},
      {"\t\n", "%09%0A"},
      {"\xD0\x9F\xD1\x83\xD0\xBB\xD1\x8F", "%D0%9F%D1%83%D0%BB%D1%8F"},  // Cyrillic word
      {"\xE2\x82\xAC\x35", "%E2%82%AC5"},                                // euro sign
      {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},                              // outside the BMP
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}

class MarketSearch : public ::testing::Test {
 protected:
  FakeHttpClient http;
  std::string base = net::market_base_url();
};

TEST_F(MarketSearch, SendsOneGetWithExactlyOurTwoHeaders) {
  // The paths below are appended without a slash of their own, so the base has to end in one.
  ASSERT_EQ(base.back(), '/');
  http.push(FakeHttpClient::reply(200, R"([{"name":"Physical bitcoin","price":250000}])"));
  auto r = market_search(http, "K3y", "physical bitcoin", false);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(http.request_count(), 1u);
  const net::HttpRequest req = http.requests().front();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.url, base + "item?q=physical%20bitcoin");
  ASSERT_EQ(req.headers.size(), 2u);
  EXPECT_EQ(req.headers[0].name, "x-api-key");
  EXPECT_EQ(req.headers[0].value, "K3y");
  EXPECT_EQ(req.headers[1].name, "User-Agent");
  EXPECT_EQ(req.headers[1].value, "ShadeFlip");
  EXPECT_TRUE(req.body.empty());
  // Eight seconds is the default used when the caller passes no limit; the next test passes 3
  // instead.
  EXPECT_EQ(req.total_timeout, std::chrono::seconds(8));
  EXPECT_GT(req.max_redirects, 0) << "redirects are followed";
}

TEST_F(MarketSearch, PveModeAndTimeOutGoIntoTheRequest) {
  http.push(FakeHttpClient::reply(200, "[]"));
  http.push(FakeHttpClient::reply(200, "[]"));
  // Checks two things at once: the mode adds "pve/" before the path, and the explicit limit
  // replaces the default.
  ASSERT_TRUE(market_search(http, "k", "\xD0\x9F a", true, 3).ok());
  ASSERT_TRUE(market_search(http, "k", "a", false).ok());
  auto reqs = http.requests();
  EXPECT_EQ(reqs[0].url, base + "pve/item?q=%D0%9F%20a");
  EXPECT_EQ(reqs[0].total_timeout, std::chrono::seconds(3));
  EXPECT_EQ(reqs[1].url, base + "item?q=a");
}

TEST_F(MarketSearch, AnArrayComesBackWholeAndAnyOtherJsonIsAnEmptyResult) {
  // Entries that are not objects, such as 7 and null, are passed on as they are, so code that
  // reads the records has to cope with them.
  const char* arr = R"([{"name":"A","price":1,"extra":{"x":[1,2]}},7,null])";
  http.push(FakeHttpClient::reply(200, arr));
  auto whole = market_search(http, "k", "a");
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(*whole, Json::parse(arr));
  EXPECT_EQ(whole->front().begin().key(), "name") << "members keep their order";

  // Valid JSON of another kind is a success with no records. White space around an empty array is
  // accepted too.
  for (const char* body : {R"({"error":"none"})", "\"text\"", "null", "42", " [] "}) {
    http.push(FakeHttpClient::reply(200, body));
    auto r = market_search(http, "k", "a");
    ASSERT_TRUE(r.ok()) << body << ": " << r.error();
    EXPECT_EQ(*r, Json::array()) << body;
  }
}

TEST_F(MarketSearch, FailuresCarryAShortText) {
  struct Case {
    FakeHttpClient::Answer answer;
    std::string error;
  };
  // The status is judged before the body, so a 401 fails even with a valid "[]". Transport errors
  // keep their own text. UTF-8 is checked before parsing, and the 300 nested arrays are refused
  // although they are well-formed, so the parser must limit nesting below that depth.
  std::vector<Case> cases = {
      {FakeHttpClient::reply(401, "[]"), "HTTP 401 Unauthorized"},
      {FakeHttpClient::reply(403, R"({"error":"bad key"})"), "HTTP 403 Forbidden"},
      {FakeHttpClient::reply(500, "[]"), "HTTP 500 Internal Server Error"},
      {FakeHttpClient::failure(net::kErrTimedOut), "timed out"},
      {FakeHttpClient::failure("connection refused"), "connection refused"},
      {FakeHttpClient::reply(200, "[\"\xFF\"]"), "answer is not UTF-8"},
      {FakeHttpClient::reply(200, "[\"\xC0\xAF\"]"), "answer is not UTF-8"},      // overlong
      {FakeHttpClient::reply(200, "[\"\xED\xA0\x80\"]"), "answer is not UTF-8"},  // surrogate
      {FakeHttpClient::reply(200, "<html>busy</html>"), "answer is not JSON"},
      {FakeHttpClient::reply(200, ""), "answer is not JSON"},
      {FakeHttpClient::reply(200, "[1,2"), "answer is not JSON"},
      {FakeHttpClient::reply(200, std::string(300, '[') + std::string(300, ']')), "answer is not JSON"},
  };
  for (auto& c : cases) {
    // The client answers with the pushed reply, so each row must push its own before searching.
    http.push(c.answer);
    auto r = market_search(http, "k", "a");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST_F(MarketSearch, AKeyWithLineBreaksIsNeverSent) {
  // A line break would end the header line and a tab is a control character as well, so such keys
  // are refused before the client is called, as the request count of zero shows.
  for (const char* key : {"abc\r\nX-Evil: 1", "ab\ncd", "tab\tkey"}) {
    auto r = market_search(http, key, "a");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "API key contains control characters");
  }
  EXPECT_EQ(http.request_count(), 0u);
  EXPECT_TRUE(key_fits_header("RyxDefaultKey001"));
}

TEST(MarketRecords, BestMatchPrefersTheSameNameIgnoringCase) {
  // The number and the null name must be skipped without error. Two records equal the query when
  // case is ignored, and the earlier one wins, which gives price 2 and not 3.
  Json records = Json::parse(R"([
    {"name":"Bitcoin mount","price":1},
    7,
    {"name":null},
    {"name":"PHYSICAL Bitcoin","price":2},
    {"name":"Physical bitcoin","price":3}])");
  const Json* m = best_match(records, "physical bitcoin");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ((*m)["price"], 2);
  // Without an equal name the first record is used, so a result does not mean that the names
  // agree.
  const Json* fallback = best_match(records, "graphics card");
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ((*fallback)["price"], 1) << "first record";
  EXPECT_EQ(best_match(Json::array(), "x"), nullptr);
  // An object is not a list of records, so it gives null just as an empty array does.
  EXPECT_EQ(best_match(Json::object(), "x"), nullptr);

  Json rec = Json::parse(R"({"price":null,"shortName":"BTC","slots":2})");
  EXPECT_EQ(record_field(rec, "price"), nullptr) << "null reads as absent";
  EXPECT_EQ(record_field(rec, "avg24hPrice"), nullptr);
  // Asking a value that is no object for a field is allowed and gives null.
  EXPECT_EQ(record_field(Json(3), "price"), nullptr);
  EXPECT_EQ(record_text(rec, "shortName"), "BTC");
  // The member exists but holds a number, and only text is returned as text.
  EXPECT_EQ(record_text(rec, "slots"), std::nullopt);
}

TEST(ItemRows, ShapeOrderAndNulls) {
  const std::string icon_base = net::icon_origin().base() + "/";
  veldran_data::ItemIndexEntry real{"5c0", "Physical bitcoin", "BTC", nullptr};
  // A short name equal to the full name carries no information and becomes null in the row.
  veldran_data::ItemIndexEntry placeholder{"5c1", "Salewa", "Salewa", nullptr};
  // An empty id gives a null id and also a null icon, because the icon address is built from the
  // id.
  veldran_data::ItemIndexEntry bare{"", "Nameless", "", nullptr};
  std::vector<veldran_data::ItemIndexEntry> hits = {real, placeholder, bare};
  Json rows = item_rows(hits);
  Json expected = Json::array({
      Json{{"id", "5c0"},
           {"name", "Physical bitcoin"},
           {"short", "BTC"},
           {"icon", icon_base + "5c0-icon.webp"}},
      Json{{"id", "5c1"}, {"name", "Salewa"}, {"short", nullptr}, {"icon", icon_base + "5c1-icon.webp"}},
      Json{{"id", nullptr}, {"name", "Nameless"}, {"short", nullptr}, {"icon", nullptr}},
  });
  EXPECT_EQ(rows, expected);
  // Comparing the dumped text makes the order of the members count.
  EXPECT_EQ(rows[0].dump(), expected[0].dump()) << "members in order id, name, short, icon";
  EXPECT_EQ(item_icon_url(""), std::nullopt);
}

// Length is counted in characters and before trimming. " a" has two, so it passes and gives "a",
// while two spaces pass and give an empty text. A caller therefore has to treat an empty text
// separately from no value.
TEST(ItemRows, TypeaheadTextNeedsTwoCharactersBeforeTrimming) {
  EXPECT_EQ(market_query_text(""), std::nullopt);
  EXPECT_EQ(market_query_text("a"), std::nullopt);
  EXPECT_EQ(market_query_text("\xD0\x9F"), std::nullopt) << "one character, two bytes";
  EXPECT_EQ(market_query_text(" a"), "a");
  EXPECT_EQ(market_query_text("  "), "");
  EXPECT_EQ(market_query_text(" Salewa KIT "), "salewa kit");
}

TEST(MarketKey, TrimmedAndBlankMeansNone) {
  EXPECT_EQ(market_key("  abc123 \t"), "abc123");
  EXPECT_EQ(market_key("   "), "");
  // The bytes C2 A0 are a no-break space, which a trim limited to ASCII would leave in the key.
  EXPECT_EQ(market_key("\xC2\xA0key\xC2\xA0"), "key") << "Unicode white space too";
}

// The five replies are used up in the order they are pushed, one per call below, so the two lists
// must stay in step.
TEST(KeyTest, StatusForEachOutcome) {
  FakeHttpClient http;
  http.push(FakeHttpClient::reply(200, R"([{"shortName":"BTC","price":250123},{"shortName":"x"}])"));
  http.push(FakeHttpClient::reply(200, R"({"message":"nothing"})"));
  http.push(FakeHttpClient::reply(200, "[]"));
  http.push(FakeHttpClient::reply(403, "denied"));
  http.push(FakeHttpClient::reply(200, R"([{"price":"n/a"}])"));
  // 250123 divided by 1000 and shown with one decimal gives "250.1k".
  EXPECT_EQ(run_key_test(http, "k", true), "// key OK - sample: BTC flea 250.1k");
  EXPECT_EQ(run_key_test(http, "k", false), "// key works but no results");
  EXPECT_EQ(run_key_test(http, "k", false), "// key works but no results");
  EXPECT_EQ(run_key_test(http, "k", false), "// key test failed: HTTP 403 Forbidden");
  // The record has no short name and its price is text. The name is left empty, hence the two
  // spaces, and the price becomes "-".
  EXPECT_EQ(run_key_test(http, "k", false), "// key OK - sample:  flea -");
  auto reqs = http.requests();
  EXPECT_EQ(reqs[0].url, net::market_base_url() + "pve/item?q=bitcoin");
  EXPECT_EQ(reqs[1].url, net::market_base_url() + "item?q=bitcoin");

  // The failure text is cut at 60 characters, not bytes.
  std::string long_error;
  // Each character here takes two bytes, so the error is 70 characters or 140 bytes long. The cut
  // keeps 60 characters, which is 120 bytes; cutting at 60 bytes would leave only 30.
  for (int i = 0; i < 70; ++i) long_error += "\xC3\xA9";
  std::string expected = "// key test failed: ";
  for (int i = 0; i < 60; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(key_test_status(Result<Json>::failure(long_error)), expected);
  // Text shorter than the limit comes back unchanged.
  EXPECT_EQ(cut_chars("short", 60), "short");
}

}  // namespace
}  // namespace ryx::market
