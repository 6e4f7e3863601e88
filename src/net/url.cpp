/*
 * Splits, resolves and encodes URLs by plain string work. split_url decides what is acceptable:
 * resolve_location runs the base through it, and also a target that brings its own host, so only
 * http and https URLs come out. Other targets are joined to the base's origin and path and then
 * cleared of dot segments.
 */
#include "net/url.h"

#include <charconv>

namespace ryx::net {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Removes "." and ".." segments the way a browser does, so a relative redirect cannot climb
// above the root.
std::string remove_dot_segments(std::string_view path) {
  std::string out;
  std::size_t i = 0;
  // Each segment carries its leading slash: "/a/b/../c" is read as "/a", "/b", "/..", "/c". The
  // ".." cuts the output back to "/a", and the result is "/a/c".
  while (i < path.size()) {
    std::size_t next = path.find('/', i + 1);
    std::string_view seg = path.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i);
    if (seg == "/.") {
      if (next == std::string_view::npos) out += '/';
    } else if (seg == "/..") {
      auto cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
      // A final "." or ".." names a directory, so its slash stays: "/a/b/.." gives "/a/".
      if (next == std::string_view::npos) out += '/';
    } else {
      out += seg;
    }
    if (next == std::string_view::npos) break;
    i = next;
  }
  if (out.empty() || out[0] != '/') out.insert(out.begin(), '/');
  return out;
}

}  // namespace

std::optional<UrlParts> split_url(std::string_view url) {
  auto colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  UrlParts p;
  p.scheme = lower(url.substr(0, colon));
  if (p.scheme == "http") {
    p.port = 80;
  } else if (p.scheme == "https") {
    p.port = 443;
  } else {
    return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 3);
  // The fragment goes first, so that a "/" or "?" inside it is not taken for the start of the
  // path.
  auto hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  auto slash = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, slash);
  p.path_query = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (p.path_query[0] == '?') p.path_query.insert(p.path_query.begin(), '/');
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host = authority;
  std::string_view port;
  if (authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (auto c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (host.empty()) return std::nullopt;
  p.host = lower(host);
  // An empty port, as in "host:", keeps the scheme's default.
  if (!port.empty()) {
    int value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops quietly at the first character it cannot use, so the end check is what
    // refuses "80x".
    if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
      return std::nullopt;
    p.port = value;
  }
  return p;
}

std::optional<std::string> resolve_location(std::string_view base_url, std::string_view location) {
  auto base = split_url(base_url);
  if (!base) return std::nullopt;
  if (auto colon = location.find(':'); colon != std::string_view::npos) {
    std::string_view scheme = location.substr(0, colon);
    // A colon marks a scheme only when no "/", "?" or "#" stands before it: "/a:b" is a path,
    // while "ftp:x" counts as absolute and is refused by split_url.
    if (scheme.find_first_of("/?#") == std::string_view::npos) {
      if (!split_url(location)) return std::nullopt;
      return std::string(location);
    }
  }
  // UrlParts holds an IPv6 host without brackets, so they are put back before the port, which is
  // written out even when it is the default.
  std::string host = base->host.find(':') != std::string::npos ? "[" + base->host + "]" : base->host;
  std::string origin = base->scheme + "://" + host + ":" + std::to_string(base->port);
  if (location.substr(0, 2) == "//") {
    std::string url = base->scheme + ":" + std::string(location);
    if (!split_url(url)) return std::nullopt;
    return url;
  }
  if (location.empty()) return origin + base->path_query;
  std::string path = base->path_query.substr(0, base->path_query.find('?'));
  std::string target;
  if (location[0] == '/') {
    target = std::string(location);
  } else if (location[0] == '?') {
    target = path + std::string(location);
  } else {
    // The location replaces what follows the last slash: "c" against "/a/b" gives "/a/c".
    target = path.substr(0, path.rfind('/') + 1) + std::string(location);
  }
  auto hash = target.find('#');
  if (hash != std::string::npos) target.erase(hash);
  auto q = target.find('?');
  // The query is set aside so that dots and slashes in it are not treated as path segments.
  std::string query = q == std::string::npos ? std::string() : target.substr(q);
  return origin + remove_dot_segments(target.substr(0, q)) + query;
}

std::string percent_encode(std::string_view text, std::string_view keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, because a signed byte above 0x7F would shift to a negative index into kHex. 0xC3
    // gives the digits 12 and 3, so "%C3".
    auto c = static_cast<unsigned char>(ch);
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || (c < 0x80 && keep.find(ch) != std::string_view::npos)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace ryx::net
