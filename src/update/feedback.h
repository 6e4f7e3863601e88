#pragma once
// The feedback board's client: lists the entries of one kind, creates an entry and votes for one,
// identifying the user only by an anonymous voter id kept in the configuration, and remembering
// which entries this user created or voted for ("kind:id" texts in `feedback_voted`).
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/settings.h"
#include "core/text.h"
#include "net/http_client.h"

namespace ryx::update {

using Json = config::Json;

inline constexpr std::chrono::milliseconds FEEDBACK_TIMEOUT{15'000};
inline constexpr const char* FEEDBACK_USER_AGENT = "RyxHelper/2.0";
inline constexpr size_t FEEDBACK_TITLE_MAX_CHARS = 120;
inline constexpr size_t FEEDBACK_TEXT_MAX_CHARS = 2000;
inline constexpr const char* FEEDBACK_VOTER_KEY = config::keys::FEEDBACK_VOTER_ID;
inline constexpr const char* FEEDBACK_VOTED_KEY = config::keys::FEEDBACK_VOTED;

// "bug" and "feature"; every other kind is refused before anything is sent.
bool feedback_kind_known(const std::string& kind);

// "app-" and the 32 lower-case hex digits of a version 4 UUID made from these bytes.
std::string voter_id_from_bytes(std::array<uint8_t, 16> bytes);
// A fresh voter id from std::random_device (the OS generator on Linux and Windows). The id only
// keeps one user's votes apart on a public board; it guards nothing, so no stronger source is
// needed.
std::string make_voter_id();

// A request body: UTF-8 JSON, everything outside ASCII written as \u escapes.
std::string feedback_body_text(const Json& payload);
// The "kind:id" text of an entry; empty when the id is neither a text nor a number.
std::string voted_text(const std::string& kind, const Json& id);

class FeedbackBoard {
 public:
  // base_url: the service's URL (net::feedback_url()).
  FeedbackBoard(net::HttpClient& http, config::ConfigStore& cfg, std::string base_url);

  // {"items": entries, each with "voted"}, or {"items": null} when the service cannot be reached
  // or its answer is unusable. The kind must be known.
  Json list(const std::string& kind);
  // The service's answer as it came, or the "network error" object. Throws when recording a
  // created entry (or making the voter id) cannot be saved. The kind must be known.
  Json create(const std::string& kind, const std::string& title, const std::string& text);
  // The same for a vote; the id must not be empty.
  Json vote(const std::string& kind, const Json& id);

  // The voter id, made and saved on first use. Throws when that save fails.
  std::string _fb_voter();
  // One POST; the parsed answer object. Throws on every failure: no complete answer, a status
  // outside 200-299, a body that is not a JSON object.
  Json _fb_post(const Json& payload);

 private:
  net::HttpRequest _request(std::string method, std::string url) const;
  // Appends the text to `feedback_voted` unless it is there; throws when the save fails.
  void _record_voted(const std::string& text);

  net::HttpClient& http_;
  config::ConfigStore& cfg_;
  std::string base_url_;
};

}  // namespace ryx::update
