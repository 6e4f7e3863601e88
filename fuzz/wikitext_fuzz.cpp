// Wiki section text comes from a remote wiki: cleaning must answer any text, and what it answers
// carries none of the markup that the page would otherwise show raw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text.h"
#include "quests/wikitext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  auto cleaned = ryx::quests::_clean_wikitext(raw);
  if (!cleaned) return 0;
  const std::string& text = *cleaned;
  if (text.empty() || ryx::is_ascii_space(text.front()) || ryx::is_ascii_space(text.back())) std::abort();
  if (text.find("\n\n\n") != std::string::npos) std::abort();
  // Any "<" with a ">" later but not right after it would be a tag the tag rule left behind.
  for (std::size_t open = text.find('<'); open != std::string::npos; open = text.find('<', open + 1)) {
    std::size_t close = text.find('>', open + 1);
    if (close != std::string::npos && close > open + 1) std::abort();
  }
  return 0;
}
