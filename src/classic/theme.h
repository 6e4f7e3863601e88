#pragma once
// The classic interface's theme: its name in the configuration, the header button's label and
// the cycling through the themes this build has. The widget host mirrors `theme_var` to restyle.
#include <string>

#include "core/observable.h"
#include "engine/ryx_helper_app.h"

namespace ryx::classic {

inline constexpr const char* THEME_VELDRAN = "veldran";
inline constexpr const char* THEME_DARK = "dark";
inline constexpr const char* THEME_LIGHT = "light";

// The header button's text for a theme name.
std::string theme_button_label(const std::string& theme);
// The theme after `current` in the order this build offers, wrapping; a name outside the order
// gives "veldran", and without the themed-widget package it is always "veldran".
std::string next_theme(const std::string& current, bool themed_package);

class Theme {
 public:
  // Applies the stored theme (engine thread).
  Theme(RyxHelperApp& app, bool themed_package);

  // Sets the theme up and stores its name in the configuration, without saving. Without the
  // themed-widget package the look stays as it is, but the name is stored all the same.
  void apply_theme(const std::string& name);
  // Steps to the next theme, saves, relabels the button and says on the status line whether the
  // change needs a restart (switching between the own style and the package's).
  void cycle_theme();

  // The stored theme name.
  std::string theme() const;

  // The look in force, which the host follows: "veldran", "dark" or "light".
  Observable<std::string> theme_var{THEME_VELDRAN};
  Observable<std::string> theme_button_var;

 private:
  RyxHelperApp& app_;
  const bool themed_package_;
};

}  // namespace ryx::classic
