/*
 * Talks to the feedback service over HTTP and keeps the user's own marks in the configuration.
 * Listing fetches the entries with a GET and marks those whose "kind:id" text is in the stored
 * vote list. Creating and voting first get the voter id, then post a JSON payload, and on a
 * confirmed answer add the entry's text to that same list, so the next listing can show it as
 * voted. list, create and vote return transport and parsing failures as values, while a failed
 * save of the configuration is thrown.
 */
#include "update/feedback.h"

#include <random>
#include <stdexcept>
#include <utility>

#include "core/config.h"

namespace ryx::update {

namespace {

const char* const NETWORK_ERROR = "network error";

Json _network_error() { return Json{{"ok", false}, {"error", NETWORK_ERROR}}; }

// Invalid UTF-8 becomes the replacement character here; the default handler of dump would throw on
// it instead.
std::string _dump_scalar(const Json& value) {
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// The separators of the common JSON writers, ", " and ": ", so the body reads as the service's
// other clients send it.
void _write(std::string& out, const Json& value) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      if (!first) out += ", ";
      first = false;
      out += _dump_scalar(Json(key));
      out += ": ";
      _write(out, member);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
      if (i) out += ", ";
      _write(out, value[i]);
    }
    out += ']';
  } else {
    out += _dump_scalar(value);
  }
}

// Only a JSON boolean true counts; a missing member, the number 1 or the text "true" gives false.
bool _is_true(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The base URL with a path, so the list's query never lands on the host name.
}  // namespace

bool feedback_kind_known(const std::string& kind) { return kind == "bug" || kind == "feature"; }

std::string voter_id_from_bytes(std::array<uint8_t, 16> bytes) {
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char* const HEX = "0123456789abcdef";
  std::string out = "app-";
  for (uint8_t b : bytes) {
    out += HEX[b >> 4];
    out += HEX[b & 0x0F];
  }
  return out;
}

std::string make_voter_id() {
  std::random_device rd;
  std::array<uint8_t, 16> bytes{};
  for (size_t i = 0; i < bytes.size(); i += 4) {
    // Each 32-bit word fills four bytes, lowest byte first, so 0x04030201 becomes 01 02 03 04. Six
    // of the 128 bits are then overwritten by voter_id_from_bytes.
    uint32_t word = rd();
    for (size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
  }
  return voter_id_from_bytes(bytes);
}

std::string feedback_body_text(const Json& payload) {
  std::string out;
  _write(out, payload);
  return out;
}

std::string voted_text(const std::string& kind, const Json& id) {
  // A text "12" and a number 12 both give "bug:12", so a vote is found again even if the service
  // changes the id's type.
  if (id.is_string()) return kind + ":" + id.get<std::string>();
  if (id.is_number()) return kind + ":" + id.dump();
  return "";
}

FeedbackBoard::FeedbackBoard(net::HttpClient& http, config::ConfigStore& cfg, std::string base_url)
    : http_(http), cfg_(cfg), base_url_(std::move(base_url)) {}

net::HttpRequest FeedbackBoard::_request(std::string method, std::string url) const {
  net::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = {{"User-Agent", FEEDBACK_USER_AGENT}};
  request.total_timeout = FEEDBACK_TIMEOUT;
  return request;
}

std::string FeedbackBoard::_fb_voter() {
  std::string id;
  // The callback returns true only when it changed the configuration. A usable stored id is kept
  // as it is, while a missing, empty or non-text value is replaced.
  auto saved = cfg_.change_if([&](Json& cfg) {
    auto it = cfg.find(FEEDBACK_VOTER_KEY);
    if (it != cfg.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      id = it->get<std::string>();
      return false;
    }
    id = make_voter_id();
    cfg[FEEDBACK_VOTER_KEY] = id;
    return true;
  });
  if (saved && !saved->ok()) throw std::runtime_error(saved->error());
  return id;
}

Json FeedbackBoard::_fb_post(const Json& payload) {
  net::HttpRequest request = _request("POST", base_url_);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = feedback_body_text(payload);
  auto answer = http_.fetch(request);
  if (!answer) throw std::runtime_error(answer.error());
  auto parsed = config::parse_json(answer->body);
  if (!parsed) throw std::runtime_error(parsed.error());
  if (!parsed->is_object()) throw std::runtime_error("the answer is not an object");
  return std::move(parsed).value();
}

// Called outside the try blocks of create and vote, as _fb_voter is, so a failed save reaches
// their caller and is not reported as a network error.
void FeedbackBoard::_record_voted(const std::string& text) {
  auto saved = cfg_.change_if([&](Json& cfg) {
    auto it = cfg.find(FEEDBACK_VOTED_KEY);
    if (it != cfg.end() && it->is_array()) {
      for (const auto& v : *it)
        if (v.is_string() && v.get_ref<const std::string&>() == text) return false;
      it->push_back(text);
    } else {
      // A value of another type holds no votes; the list starts over.
      cfg[FEEDBACK_VOTED_KEY] = Json::array({text});
    }
    return true;
  });
  if (saved && !saved->ok()) throw std::runtime_error(saved->error());
}

Json FeedbackBoard::list(const std::string& kind) {
  auto answer = http_.fetch(_request("GET", base_url_ + "?type=" + kind));
  if (!answer) return Json{{"items", nullptr}};
  auto parsed = config::parse_json(answer->body);
  if (!parsed || !parsed->is_object()) return Json{{"items", nullptr}};
  const Json& body = *parsed;
  auto items = body.find("items");
  // A missing or null "items" is an empty board and leaves this array empty; any other value that
  // is not an array makes the answer unusable and gives null.
  Json entries = Json::array();
  if (items != body.end() && !items->is_null()) {
    if (!items->is_array()) return Json{{"items", nullptr}};
    entries = *items;
  }
  Json voted = cfg_.read([](const Json& cfg) {
    auto it = cfg.find(FEEDBACK_VOTED_KEY);
    return it != cfg.end() && it->is_array() ? *it : Json::array();
  });
  auto is_voted = [&](const std::string& text) {
    // voted_text gives the empty text for an id that is neither text nor number. Without this test
    // an empty text in the stored list would mark such entries.
    if (text.empty()) return false;
    for (const auto& v : voted)
      if (v.is_string() && v.get_ref<const std::string&>() == text) return true;
    return false;
  };
  Json out = Json::array();
  for (auto& entry : entries) {
    // An entry that is not an object has no id to mark and nothing the page can show.
    if (!entry.is_object()) continue;
    auto id = entry.find("id");
    // Overwrites a "voted" member the service may have sent, so the mark depends on the local list
    // alone.
    entry["voted"] = id != entry.end() && is_voted(voted_text(kind, *id));
    out.push_back(std::move(entry));
  }
  return Json{{"items", std::move(out)}};
}

Json FeedbackBoard::create(const std::string& kind, const std::string& title, const std::string& text) {
  std::string voter = _fb_voter();
  Json payload = {{"action", "create"},
                  {"type", kind},
                  {"title", utf8_prefix(title, FEEDBACK_TITLE_MAX_CHARS)},
                  {"body", utf8_prefix(text, FEEDBACK_TEXT_MAX_CHARS)},
                  {"hp", ""},
                  {"voterId", voter}};
  Json response;
  try {
    response = _fb_post(payload);
  } catch (const std::exception&) {
    return _network_error();
  }
  if (_is_true(response, "ok")) {
    auto id = response.find("id");
    std::string entry = id == response.end() ? "" : voted_text(kind, *id);
    // For the kind "bug" an empty text id gives "bug:", whose 4 characters are not more than 3 +
    // 1, so it is not recorded.
    if (!entry.empty() && entry.size() > kind.size() + 1) _record_voted(entry);
  }
  return response;
}

Json FeedbackBoard::vote(const std::string& kind, const Json& id) {
  std::string voter = _fb_voter();
  Json payload = {{"action", "vote"}, {"type", kind}, {"id", id}, {"voterId", voter}};
  Json response;
  try {
    response = _fb_post(payload);
  } catch (const std::exception&) {
    return _network_error();
  }
  std::string entry = voted_text(kind, id);
  // An answer with "already" true counts like "ok": the entry is recorded too, and _record_voted
  // drops the repeat if the text is there.
  if (!entry.empty() && (_is_true(response, "ok") || _is_true(response, "already"))) _record_voted(entry);
  return response;
}

}  // namespace ryx::update
