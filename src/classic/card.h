#pragma once
// A drawn panel of the classic interface (item cards, quest and map cards, the reference tabs'
// detail areas) as plain data: the engine decides every text, colour and size, the widget host
// only lays the nodes out. A card is redrawn whole: a new Card replaces the old one.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "classic/palette.h"

namespace ryx::classic {

struct TextStyle {
  bool semibold = false;
  int size = 10;  // points
  Tone tone = Tone::fg;
  std::optional<std::string> colour;  // "#rrggbb"; wins over the tone
  int wrap_px = 0;                    // 0: one line
  int width_chars = 0;                // a fixed width in characters (0: as wide as the text)
  bool mono = false;
};

// A style by its size, role and weight, the order the cards name them in.
inline TextStyle styled(int size, Tone tone = Tone::fg, bool semibold = false) {
  TextStyle s;
  s.size = size;
  s.tone = tone;
  s.semibold = semibold;
  return s;
}

// One armour-class cell of the penetration blocks.
struct PenCell {
  int cls = 0;
  std::string background;  // "#rrggbb"
  std::string text;        // "#rrggbb"
};

struct PenBlocks {
  std::vector<PenCell> cells;  // classes 1 to 6
  int best = 0;                // the highest class pierced reliably; 0 when none
};

// `_pen_blocks`: green from class x 10 up, amber from 10 below that, dark otherwise.
PenBlocks pen_blocks(double pen);

// One part of the boss body outline, with its colours decided.
struct BodyPart {
  std::string code;   // "Head", "Chest", ...
  std::string label;  // "HEAD", "THORAX", ...
  int left = 0, top = 0, right = 0, bottom = 0;
  bool oval = false;
  std::string fill;     // "#rrggbb"
  std::string text;     // "#rrggbb"
  std::string hp_text;  // the HP, or "-"
};

struct CardNode;
using CardNodes = std::vector<CardNode>;

struct CardNode {
  enum class Kind {
    text,        // `text` in `style`
    image,       // `url` shown within width x height; empty until it has arrived
    button,      // `text`; a click runs `on_click` on the engine thread
    row,         // `children` side by side, top-aligned
    column,      // `children` one below the other
    section,     // `_sec`: `text` in accent, semibold 11, 10 px above and 2 below
    pen_blocks,  // `pen`
    sparkline,   // `values` in width x height
    boss_body,   // `parts` on a 210 x 292 canvas
    separator,   // a horizontal line
    spacer,      // width x height of nothing
  };
  Kind kind = Kind::text;
  std::string text;
  TextStyle style;
  std::string url;
  int width = 0, height = 0;
  std::function<void()> on_click;
  PenBlocks pen;
  std::vector<double> values;
  std::vector<BodyPart> parts;
  CardNodes children;
  bool accent_button = false;  // buttons: the accent style
  bool expand = false;         // in a row: takes the spare width (pushes what follows to the right)
};

using Card = CardNodes;  // one below the other

// Builders, so that the cards read like their outlines.
CardNode text(std::string s, TextStyle style = {});
CardNode image(std::string url, int width, int height);
CardNode button(std::string label, std::function<void()> on_click, bool accent = false);
CardNode row(CardNodes children);
CardNode column(CardNodes children);
CardNode section(std::string title);
CardNode spacer(int width, int height);

}  // namespace ryx::classic
