#pragma once
// The texts of a card depth first (labels, buttons and section headings), as the tests read them.
#include <string>
#include <vector>

#include "classic/card.h"

namespace ryx::classic::testing {

inline void collect_texts(const CardNodes& nodes, std::vector<std::string>& out) {
  for (const auto& n : nodes) {
    if (!n.text.empty()) out.push_back(n.text);
    collect_texts(n.children, out);
  }
}

inline std::vector<std::string> texts_of(const CardNodes& card) {
  std::vector<std::string> out;
  collect_texts(card, out);
  return out;
}

inline bool has_text(const CardNodes& card, const std::string& t) {
  for (const auto& s : texts_of(card))
    if (s == t) return true;
  return false;
}

inline const CardNode* find_kind(const CardNodes& nodes, CardNode::Kind kind) {
  for (const auto& n : nodes) {
    if (n.kind == kind) return &n;
    if (const CardNode* c = find_kind(n.children, kind)) return c;
  }
  return nullptr;
}

}  // namespace ryx::classic::testing
