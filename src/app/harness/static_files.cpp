/*
 * Maps a URL path to a regular file below a root directory and returns its bytes with a content
 * type. The path is decoded, checked as text, and then resolved on disk, where links are followed
 * before the result is compared with the root. Each refusal carries the status and reason for the
 * error response, so the serving step only passes them on.
 */
#include "app/harness/static_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

namespace ryx::harness {

namespace fs = std::filesystem;

namespace {

// Larger files are not pages or their assets.
constexpr std::uintmax_t kMaxStaticBytes = 64ull * 1024 * 1024;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes exactly once: "%2e%2e" becomes "..", while "%252e" becomes "%2e" and stays so. A "+" is
// kept as it is, and a cut-off or non-hex escape fails the whole path.
std::optional<std::string> percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    if (i + 2 >= in.size()) return std::nullopt;
    const int hi = hex_value(in[i + 1]);
    const int lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// True when `inner` is `outer` or lies below it (both canonical).
bool inside(const fs::path& outer, const fs::path& inner) {
  // Comparing component by component keeps /srv/ui2 from counting as inside /srv/ui, which a plain
  // string prefix would allow.
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

}  // namespace

// The text checks run on the decoded path, so an escaped slash or dot is treated like a literal
// one.
std::variant<fs::path, StaticRefusal> resolve_static_path(const fs::path& root, std::string_view url_path) {
  auto decoded = percent_decode(url_path);
  if (!decoded) return StaticRefusal{400, "malformed path"};
  const std::string& p = *decoded;
  if (p.empty()) return StaticRefusal{404, "not found"};
  // Reading bytes as unsigned keeps UTF-8 bytes from 0x80 up from looking negative and being taken
  // for control characters.
  for (unsigned char c : p) {
    if (c < 0x20 || c == 0x7f || c == '\\') return StaticRefusal{400, "bad path"};
  }
  std::vector<std::string> segments;
  size_t start = 0;
  for (;;) {
    const size_t slash = p.find('/', start);
    std::string seg = p.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Empty segments cover a leading slash, a doubled one and a trailing one, so "css/" gets 400
    // and no directory index is looked for.
    if (seg.empty() || seg == "." || seg == "..") return StaticRefusal{400, "bad path"};
    segments.push_back(std::move(seg));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::error_code ec;
  // The root is made canonical too, because comparing components only works when links are
  // resolved on both sides.
  const fs::path base = fs::canonical(root, ec);
  if (ec) return StaticRefusal{404, "not found"};
  fs::path candidate = base;
  for (const auto& seg : segments) candidate /= fs::path(seg);
  const fs::path real = fs::canonical(candidate, ec);
  if (ec) return StaticRefusal{404, "not found"};
  // A link may point anywhere: the file it resolves to must still be ours.
  if (!inside(base, real) || real == base) return StaticRefusal{404, "not found"};
  if (!fs::is_regular_file(real, ec) || ec) return StaticRefusal{404, "not found"};
  return real;
}

std::string mime_type_for(const fs::path& file) {
  std::string ext = file.extension().string();
  // Lower-casing lets "LOGO.PNG" find its type; an extension not in the table falls back to plain
  // bytes.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".webp", "image/webp"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

HttpResponse serve_static(const fs::path& root, std::string_view url_path) {
  auto resolved = resolve_static_path(root, url_path);
  if (auto* refusal = std::get_if<StaticRefusal>(&resolved))
    return error_response(refusal->status, refusal->reason);
  const fs::path& file = std::get<fs::path>(resolved);
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return error_response(404, "not found");
  // The size is tested before reading, so an oversized file is not loaded into memory.
  if (size > kMaxStaticBytes) return error_response(413, "file too large");
  std::ifstream in(file, std::ios::binary);
  if (!in) return error_response(404, "not found");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // Only the input stream is tested. Copying an empty file sets the fail bit on `bytes`, yet it is
  // still a valid answer with an empty body.
  if (in.bad()) return error_response(500, "read failed");
  HttpResponse r;
  r.status = 200;
  r.content_type = mime_type_for(file);
  r.body = std::move(bytes).str();
  return r;
}

}  // namespace ryx::harness
