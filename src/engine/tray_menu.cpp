/*
 * Builds the tray menu as a list of texts and closures from the configuration and the updater's
 * state. Texts and presets are fixed when the menu is built, so a later change shows only after
 * another build, while the window and display actions are looked up in the app at each click.
 */
#include "engine/tray_menu.h"

#include "core/settings.h"
#include "engine/ryx_helper_app.h"

namespace ryx {

namespace {
TrayMenuItem item(std::string text, std::function<void()> run) {
  return {std::move(text), false, false, std::move(run)};
}
TrayMenuItem separator() { return {"", true, false, {}}; }
void run_if_set(const std::function<void()>& action) {
  if (action) action();
}
}  // namespace

std::vector<TrayMenuItem> _build_menu(RyxHelperApp& app) {
  // Every closure keeps this bare pointer, so the app must outlive the menu.
  RyxHelperApp* a = &app;
  std::vector<TrayMenuItem> menu;
  TrayMenuItem open = item("Open Ryx Helper", [a] { run_if_set(a->actions.show_window); });
  open.is_default = true;
  menu.push_back(std::move(open));
  menu.push_back(separator());
  const config::Json presets = config::SettingsView(app.cfg).presets();
  for (const auto& preset : presets) {
    if (!preset.is_object()) continue;
    std::string text = config::text_of(preset, config::preset_fields::NAME);
    // The stored hotkey text, unformatted: the menu shows what the file holds.
    const std::string hotkey = config::text_of(preset, config::preset_fields::HOTKEY);
    // A preset named "Night" with hotkey "F5" reads "Night  (F5)"; without a hotkey the name
    // stands alone.
    if (!hotkey.empty()) text += "  (" + hotkey + ")";
    // The closure owns a copy of the preset, because the loop's reference is gone by the time of a
    // click.
    menu.push_back(item(std::move(text), [a, preset] {
      if (a->actions.apply_preset) a->actions.apply_preset(preset);
    }));
  }
  menu.push_back(separator());
  menu.push_back(item("Quick Search", [a] { run_if_set(a->actions.show_quick); }));
  menu.push_back(item("Gamma Overlay", [a] { run_if_set(a->actions.toggle_overlay); }));
  menu.push_back(item("Reset Display", [a] { run_if_set(a->actions.reset_display); }));
  if (auto version = app.updates.update_version())
    menu.push_back(item("Install update v" + *version, [a] { a->updates.do_update(); }));
  menu.push_back(separator());
  menu.push_back(item("Quit", [a] { a->quit_app(); }));
  return menu;
}

std::string tray_tooltip() { return std::string(APP_NAME) + " " + V2_VERSION; }

}  // namespace ryx
