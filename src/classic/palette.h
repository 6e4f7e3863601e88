#pragma once
// The classic interface's colours: the program's own palette, and the roles that drawn cards and
// labels name instead of colours, so that every theme can give them its own.
#include <string>
#include <string_view>

namespace ryx::classic {

// The palette of the "veldran" theme (hexadecimal RGB).
struct VeldranPalette {
  static constexpr const char* bg = "#0c0d0a";
  static constexpr const char* panel = "#15160f";
  static constexpr const char* input = "#0e0f0b";
  static constexpr const char* sel = "#2a2b1d";
  static constexpr const char* border = "#34352a";
  static constexpr const char* fg = "#bdb7a4";
  static constexpr const char* muted = "#6f6c5d";
  static constexpr const char* accent = "#c2a868";
  static constexpr const char* accent_hi = "#dcc488";
  static constexpr const char* accent_lo = "#9a8753";
  static constexpr const char* ink = "#0c0d0a";
  static constexpr const char* tab_active = "#d2ccba";
  static constexpr const char* good = "#8ac46a";
  static constexpr const char* warn = "#d8a043";
  static constexpr const char* bad = "#cf5b4e";
  static constexpr const char* text_hi = "#e9e4d4";
};

// A colour by its use; the theme in force decides the colour.
enum class Tone {
  fg,
  muted,
  accent,
  accent_hi,
  good,
  warn,
  bad,
  text_hi,
  ink,
  input,
  border,
  bg,
  sel,
  sel_text
};

// The veldran colour of a role.
const char* veldran_colour(Tone tone);

inline constexpr const char* TK_FONT = "Bahnschrift";
inline constexpr const char* TK_FONT_SB = "Bahnschrift SemiBold";

}  // namespace ryx::classic
