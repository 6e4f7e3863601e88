/*
 * Translates key names between toolkit, stored, display and binding forms. The lookups share one
 * linear search over constant tables, and both the display and the binding form test for a keypad
 * token before cutting the text at plus signs.
 */
#include "hotkeys/hotkey_strings.h"

#include <algorithm>
#include <vector>

#include "core/text.h"

namespace ryx {

namespace {

// The result type follows the table's second column, so names and scan codes share one search.
// Returned views point into the constant tables, not into the name passed in.
template <class Table>
auto _look_up(const Table& table, std::string_view name) -> std::optional<decltype(table[0].second)> {
  for (const auto& [from, to] : table) {
    if (from == name) return to;
  }
  return std::nullopt;
}

bool _is_digit(char c) { return c >= '0' && c <= '9'; }
char _upper_char(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool _all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), _is_digit); }

// A toolkit may report a key's character itself (a letter of another script): one UTF-8 sequence
// counts as one character, as it does for the user.
bool _is_one_character(std::string_view s) {
  if (s.size() == 1) return true;
  if (s.empty() || s.size() > 4) return false;
  auto lead = static_cast<unsigned char>(s[0]);
  // The lead byte gives the sequence length: 0xC3 0xA9 yields 2 and passes, while a stray
  // continuation byte in front yields 0, which never equals the size.
  size_t len = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (len != s.size()) return false;
  return std::all_of(s.begin() + 1, s.end(),
                     [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; });
}

// Keeps empty pieces, so callers must skip them: "num+" yields "num" and "". The pieces are views
// into the text, which has to outlive them.
std::vector<std::string_view> _split_plus(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
}

}  // namespace

std::optional<std::string_view> _alias_key(std::string_view name) { return _look_up(HOTKEY_ALIASES, name); }
std::optional<std::string_view> _special_key(std::string_view keysym) {
  return _look_up(SPECIAL_KEYS, keysym);
}
std::optional<std::string_view> _mod_key(std::string_view keysym) { return _look_up(MOD_KEYS, keysym); }
std::optional<int> _numpad_scan_code(std::string_view token) { return _look_up(NUMPAD_TOKENS, token); }

std::string _fmt_hotkey(std::string_view hotkey) {
  if (hotkey.empty()) return "unset";
  std::string hk = lower_ascii(trim_ascii(hotkey));
  if (hk == "num+") return "Num +";
  if (hk == "num-") return "Num -";
  std::string out;
  for (std::string_view piece : _split_plus(hk)) {
    if (piece.empty()) continue;
    if (!out.empty()) out += '+';
    // Raises only a to z, so "ctrl+page up" becomes "Ctrl+Page up" and a UTF-8 lead byte passes
    // unchanged.
    out += _upper_char(piece.front());
    out.append(piece.substr(1));
  }
  return out;
}

std::string _fmt_hotkey(const config::Json& hotkey) {
  if (!hotkey.is_string()) return "unset";
  return _fmt_hotkey(std::string_view(hotkey.get_ref<const std::string&>()));
}

HotkeyBinding _bind_form(std::string_view hotkey) {
  HotkeyBinding binding;
  // Must precede the split, which would cut "num+" down to "num". A match leaves the combination
  // empty.
  if (auto scan = _numpad_scan_code(lower_ascii(hotkey))) {
    binding.scan_code = *scan;
    return binding;
  }
  for (std::string_view raw : _split_plus(hotkey)) {
    std::string_view piece = trim_ascii(raw);
    if (piece.empty()) continue;
    if (!binding.combination.empty()) binding.combination += '+';
    if (auto key = _alias_key(lower_ascii(piece))) {
      binding.combination.append(*key);
    } else {
      binding.combination.append(piece);
    }
  }
  return binding;
}

// The tables go first because the later rules would merely lower-case their names: "Prior" has to
// give "page up", not "prior".
std::string _normalize_key(std::string_view keysym) {
  if (auto special = _special_key(keysym)) return std::string(*special);
  if (auto alias = _alias_key(keysym)) return std::string(*alias);
  if (_is_one_character(keysym)) return lower_ascii(keysym);
  if (keysym.size() > 1 && keysym.front() == 'F' && _all_digits(keysym.substr(1))) return lower_ascii(keysym);
  // Keypad digits record as the bare digit, so "KP_7" gives "7".
  if (keysym.size() > 3 && keysym.substr(0, 3) == "KP_" && _all_digits(keysym.substr(3))) {
    return std::string(keysym.substr(3));
  }
  return lower_ascii(keysym);
}

}  // namespace ryx
