/*
 * Turns a wiki link into the plain text of one section of its article, with a JSON file as cache.
 * The link must first yield a title on the allowed domain; then a fresh cache entry answers it, or
 * else two API requests do, one for the list of sections and one for the wikitext of the section
 * found. Callers share the cache file through one mutex, which is released while the requests run.
 * An article without a fitting section is stored as a null text, while a failed request is
 * answered with "error" and not stored.
 */
#include "quests/quest_guide.h"

#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>
#include <boost/url/url_view.hpp>
#include <exception>

#include "core/text.h"
#include "net/service_urls.h"
#include "platform/os.h"

namespace ryx::quests {

using nlohmann::ordered_json;

std::string guide_user_agent() { return std::string("RyxHelper/2.0 (+") + kProductSite + ")"; }

double unix_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

namespace {

// The dot check accepts a suffix only where a host label begins: for "example.org",
// "en.example.org" passes and "myexample.org" does not. The comparison is by byte, so the caller
// lowers the case of both arguments.
bool _on_domain(std::string_view host, std::string_view domain) {
  // Without this, an empty domain would match a host that ends in a dot.
  if (domain.empty()) return false;
  if (host == domain) return true;
  return host.size() > domain.size() + 1 && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

// Links in the game data may carry raw UTF-8 (an IRI); escape it so the URL parser takes it.
std::string _escape_non_ascii(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // A plain char may be signed; a negative value would pass the test for ASCII and be a wrong
    // index into the hex digits.
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      // The two bytes C3 A9 become "%C3%A9". An existing "%" is ASCII and is copied as it is, so a
      // link that is already escaped is not escaped twice.
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

// Unlike the escaping above, this one also encodes ASCII delimiters, so a value cannot break out
// of its parameter: "A&B c" becomes "A%26B+c".
void _append_form_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    bool unreserved = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                      b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += c;
    } else if (b == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
}

// The pointer leads into the given object and is good only while that object lives unchanged. Null
// covers both a missing key and a value that is not an object, so lookups can be chained over JSON
// of unknown shape.
const ordered_json* _member(const ordered_json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The section number as the API wants it back: the API sends it as text; a number is accepted too.
std::optional<std::string> _section_index(const ordered_json& section) {
  const ordered_json* index = _member(section, "index");
  if (!index) return std::nullopt;
  if (index->is_string()) return index->get<std::string>();
  if (index->is_number_integer()) return index->dump();
  return std::nullopt;
}

// The whole title has to match, apart from case and outer blanks: " Walkthrough " fits, "Guide to
// keys" does not. The first match decides; if its index is unusable, later sections are not tried.
std::optional<std::string> _guide_section(const ordered_json& answer) {
  const ordered_json* parse = _member(answer, "parse");
  const ordered_json* sections = parse ? _member(*parse, "sections") : nullptr;
  if (!sections || !sections->is_array()) return std::nullopt;
  for (const auto& section : *sections) {
    const ordered_json* line = _member(section, "line");
    if (!line || !line->is_string()) continue;
    std::string title = lower_ascii(trim_ascii(line->get_ref<const std::string&>()));
    if (title == "guide" || title == "walkthrough") return _section_index(section);
  }
  return std::nullopt;
}

ordered_json _answer(const std::optional<std::string>& text, std::string_view wiki) {
  ordered_json out = ordered_json::object();
  out["text"] = text ? ordered_json(*text) : ordered_json(nullptr);
  out["url"] = std::string(wiki);
  return out;
}

}  // namespace

std::optional<std::string> _guide_title(std::string_view wiki, std::string_view wiki_domain) {
  if (wiki.empty()) return std::nullopt;
  // The parsed URL below only views this string, so it has to stay alive until the title has been
  // decoded.
  std::string escaped = _escape_non_ascii(wiki);
  auto parsed = boost::urls::parse_uri(escaped);
  if (!parsed) return std::nullopt;
  const boost::urls::url_view& u = *parsed;
  if (lower_ascii(u.scheme()) != "https") return std::nullopt;
  // IP address hosts are refused here, before the comparison of names.
  if (u.host_type() != boost::urls::host_type::name) return std::nullopt;
  // A percent-escaped host could decode to a different name than the one checked here.
  std::string host(u.encoded_host());
  if (host.find('%') != std::string::npos) return std::nullopt;
  if (!_on_domain(lower_ascii(host), lower_ascii(trim_ascii(wiki_domain)))) return std::nullopt;

  // The path is split while still encoded, so an escaped slash stays within the title:
  // "/wiki/A%2FB/" gives "A/B". The query and the fragment are not part of the path and drop out.
  std::string_view path = u.encoded_path();
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto encoded = boost::urls::make_pct_string_view(segment);
  if (!encoded) return std::nullopt;
  std::string title = encoded->decode();
  if (title.empty()) return std::nullopt;
  return title;
}

std::string _form_url(std::string_view url,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> params) {
  std::string out(url);
  // A base URL that already has a query is continued with "&"; otherwise the first parameter
  // follows "?" and the later ones "&", as in "?action=parse&page=X".
  char sep = out.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [key, value] : params) {
    out += sep;
    _append_form_encoded(out, key);
    out += '=';
    _append_form_encoded(out, value);
    sep = '&';
  }
  return out;
}

// The client is held by reference and must outlive this object. An empty clock, API URL or domain
// is replaced by its default, so the other methods need not check for them.
QuestGuide::QuestGuide(net::HttpClient& client, std::filesystem::path config_dir, UnixClock now,
                       std::string api_url, std::string wiki_domain)
    : client_(client),
      cache_path_(std::move(config_dir) / kGuideCacheFile),
      now_(now ? std::move(now) : UnixClock(unix_now)),
      api_url_(api_url.empty() ? net::wiki_api_url() : std::move(api_url)),
      wiki_domain_(wiki_domain.empty() ? net::wiki_domain() : std::move(wiki_domain)) {}

// Call with cache_mutex_ held. A missing, unreadable or malformed file counts as an empty cache:
// the parser reports bad text as a discarded value, which is not an object.
ordered_json QuestGuide::_read_cache() const {
  auto text = os::read_file(cache_path_);
  if (!text) return ordered_json::object();
  ordered_json cache = ordered_json::parse(text.value(), nullptr, /*allow_exceptions=*/false);
  return cache.is_object() ? cache : ordered_json::object();
}

// Tells two empty results apart: ok false means that no usable answer came, ok true without text
// means that no fitting section was found.
QuestGuide::Fetched QuestGuide::_fetch(const std::string& title) {
  // The parameters are views of strings such as title, which live until the call returns.
  auto ask = [&](std::initializer_list<std::pair<std::string_view, std::string_view>> params) {
    net::HttpRequest request;
    request.url = _form_url(api_url_, params);
    request.headers = {{"User-Agent", guide_user_agent()}};
    request.total_timeout = kGuideTimeout;
    // Long articles run to a few megabytes of wikitext.
    request.max_body_bytes = std::size_t{32} << 20;
    std::optional<ordered_json> answer;
    auto response = client_.fetch(request);
    if (!response) return answer;
    ordered_json body = ordered_json::parse(response->body, nullptr, /*allow_exceptions=*/false);
    // A body that is not a JSON object, such as an HTML page, counts as no answer.
    if (body.is_object()) answer = std::move(body);
    return answer;
  };

  Fetched out;
  auto sections = ask({{"action", "parse"}, {"page", title}, {"prop", "sections"}, {"format", "json"}});
  if (!sections) return out;
  auto index = _guide_section(*sections);
  if (!index) {
    out.ok = true;
    return out;
  }
  auto source = ask(
      {{"action", "parse"}, {"page", title}, {"section", *index}, {"prop", "wikitext"}, {"format", "json"}});
  if (!source) return out;
  const ordered_json* parse = _member(*source, "parse");
  const ordered_json* wikitext = parse ? _member(*parse, "wikitext") : nullptr;
  // The API's JSON puts the wikitext under the key "*" inside "wikitext".
  const ordered_json* raw = wikitext ? _member(*wikitext, "*") : nullptr;
  out.text = _clean_wikitext(raw && raw->is_string() ? raw->get_ref<const std::string&>() : std::string());
  out.ok = true;
  return out;
}

ordered_json QuestGuide::get_quest_guide(std::string_view wiki) {
  auto title = _guide_title(wiki, wiki_domain_);
  // A refused link is not an error: it gets a null text, and neither the cache nor the network is
  // touched.
  if (!title) return _answer(std::nullopt, wiki);
  // The key is the link as given, not the title, so two spellings of one article's link have
  // separate entries.
  const std::string key(wiki);
  try {
    {
      std::lock_guard lock(cache_mutex_);
      ordered_json cache = _read_cache();
      const ordered_json* entry = _member(cache, key.c_str());
      const ordered_json* ts = entry ? _member(*entry, "ts") : nullptr;
      const ordered_json* text = entry ? _member(*entry, "text") : nullptr;
      // An entry needs both fields with the right types. A null text is a valid hit, so an article
      // without a guide is not asked for again each time. With ts 1000 the entry still serves at
      // 605799 and has expired at 605800.
      if (ts && ts->is_number() && text && (text->is_string() || text->is_null()) &&
          now_() - ts->get<double>() < GUIDE_TTL_S) {
        return _answer(text->is_string() ? std::optional(text->get<std::string>()) : std::nullopt, wiki);
      }
    }

    // No lock is held here, so a slow request does not hold up callers whose answers are cached.
    // Two callers with the same link may both fetch it; the later one to store overwrites the
    // entry.
    Fetched fetched = _fetch(*title);
    if (!fetched.ok) {
      ordered_json out = _answer(std::nullopt, wiki);
      out["error"] = true;
      return out;
    }

    {
      // Read again: another call may have stored its own entry while this one was fetching.
      std::lock_guard lock(cache_mutex_);
      ordered_json cache = _read_cache();
      ordered_json entry = ordered_json::object();
      entry["text"] = fetched.text ? ordered_json(*fetched.text) : ordered_json(nullptr);
      entry["ts"] = now_();
      cache[key] = std::move(entry);
      // The guide is answered even when it cannot be kept.
      (void)os::replace_file_atomically(cache_path_,
                                        cache.dump(-1, ' ', true, ordered_json::error_handler_t::replace));
    }
    return _answer(fetched.text, wiki);
  } catch (const std::exception&) {
    // An exception is answered like a failed request, so the caller has one form of failure to
    // handle.
    ordered_json out = _answer(std::nullopt, wiki);
    out["error"] = true;
    return out;
  }
}

}  // namespace ryx::quests
