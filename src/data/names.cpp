/*
 * Turns links, slugs, second counts, item references and material ids from the dumps into display
 * text. A link goes through a fixed chain: cut to its last segment, decode the percent escapes to
 * raw bytes, repair those bytes as UTF-8, swap underscores for spaces, trim. The same trimming
 * finishes the material names. No state is kept between calls; trimmed text and collected ids are
 * views, valid only while the text or document behind them lives.
 */
#include "data/names.h"

#include <cmath>
#include <cstdint>

#include "core/text.h"

namespace ryx::veldran_data {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

char _upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Returns -1 for a character that is not a hex digit, which makes `_percent_decode` keep a
// malformed escape as literal text.
int _hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Invalid UTF-8 (from decoded escapes or from the dump itself) becomes U+FFFD per maximal invalid
// subpart, so names are always valid text for the JSON writers downstream.
std::string _utf8_repair(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  std::size_t i = 0;
  const std::size_t n = b.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(b[i]);
    if (c < 0x80) {
      out.push_back(b[i]);
      ++i;
      continue;
    }
    int need = 0;
    // These bounds apply to the first continuation byte. Narrowing them rejects overlong forms
    // after E0 and F0, surrogates after ED, and values beyond U+10FFFF after F4. Bytes that cannot
    // start a sequence reach the last branch and are replaced one by one.
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c == 0xE0) {
      need = 2;
      lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      need = 2;
    } else if (c == 0xED) {
      need = 2;
      hi = 0x9F;
    } else if (c == 0xF0) {
      need = 3;
      lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      need = 3;
    } else if (c == 0xF4) {
      need = 3;
      hi = 0x8F;
    } else {
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int got = 0;
    while (got < need && j < n) {
      const auto u = static_cast<unsigned char>(b[j]);
      const unsigned l = got == 0 ? lo : 0x80u, h = got == 0 ? hi : 0xBFu;
      if (u < l || u > h) break;
      ++j;
      ++got;
    }
    if (got == need) {
      out.append(b.substr(i, j - i));
    } else {
      out.append(kReplacement);
    }
    // Resumes at the byte that broke the sequence so that it is judged afresh: E2 80 41 gives one
    // U+FFFD and then "A". As `j` starts at `i + 1`, the loop advances even when no continuation
    // byte fits.
    i = j;
  }
  return out;
}

std::string _percent_decode(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A percent sign without two hex digits after it is copied unchanged. Repair waits until the
    // whole text is decoded because one character can span several escapes: %C3%A9 becomes the two
    // bytes of a single letter.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int h1 = _hex(s[i + 1]), h2 = _hex(s[i + 2]);
      if (h1 >= 0 && h2 >= 0) {
        bytes.push_back(static_cast<char>(h1 * 16 + h2));
        i += 2;
        continue;
      }
    }
    bytes.push_back(s[i]);
  }
  return _utf8_repair(bytes);
}

bool _is_space_cp(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Decodes the code point at `text[pos]`; `len` gets its byte length (1 for a stray byte).
std::uint32_t _decode_at(std::string_view text, std::size_t pos, std::size_t& len) {
  const auto c = static_cast<unsigned char>(text[pos]);
  // Lies outside the ranges `_is_space_cp` accepts, so trimming stops at a malformed byte instead
  // of removing it. `len` stays 1 on these paths.
  constexpr std::uint32_t kInvalid = 0xFFFFFFFFu;
  len = 1;
  if (c < 0x80) return c;
  const std::size_t need = c >= 0xF8 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (need == 0 || pos + need >= text.size()) return kInvalid;
  std::uint32_t cp = need == 1 ? (c & 0x1Fu) : need == 2 ? (c & 0x0Fu) : (c & 0x07u);
  for (std::size_t k = 1; k <= need; ++k) {
    const auto u = static_cast<unsigned char>(text[pos + k]);
    if ((u & 0xC0) != 0x80) return kInvalid;
    cp = (cp << 6) | (u & 0x3Fu);
  }
  len = need + 1;
  return cp;
}

}  // namespace

std::string_view trim_text(std::string_view text) {
  while (!text.empty()) {
    std::size_t len = 1;
    if (!_is_space_cp(_decode_at(text, 0, len))) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    // Walks back over at most three continuation bytes, since a UTF-8 character has at most four
    // bytes. For a trailing U+3000 (E3 80 80) `start` moves back two bytes, and the decoded length
    // 3 then reaches exactly the end of the text.
    for (int k = 0; k < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80; ++k)
      --start;
    std::size_t len = 1;
    const std::uint32_t cp = _decode_at(text, start, len);
    if (start + len != text.size()) {  // not one whole code point: a stray byte
      break;
    }
    if (!_is_space_cp(cp)) break;
    text.remove_suffix(len);
  }
  return text;
}

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower_ascii(text[i]) != lower_ascii(prefix[i])) return false;
  }
  return true;
}

std::optional<std::string> wiki_name(std::string_view link) {
  if (link.empty()) return std::nullopt;
  while (!link.empty() && link.back() == '/') link.remove_suffix(1);
  const auto slash = link.rfind('/');
  if (slash != std::string_view::npos) link.remove_prefix(slash + 1);
  // Decoding comes after the cut at the last slash, so an escaped %2F stays part of the title
  // instead of splitting it.
  std::string decoded = _percent_decode(link);
  for (char& c : decoded) {
    if (c == '_') c = ' ';
  }
  const std::string_view trimmed = trim_text(decoded);
  if (trimmed.empty()) return std::nullopt;
  // Copied because `trimmed` points into the local `decoded`.
  return std::string(trimmed);
}

std::optional<std::string> slug_name(std::string_view slug) {
  if (slug.empty()) return std::nullopt;
  std::string out;
  out.reserve(slug.size());
  bool piece_start = true;
  for (char c : slug) {
    if (c == '-') {
      out.push_back(' ');
      piece_start = true;
      continue;
    }
    // A digit also uses up the start of a piece, so "9x19-pst" becomes "9x19 Pst".
    out.push_back(piece_start ? _upper(c) : lower_ascii(c));
    piece_start = false;
  }
  return out;
}

std::string _duration(double seconds) {
  // The negated test also catches NaN, which `seconds <= 0` would let through to the integer
  // conversion.
  if (!(seconds > 0)) seconds = 0;
  // Out-of-range values would make the integer conversion undefined; no real duration is near.
  if (seconds > 9.0e18) seconds = 9.0e18;
  const auto total = static_cast<std::int64_t>(seconds);
  const std::int64_t days = total / 86400, hours = (total % 86400) / 3600, minutes = (total % 3600) / 60;
  // At most two units are shown, and minutes are dropped once there is a full day: 90061 gives "1d
  // 1h", 86700 gives "1d".
  if (days > 0)
    return hours ? std::to_string(days) + "d " + std::to_string(hours) + "h" : std::to_string(days) + "d";
  if (hours > 0) {
    return minutes ? std::to_string(hours) + "h " + std::to_string(minutes) + "m"
                   : std::to_string(hours) + "h";
  }
  return std::to_string(minutes) + "m";
}

std::string _duration(const JsonValue* seconds) { return _duration(number_or(seconds, 0.0)); }

namespace {

std::string_view _object_item_id(const JsonValue& obj) {
  std::string_view id = str_member(&obj, "id");
  return id.empty() ? str_member(&obj, "item") : id;
}

// Accepts a bare id, an object carrying one, or an array mixing both. An array inside an array is
// not descended into.
void _collect_ids(const JsonValue& v, std::vector<std::string_view>& out) {
  if (v.IsString()) {
    if (v.GetStringLength() > 0) out.push_back(str(&v));
  } else if (v.IsObject()) {
    const auto id = _object_item_id(v);
    if (!id.empty()) out.push_back(id);
  } else if (v.IsArray()) {
    for (const auto& e : v.GetArray()) {
      std::string_view id = e.IsString() ? str(&e) : e.IsObject() ? _object_item_id(e) : std::string_view{};
      if (!id.empty()) out.push_back(id);
    }
  }
}

}  // namespace

std::pair<std::vector<std::string_view>, std::size_t> _obj_item_ids(const JsonValue& objective) {
  std::vector<std::string_view> ids;
  for (std::string_view key : {"item", "items", "markerItem"}) {
    if (const JsonValue* v = member(&objective, key)) _collect_ids(*v, ids);
  }
  // Counted apart from `ids`: truthy entries of `items` count even when they yield no id, and
  // `item` counts only when `items` is missing, empty or not an array. With `item` "a" and `items`
  // ["b", "c"] there are three ids but the length is 2.
  std::size_t length = 0;
  const JsonValue* items = as_array(member(&objective, "items"));
  if (items != nullptr && !items->Empty()) {
    for (const auto& e : items->GetArray()) {
      if (truthy(&e)) ++length;
    }
  } else if (truthy(member(&objective, "item"))) {
    length = 1;
  }
  return {std::move(ids), length};
}

std::string _armor_material_name(std::string_view material_id, const JsonValue* entry) {
  std::string_view name = str_member(entry, "name");
  if (name.empty()) name = material_id;
  if (name.substr(0, 3) == "Mat") name.remove_prefix(3);
  std::string out;
  out.reserve(name.size() + 4);
  for (std::size_t i = 0; i < name.size(); ++i) {
    out.push_back(name[i]);
    // A space goes in only where a lowercase letter meets a capital, so a run of capitals stays
    // whole.
    if (i + 1 < name.size() && name[i] >= 'a' && name[i] <= 'z' && name[i + 1] >= 'A' && name[i + 1] <= 'Z') {
      out.push_back(' ');
    }
  }
  return std::string(trim_text(out));
}

}  // namespace ryx::veldran_data
