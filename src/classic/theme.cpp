/*
 * Chooses, applies and stores the interface theme. The constructor and cycle_theme both go through
 * apply_theme, which sets the observable look and writes the name to the configuration in memory;
 * cycle_theme then saves and updates the button and the status line.
 */
#include "classic/theme.h"

#include <array>

#include "core/settings.h"

namespace ryx::classic {

std::string theme_button_label(const std::string& theme) {
  if (theme == THEME_VELDRAN) return "THEME: RYX";
  if (theme == THEME_DARK) return "Theme: Dark";
  if (theme == THEME_LIGHT) return "Theme: Light";
  return "Theme";
}

std::string next_theme(const std::string& current, bool themed_package) {
  if (!themed_package) return THEME_VELDRAN;
  static constexpr std::array<const char*, 3> ORDER = {THEME_VELDRAN, THEME_DARK, THEME_LIGHT};
  // From "dark", i is 1 and the result is ORDER[2], "light"; from "light", (2 + 1) % 3 wraps to
  // "veldran".
  for (size_t i = 0; i < ORDER.size(); ++i)
    if (current == ORDER[i]) return ORDER[(i + 1) % ORDER.size()];
  return THEME_VELDRAN;
}

Theme::Theme(RyxHelperApp& app, bool themed_package) : app_(app), themed_package_(themed_package) {
  apply_theme(theme());
  theme_button_var.set(theme_button_label(theme()));
}

std::string Theme::theme() const { return app_.cfg.get_string(config::keys::THEME, THEME_VELDRAN); }

void Theme::apply_theme(const std::string& name) {
  // With the package, a name that is neither "veldran" nor "light" shows as dark, while the name
  // itself is stored unchanged below.
  if (name == THEME_VELDRAN)
    theme_var.set(THEME_VELDRAN);
  else if (themed_package_)
    theme_var.set(name == THEME_LIGHT ? THEME_LIGHT : THEME_DARK);
  config::Settings(app_.cfg).set_theme_unsaved(name);
}

void Theme::cycle_theme() {
  const std::string old = theme();
  const std::string now = next_theme(old, themed_package_);
  // True when exactly one side is "veldran": "light" to "veldran" switches, "dark" to "light" does
  // not.
  const bool switches_engine = (old == THEME_VELDRAN) != (now == THEME_VELDRAN);
  apply_theme(now);
  (void)app_.cfg.save();
  theme_button_var.set(theme_button_label(now));
  app_.status_var.set(switches_engine ? std::string("// theme set - restart app to fully apply")
                                      : "// theme: " + now);
}

}  // namespace ryx::classic
