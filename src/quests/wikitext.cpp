#include "quests/wikitext.h"

#include <boost/regex.hpp>
#include <stdexcept>

#include "core/text.h"

namespace ryx::quests {

namespace {

constexpr const char* kBullet = "\xE2\x80\xA2 ";  // "• "

using Flags = boost::regex::flag_type;
constexpr Flags kPlain = boost::regex::perl;
// Boost lets "." cross line breaks unless told otherwise, so the rules that want it say so.
constexpr Flags kDotAll = boost::regex::perl | boost::regex::mod_s;
constexpr Flags kNoCase = boost::regex::perl | boost::regex::icase;

struct Patterns {
  // Boost's "^" and "." also treat \r and \f as line ends; wiki text breaks lines with \n only,
  // so the line rules spell that out.
  boost::regex heading{R"(\A==[^\n]*?==\s*)", kPlain};
  boost::regex gallery{R"(<gallery[^>]*>(.*?)</gallery>)", kDotAll | boost::regex::icase};
  boost::regex table{R"(\{\|.*?\|\})", kDotAll};
  boost::regex template_{R"(\{\{[^{}]*\}\})", kPlain};
  boost::regex file_link{R"(\[\[File:[^\]]*\]\])", kNoCase};
  boost::regex namespace_link{R"(\[\[[A-Za-z-]{2,12}:[^\]]*\]\])", kPlain};
  boost::regex link{R"(\[\[(?:[^|\]]*\|)?([^\]]+)\]\])", kPlain};
  boost::regex emphasis{R"('''?)", kPlain};
  boost::regex line_break{R"(<br\s*/?>)", kNoCase};
  boost::regex tag{R"(<[^>]+>)", kPlain};
  boost::regex bullet{R"((?:\A|(?<=\n))\*+\s*)", kPlain};
  boost::regex blank_lines{R"(\n{3,})", kPlain};
};

const Patterns& _patterns() {
  static const Patterns patterns;
  return patterns;
}

bool _starts_with_file_prefix(std::string_view line) {
  return line.size() >= 5 && lower_ascii(line.substr(0, 5)) == "file:";
}

// A gallery keeps only its captions, one "• caption" line per "File:name|caption" line.
std::string _gallery_captions(const boost::smatch& match) {
  std::string out;
  const std::string whole_body = match[1].str();
  std::string_view body = whole_body;
  while (true) {
    std::size_t end = body.find('\n');
    std::string_view line = trim_ascii(body.substr(0, end));
    std::size_t bar = line.find('|');
    if (bar != std::string_view::npos && _starts_with_file_prefix(line)) {
      std::string_view caption = trim_ascii(line.substr(bar + 1));
      if (!caption.empty()) {
        if (!out.empty()) out += '\n';
        out += kBullet;
        out += caption;
      }
    }
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  return out;
}

std::string _remove(const std::string& text, const boost::regex& re) {
  return boost::regex_replace(text, re, "");
}

}  // namespace

std::optional<std::string> _clean_wikitext(std::string_view raw) {
  const Patterns& p = _patterns();
  std::string text(raw);
  try {
    text = boost::regex_replace(text, p.heading, "", boost::format_first_only);
    text = boost::regex_replace(text, p.gallery, _gallery_captions);
    text = _remove(text, p.table);
    for (int pass = 0; pass < 4; ++pass) text = _remove(text, p.template_);
    text = _remove(text, p.file_link);
    text = _remove(text, p.namespace_link);
    text = boost::regex_replace(text, p.link, "$1");
    text = _remove(text, p.emphasis);
    text = boost::regex_replace(text, p.line_break, "\n");
    text = _remove(text, p.tag);
    text = boost::regex_replace(text, p.bullet, kBullet);
    text = boost::regex_replace(text, p.blank_lines, "\n\n");
  } catch (const std::runtime_error&) {
    // The matcher's work bound was hit (thousands of unclosed "[[" or "<"): no usable text.
    return std::nullopt;
  }
  std::string_view trimmed = trim_ascii(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace ryx::quests
