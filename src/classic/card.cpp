/*
 * Builds classic cards as plain data and picks their colours. Each helper returns a CardNode with
 * its kind and the fields passed for it, and rows and columns take over their child nodes, so a
 * card is a tree that owns its parts.
 */
#include "classic/card.h"

namespace ryx::classic {

const char* veldran_colour(Tone tone) {
  using P = VeldranPalette;
  // With no default label, compilers can warn when a new tone lacks a case. The return after the
  // switch covers values outside the enumerators.
  switch (tone) {
    case Tone::fg:
      return P::fg;
    case Tone::muted:
      return P::muted;
    case Tone::accent:
      return P::accent;
    case Tone::accent_hi:
      return P::accent_hi;
    case Tone::good:
      return P::good;
    case Tone::warn:
      return P::warn;
    case Tone::bad:
      return P::bad;
    case Tone::text_hi:
      return P::text_hi;
    case Tone::ink:
      return P::ink;
    case Tone::input:
      return P::input;
    case Tone::border:
      return P::border;
    case Tone::bg:
      return P::bg;
    case Tone::sel:
      return P::sel;
    // Selected text has no colour of its own and shares the accent.
    case Tone::sel_text:
      return P::accent;
  }
  return P::fg;
}

// Class n needs a value of at least 10 n. For 34, classes 1 to 3 get the first colours and best is
// 3, class 4 gets the middle ones because 34 is within 10 of 40, and 5 and 6 get the last.
PenBlocks pen_blocks(double pen) {
  PenBlocks out;
  for (int cls = 1; cls <= 6; ++cls) {
    const double t = cls * 10.0;
    if (pen >= t) {
      out.cells.push_back({cls, "#4a7a2e", "#eafce0"});
      // Classes rise, so the last assignment is the highest one reached; below 10, best keeps its
      // initial value.
      out.best = cls;
    } else if (pen >= t - 10) {
      out.cells.push_back({cls, "#b8862f", "#1a1408"});
    } else {
      out.cells.push_back({cls, "#23241a", "#55564a"});
    }
  }
  return out;
}

CardNode text(std::string s, TextStyle style) {
  CardNode n;
  n.kind = CardNode::Kind::text;
  n.text = std::move(s);
  n.style = std::move(style);
  return n;
}

CardNode image(std::string url, int width, int height) {
  CardNode n;
  n.kind = CardNode::Kind::image;
  n.url = std::move(url);
  n.width = width;
  n.height = height;
  return n;
}

CardNode button(std::string label, std::function<void()> on_click, bool accent) {
  CardNode n;
  n.kind = CardNode::Kind::button;
  n.text = std::move(label);
  n.on_click = std::move(on_click);
  n.accent_button = accent;
  return n;
}

CardNode row(CardNodes children) {
  CardNode n;
  n.kind = CardNode::Kind::row;
  n.children = std::move(children);
  return n;
}

CardNode column(CardNodes children) {
  CardNode n;
  n.kind = CardNode::Kind::column;
  n.children = std::move(children);
  return n;
}

CardNode section(std::string title) {
  CardNode n;
  n.kind = CardNode::Kind::section;
  n.text = std::move(title);
  return n;
}

CardNode spacer(int width, int height) {
  CardNode n;
  n.kind = CardNode::Kind::spacer;
  n.width = width;
  n.height = height;
  return n;
}

}  // namespace ryx::classic
