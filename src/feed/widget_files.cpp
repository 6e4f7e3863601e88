#include "feed/widget_files.h"

#include <array>
#include <system_error>
#include <utility>
#include <vector>

#include "core/text.h"
#include "platform/os.h"

namespace ryx::icue_bridge {

namespace fs = std::filesystem;

std::string _normalize_rel(std::string_view rel) {
  std::vector<std::string_view> parts;
  std::string slashed(rel);
  for (char& c : slashed)
    if (c == '\\') c = '/';
  std::string_view rest = slashed;
  while (!rest.empty()) {
    auto cut = rest.find('/');
    std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

std::string _mime_type(const fs::path& file) {
  static constexpr std::array<std::pair<const char*, const char*>, 22> TYPES = {{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".txt", "text/plain"},
      {".xml", "text/xml"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
      {".bmp", "image/bmp"},
      {".map", "application/json"},
  }};
  const std::string ext = lower_ascii(os::path_to_utf8(file.extension()));
  for (const auto& [e, type] : TYPES)
    if (ext == e) return type;
  return "application/octet-stream";
}

namespace {

// Whole components: "veldran-items-evil" is not inside "veldran-items".
bool _inside(const fs::path& root, const fs::path& p) {
  auto r = root.begin(), re = root.end();
  auto q = p.begin(), qe = p.end();
  for (; r != re; ++r, ++q) {
    if (r->empty() && std::next(r) == re) break;  // a trailing separator of the root
    if (q == qe || *r != *q) return false;
  }
  return true;
}

fs::path _resolved(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  return ec ? fs::path() : out;
}

}  // namespace

std::variant<WidgetFile, WidgetRefusal> resolve_widget_file(const fs::path& root_in, std::string_view rel) {
  if (rel.find('\0') != std::string_view::npos) return WidgetRefusal{404};
  const fs::path root = _resolved(root_in);
  if (root.empty()) return WidgetRefusal{404};
  const std::string clean = _normalize_rel(rel);
  const fs::path target = _resolved(clean.empty() ? root : root / os::path_from_utf8(clean));
  if (target.empty()) return WidgetRefusal{404};
  if (!_inside(root, target)) return WidgetRefusal{403};
  std::error_code ec;
  if (!fs::is_regular_file(target, ec)) return WidgetRefusal{404};
  return WidgetFile{target, _mime_type(target)};
}

}  // namespace ryx::icue_bridge
