// The feedback board: the voter id, the request bytes, and the bridge's three operations against
// the whole engine with a scripted service.
#include "update/feedback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "market/short_names.h"
#include "net/fake_http_client.h"
#include "net/service_urls.h"
#include "shell/api_fixture.h"

namespace ryx::update {
namespace {

using net::FakeHttpClient;
using shell::Api;

std::string repeat(const std::string& piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The pattern fixes 32 hex digits after "app-": 12, the version digit 4, 3 more, one of 8, 9, a or
// b, then 15. regex_match has to cover the whole string, so an id with extra characters at either
// end fails.
bool is_voter_id(const std::string& id) {
  // Version 4, RFC 4122 variant.
  static const std::regex form("app-[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  return std::regex_match(id, form);
}

TEST(VoterId, SetsTheVersionAndVariantOverTheRandomBytes) {
  std::array<uint8_t, 16> ones;
  // All ones shows which bits get cleared and all zeros, below, which get set: byte 6 goes from ff
  // to 4f and from 00 to 40, byte 8 from ff to bf and from 00 to 80. Every other byte passes
  // through unchanged.
  ones.fill(0xFF);
  EXPECT_EQ(voter_id_from_bytes(ones), "app-ffffffffffff4fffbfffffffffffffff");
  EXPECT_EQ(voter_id_from_bytes({}), "app-00000000000040008000000000000000");
  std::string a = make_voter_id(), b = make_voter_id();
  EXPECT_TRUE(is_voter_id(a)) << a;
  EXPECT_TRUE(is_voter_id(b)) << b;
  EXPECT_NE(a, b);
}

TEST(FeedbackBody, EscapesEverythingOutsideAscii) {
  Json payload = {{"title", "caf\u00e9 \u2713 \U0001F600"}, {"q", "a\"b\\\n"}, {"hp", ""}, {"id", 7}};
  EXPECT_EQ(feedback_body_text(payload),
            R"({"title": "caf\u00e9 \u2713 \ud83d\ude00", "q": "a\"b\\\n", "hp": "", "id": 7})");
}

// Five two-byte characters cut to 3 leave 6 bytes, and the four-byte emoji counts as one
// character, so it is kept whole as the third. A limit beyond the end returns the entire text.
TEST(FeedbackBody, CutsByCharactersNotBytes) {
  EXPECT_EQ(utf8_prefix(repeat("\u00e9", 5), 3), repeat("\u00e9", 3));
  EXPECT_EQ(utf8_prefix("ab\U0001F600cd", 3), "ab\U0001F600");
  EXPECT_EQ(utf8_prefix("abc", 10), "abc");
}

TEST(FeedbackBoardUrl, TheListQueryFollowsTheBoardsPath) {
  testing::TempDir tmp;
  platform::sim::SimSecretBox box;
  config::ConfigStore store(config::ConfigPaths::under(tmp.path()), box);
  store.reset(Json::object());
  FakeHttpClient http;
  // Queued answers are handed out in request order: the first goes to list, the second to vote.
  http.push(FakeHttpClient::reply(200, R"({"items": []})"));
  http.push(FakeHttpClient::reply(200, R"({"ok": true})"));
  FeedbackBoard board(http, store, "https://fb.example/");
  EXPECT_EQ(board.list("bug"), Json({{"items", Json::array()}}));
  board.vote("bug", "e1");
  auto requests = http.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].url, "https://fb.example/?type=bug");
  EXPECT_EQ(requests[1].url, "https://fb.example/");
}

class FeedbackApi : public shell::LiveApi {
 protected:
  FakeHttpClient http;

  FeedbackApi() {
    // Set in the constructor so that the fake client is in place before a test calls start().
    services.http = &http;
    // The bridge's short-name task asks the market for its item list over the same client once the
    // engine is up; a fresh list on disk keeps it from taking the answers these tests queue.
    auto dir = sim.paths().config_dir;
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the list is fully on disk
    // before the engine starts.
    std::ofstream(market::short_names_path(dir)) << R"({"some-id": "SOME"})";
  }

  // A missing key reads as null, which equals neither "" nor an empty array. Expectations of those
  // values therefore also require the key to be present in the configuration.
  Json cfg(const char* key) {
    return engine.app()->cfg.read([&](const Json& c) { return c.value(key, Json()); });
  }
  // The ASSERT returns from this helper only; after a failure here the calling test still runs on.
  void set_cfg(const char* key, Json value) {
    ASSERT_TRUE(engine.app()->cfg.change([&](Json& c) { c[key] = value; }).ok());
  }
  // Every later save fails: a new market key that the secret box refuses to protect.
  void fail_saves() {
    // Changed in memory only, so this step does not itself save. Any set_cfg that has to succeed
    // must come before fail_saves().
    engine.app()->cfg.change_unsaved([](Json& c) { c[config::kApiKeyField] = "FreshUserKey0001"; });
    sim.secret_box.set_fail_protect(true);
  }
  static Json body_of(const net::HttpRequest& r) { return Json::parse(r.body); }
  // The marker tells a header that was not sent from one sent with an empty value.
  static std::string header(const net::HttpRequest& r, const char* name) {
    const std::string* v = net::find_header(r.headers, name);
    return v ? *v : "<absent>";
  }
};

// start() is not called here, so each operation has to answer in its own result shape without an
// engine.
TEST_F(FeedbackApi, NotReadyAnswersSendNothing) {
  EXPECT_EQ(call("feedback_list", {"bug"}), Json({{"items", Json::array()}}));
  EXPECT_EQ(call("feedback_create", {"bug", "t", "x"}), Json({{"ok", false}, {"error", "bad request"}}));
  EXPECT_EQ(call("feedback_vote", {"bug", "e1"}), Json({{"ok", false}}));
  EXPECT_EQ(http.request_count(), 0u);
}

// Kinds are matched case-sensitively, so "Bug" is refused, and a vote's id may not be empty, null,
// a boolean or left out. Each operation refuses in its own shape: an empty list, an error text or
// a bare ok of false.
TEST_F(FeedbackApi, UnknownKindsAndEmptyIdsAreRefusedWithoutARequest) {
  start();
  struct Case {
    const char* op;
    Json args;
    Json expected;
  } cases[] = {
      {"feedback_list", Json::array({"question"}), {{"items", Json::array()}}},
      {"feedback_list", Json::array({nullptr}), {{"items", Json::array()}}},
      {"feedback_create", Json::array({"Bug", "t", "x"}), {{"ok", false}, {"error", "bad request"}}},
      {"feedback_create", Json::array(), {{"ok", false}, {"error", "bad request"}}},
      {"feedback_vote", Json::array({"question", "e1"}), {{"ok", false}}},
      {"feedback_vote", Json::array({"bug", ""}), {{"ok", false}}},
      {"feedback_vote", Json::array({"bug", nullptr}), {{"ok", false}}},
      {"feedback_vote", Json::array({"bug", true}), {{"ok", false}}},
      {"feedback_vote", Json::array({"bug"}), {{"ok", false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(api->call(c.op, c.args), c.expected) << c.op << " " << c.args;
  EXPECT_EQ(http.request_count(), 0u);
  EXPECT_EQ(cfg("feedback_voter_id"), "");  // no voter id made for a refused call
}

TEST_F(FeedbackApi, CreateSendsTheCutTextsAsAsciiJsonAndRecordsTheNewEntry) {
  start();
  http.push(FakeHttpClient::reply(200, R"({"ok": true, "id": "b1", "extra": [1]})"));
  std::string title = repeat("\u00e9", 150);
  std::string text = "\u2713" + repeat("x", 2100);
  Json result = call("feedback_create", {"bug", title, text});
  EXPECT_EQ(result, Json::parse(R"({"ok": true, "id": "b1", "extra": [1]})"));

  ASSERT_EQ(http.request_count(), 1u);
  const auto r = http.requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, net::feedback_url());
  EXPECT_EQ(header(r, "User-Agent"), "RyxHelper/2.0");
  EXPECT_EQ(header(r, "Content-Type"), "application/json");
  EXPECT_EQ(r.total_timeout, std::chrono::seconds(15));

  // The id is random, so it is read back from the configuration and spliced into the expected
  // body. This also proves that the id sent is the one stored.
  std::string voter = cfg("feedback_voter_id").get<std::string>();
  EXPECT_TRUE(is_voter_id(voter)) << voter;
  std::string expected = R"({"action": "create", "type": "bug", "title": ")" + repeat("\\u00e9", 120) +
                         R"(", "body": "\u2713)" + repeat("x", 1999) + R"(", "hp": "", "voterId": ")" +
                         voter + R"("})";
  EXPECT_EQ(r.body, expected);
  // A created entry counts as voted by its author, stored as kind, colon, id.
  EXPECT_EQ(cfg("feedback_voted"), Json::array({"bug:b1"}));
}

// Only the kind is required: unlike the refused calls above, this one reaches the service.
TEST_F(FeedbackApi, AMissingTitleOrTextIsSentEmpty) {
  start();
  http.push(FakeHttpClient::reply(200, R"({"ok": true})"));
  call("feedback_create", {"feature"});
  ASSERT_EQ(http.request_count(), 1u);
  Json body = body_of(http.requests()[0]);
  EXPECT_EQ(body["title"], "");
  EXPECT_EQ(body["body"], "");
  EXPECT_EQ(cfg("feedback_voted"), Json::array());  // ok without an id records nothing
}

TEST_F(FeedbackApi, ListMarksVotedEntriesAndKeepsTheirMembers) {
  start();
  // Votes are keyed by kind as well as id. Listing features marks "a" and the numeric 7, which
  // matches "feature:7", but not "b", whose vote belongs to a bug. The answer's outer member "n"
  // is dropped while the members of each item stay.
  set_cfg("feedback_voted", Json::array({"feature:a", "feature:7", "bug:b"}));
  http.push(FakeHttpClient::reply(
      200, R"({"items": [{"id": "a", "title": "Dark mode", "votes": 3}, {"id": 7}, {"id": "b"}], "n": 3})"));
  Json result = call("feedback_list", {"feature"});
  EXPECT_EQ(result, Json::parse(R"({"items": [{"id": "a", "title": "Dark mode", "votes": 3, "voted": true},
                                              {"id": 7, "voted": true}, {"id": "b", "voted": false}]})"));
  ASSERT_EQ(http.request_count(), 1u);
  const auto r = http.requests()[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.url, net::feedback_url() + "?type=feature");
  EXPECT_EQ(header(r, "User-Agent"), "RyxHelper/2.0");
  EXPECT_EQ(header(r, "Content-Type"), "<absent>");
  EXPECT_EQ(r.total_timeout, std::chrono::seconds(15));
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(cfg("feedback_voter_id"), "");  // listing needs no voter id

  // An object without a usable item list gives an empty list, not the null that a failed request
  // gives.
  for (const char* answer : {R"({"items": null})", R"({"other": 1})"}) {
    http.push(FakeHttpClient::reply(200, answer));
    EXPECT_EQ(call("feedback_list", {"bug"}), Json({{"items", Json::array()}})) << answer;
  }
}

TEST_F(FeedbackApi, AnAlreadyAnswerRecordsTheVoteAndOneVoterIdServesEveryRequest) {
  start();
  http.push(FakeHttpClient::reply(200, R"({"ok": false, "already": true})"));
  EXPECT_EQ(call("feedback_vote", {"bug", "e1"}), Json({{"ok", false}, {"already", true}}));
  http.push(FakeHttpClient::reply(200, R"({"ok": true})"));
  EXPECT_EQ(call("feedback_vote", {"bug", "e1"}), Json({{"ok", true}}));
  // A numeric id is turned into text for the record, giving "feature:12".
  http.push(FakeHttpClient::reply(200, R"({"ok": true, "id": 12})"));
  call("feedback_create", {"feature", "t", "x"});
  http.push(FakeHttpClient::reply(200, R"({"items": [{"id": "e1"}, {"id": "e2"}]})"));
  EXPECT_EQ(call("feedback_list", {"bug"}),
            Json::parse(R"({"items": [{"id": "e1", "voted": true}, {"id": "e2", "voted": false}]})"));

  EXPECT_EQ(cfg("feedback_voted"), Json::array({"bug:e1", "feature:12"}));  // the second vote adds nothing
  auto requests = http.requests();
  ASSERT_EQ(requests.size(), 4u);
  std::string voter = cfg("feedback_voter_id").get<std::string>();
  EXPECT_EQ(requests[0].body,
            R"({"action": "vote", "type": "bug", "id": "e1", "voterId": ")" + voter + R"("})");
  // Stops before the fourth request: that is the list's GET, which carries no body to parse and no
  // voter id.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(body_of(requests[i])["voterId"], voter) << i;
}

// For the list, null items mean that no usable answer came, while an error object from the service
// gives an empty list. For create and vote, the service's own refusal reaches the page unchanged
// and everything else becomes "network error". The 502 case shows that the status outweighs a body
// claiming success.
TEST_F(FeedbackApi, FailuresAndForeignAnswersGiveThePagesShapesAndRecordNothing) {
  start();
  const Json network = {{"ok", false}, {"error", "network error"}};
  const Json refusal = {{"ok", false}, {"error", "slow down"}};
  struct Case {
    const char* name;
    FakeHttpClient::Answer answer;
    Json list, create, vote;
  } cases[] = {
      {"unreachable", FakeHttpClient::failure("connection refused"), {{"items", nullptr}}, network, network},
      {"time-out", FakeHttpClient::failure(net::kErrTimedOut), {{"items", nullptr}}, network, network},
      {"html page",
       FakeHttpClient::reply(200, "<html><body>Gateway</body></html>"),
       {{"items", nullptr}},
       network,
       network},
      {"server error",
       FakeHttpClient::reply(502, R"({"ok": true, "id": "x"})"),
       {{"items", nullptr}},
       network,
       network},
      {"not an object",
       FakeHttpClient::reply(200, R"([{"id": "x"}])"),
       {{"items", nullptr}},
       network,
       network},
      {"error object",
       FakeHttpClient::reply(200, refusal.dump()),
       {{"items", Json::array()}},
       refusal,
       refusal},
  };
  for (const auto& c : cases) {
    // One copy for each of the three calls below. A different number would leave the queue out of
    // step for the next case.
    for (int i = 0; i < 3; ++i) http.push(c.answer);
    EXPECT_EQ(call("feedback_list", {"bug"}), c.list) << c.name;
    EXPECT_EQ(call("feedback_create", {"bug", "t", "x"}), c.create) << c.name;
    EXPECT_EQ(call("feedback_vote", {"bug", "x"}), c.vote) << c.name;
  }
  EXPECT_EQ(cfg("feedback_voted"), Json::array());
}

TEST_F(FeedbackApi, AFailedSaveAfterSuccessFailsTowardsThePage) {
  start();
  // Stored while saves still work. Without it the first create would have to save a new voter id
  // and would fail before sending anything.
  set_cfg("feedback_voter_id", "app-0123456789abcdef0123456789abcdef");
  fail_saves();
  // A refusal records nothing, so nothing needs saving.
  http.push(FakeHttpClient::reply(200, R"({"ok": false, "error": "spam"})"));
  // dispatch exposes the outcome's kind, which is what separates a refusal passed on as a result
  // from a failed call.
  EXPECT_EQ(api->dispatch("feedback_create", Json::array({"bug", "t", "x"})).kind,
            Api::Outcome::Kind::kResult);

  // The service accepts the entry, but recording "bug:b9" needs a save, and that failure turns the
  // whole call into an error.
  http.push(FakeHttpClient::reply(200, R"({"ok": true, "id": "b9"})"));
  auto created = api->dispatch("feedback_create", Json::array({"bug", "t", "x"}));
  EXPECT_EQ(created.kind, Api::Outcome::Kind::kFailed);
  EXPECT_TRUE(created.value.contains("error"));

  http.push(FakeHttpClient::reply(200, R"({"ok": true})"));
  EXPECT_EQ(api->dispatch("feedback_vote", Json::array({"bug", "e3"})).kind, Api::Outcome::Kind::kFailed);
  // All three requests went out, so the two failures arose after the service had answered.
  EXPECT_EQ(http.request_count(), 3u);
}

// No id is stored yet, so the vote must make and save one first. That save fails before anything
// is sent, which is why no answer is queued.
TEST_F(FeedbackApi, AVoterIdThatCannotBeSavedStopsTheRequest) {
  start();
  fail_saves();
  EXPECT_EQ(api->dispatch("feedback_vote", Json::array({"bug", "e3"})).kind, Api::Outcome::Kind::kFailed);
  EXPECT_EQ(http.request_count(), 0u);
}

}  // namespace
}  // namespace ryx::update
