#pragma once
// Reading a page's positional arguments: whatever a page sends, a missing or mistyped argument
// reads as null or "" and never throws.
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "core/text.h"
#include "hotkeys/hotkey_strings.h"
#include "shell/api.h"

namespace ryx::shell {

inline const Json& _arg(const Json& args, size_t i) {
  static const Json null_value;
  return args.is_array() && i < args.size() ? args[i] : null_value;
}

inline std::string _string_arg(const Json& args, size_t i) {
  const Json& v = _arg(args, i);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// A page's number: a JSON number, or a text that reads wholly as one. Nothing otherwise.
inline std::optional<double> _number(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) return std::nullopt;
  std::string_view text = trim_ascii(v.get_ref<const std::string&>());
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(out))
    return std::nullopt;
  return out;
}

// The display form of a configuration member holding a hotkey ("unset" when absent).
inline Json _hotkey_of(const Json& cfg, const char* key) {
  return _fmt_hotkey(cfg.is_object() && cfg.contains(key) ? cfg[key] : Json());
}

// The quest status map of the configuration (an empty object when absent or not an object).
inline Json _quest_status_map(RyxHelperApp& app) {
  return app.cfg.read([](const Json& cfg) {
    auto it = cfg.find(config::keys::QUEST_STATUS);
    return it != cfg.end() && it->is_object() ? *it : Json::object();
  });
}

// A quest's entry in the status map, or null.
inline Json _status_of(const Json& status_map, const Json& qid) {
  if (!qid.is_string() || !status_map.is_object()) return Json();
  auto it = status_map.find(qid.get<std::string>());
  return it == status_map.end() ? Json() : *it;
}

}  // namespace ryx::shell
