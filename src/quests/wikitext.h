#pragma once
// Wiki markup to plain readable text, for the quest guide.
#include <optional>
#include <string>
#include <string_view>

namespace ryx::quests {

// Strips the markup of one wiki section: its own leading heading, galleries (kept as "• caption"
// lines), tables, templates, file and namespace links, link brackets, emphasis and HTML tags; turns
// line-break tags into line breaks and list stars into "• "; collapses runs of blank lines.
// Nothing when no text is left, and also when the text is so pathological that the matcher gives
// up, so no half-cleaned markup ever reaches a page.
std::optional<std::string> _clean_wikitext(std::string_view raw);

}  // namespace ryx::quests
