/*
 * Produces the Home tab's texts and carries out its clicks. The constructor fills the observables
 * once; after that the _update and _rebuild methods recompute them from the engine's current state
 * when their owner calls them. Buttons come back as plain indexes, so the order of the published
 * lists must match the order the click methods use.
 */
#include "classic/home.h"

#include <cstdio>

#include "core/settings.h"
#include "hotkeys/hotkey_strings.h"
#include "ryx/build_config.h"

namespace ryx::classic {

const std::vector<HomeLink>& home_links() {
  static const std::vector<HomeLink> links = {
      {"Website, guides & downloads", build::kWebsiteUrl},
      {"Request a feature  /  report a bug", build::kFeedbackPageUrl},
      {"Support the project on Ko-fi", build::kDonateUrl},
  };
  return links;
}

std::string home_author_credit() { return build::kAuthorCredit; }

std::string home_about_line(const std::string& version) {
  return std::string(APP_NAME) + "  v" + version + "  \u2014  free, no ads, no accounts, no telemetry.";
}

// Brightness carries its sign: 0.1 shows as "+0.10" and 0 as "+0.00". Dim is printed as it stands
// with a percent sign, so it is expected on a 0 to 100 scale.
std::string home_values_line(const OpticsValues& v) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "Gamma %.2f    Bright %+.2f    Contrast %.2f    Warmth %.0f    Dim %.0f%%",
                v.gamma, v.brightness + 0.0, v.contrast, v.warmth, v.dim);  // + 0.0: no "-0.00"
  return buf;
}

// per_row must be above zero, as it is the divisor. Seven names with per_row 3 give rows of 3, 3
// and 1; no names give no rows.
std::vector<std::vector<std::string>> preset_rows(const std::vector<std::string>& names, int per_row) {
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i % static_cast<size_t>(per_row) == 0) rows.emplace_back();
    rows.back().push_back(names[i]);
  }
  return rows;
}

Home::Home(RyxHelperApp& app, platform::Launcher* launcher) : app_(app), launcher_(launcher) {
  // Both levels must hold a value: the outer one is the answer itself, the inner one the release
  // in it. Otherwise the banner stays hidden.
  if (auto info = app_.updates._update_info(); info && *info) update_banner_var.set((*info)->version);
  _rebuild_home_presets();
  _update_home_hotkeys();
  _update_home();
}

void Home::_update_home() {
  const std::string name = app_.editor.name_var.get();
  preset_var.set(name.empty() ? "-" : name);
  values_var.set(home_values_line(app_.optics.applied()));
}

void Home::_update_home_hotkeys() {
  // One snapshot serves both texts, so the button labels and the summary cannot disagree about a
  // hotkey.
  const config::Json cfg = app_.cfg.snapshot();
  auto hk = [&cfg](const char* key) {
    auto it = cfg.find(key);
    return it == cfg.end() ? std::string("unset") : _fmt_hotkey(*it);
  };
  namespace k = config::keys;
  // The order must match the cases of quick_action, which receives the position of the clicked
  // label.
  quick_labels_var.set({"Reset (" + hk(k::RESET_HOTKEY) + ")", "Overlay (" + hk(k::OVERLAY_HOTKEY) + ")",
                        "Search (" + hk(k::QUICK_HOTKEY) + ")", "Cycle (" + hk(k::AB_HOTKEY) + ")"});
  hotkeys_var.set(hk(k::NUDGE_UP_HOTKEY) + " / " + hk(k::NUDGE_DOWN_HOTKEY) +
                  "   brighten / darken gamma (in raid)\n" + hk(k::OVERLAY_HOTKEY) + "  overlay     " +
                  hk(k::AB_HOTKEY) + "  cycle presets     " + hk(k::QUICK_HOTKEY) +
                  "  quick search ($item price \u00b7 #item amount)\n" + hk(k::CYCLE_HOTKEY) +
                  "  cycle presets     " + hk(k::RESET_HOTKEY) + "  reset     Ctrl+Alt+End  kill dimmer");
}

void Home::_rebuild_home_presets() {
  std::vector<std::string> names;
  // A preset without a name still gets an entry, an empty one. Skipping it would shift the later
  // buttons against the indexes apply_preset uses.
  for (const auto& p : config::SettingsView(app_.cfg).presets())
    names.push_back(config::name_of(p).value_or(""));
  presets_var.set(std::move(names));
}

// Reads the library again instead of trusting the button list, so an index left over from a longer
// library is ignored.
void Home::apply_preset(int index) {
  const config::Json presets = config::SettingsView(app_.cfg).presets();
  if (index < 0 || static_cast<size_t>(index) >= presets.size()) return;
  app_.optics._apply_preset(presets[static_cast<size_t>(index)]);
}

void Home::quick_action(int index) {
  // A hook nobody has set is an empty std::function, and calling it would throw; hence the test in
  // each case.
  HotkeyActions& a = app_.actions;
  switch (index) {
    case 0:
      if (a.reset_display) a.reset_display();
      break;
    case 1:
      if (a.toggle_overlay) a.toggle_overlay();
      break;
    case 2:
      if (a.show_quick) a.show_quick();
      break;
    case 3:
      if (a.ab_toggle) a.ab_toggle();
      break;
    default:
      break;
  }
}

void Home::open_link(int index) {
  const auto& links = home_links();
  if (!launcher_ || index < 0 || static_cast<size_t>(index) >= links.size()) return;
  (void)launcher_->open_url(links[static_cast<size_t>(index)].url);
}

void Home::install_update() { app_.updates.do_update(); }

}  // namespace ryx::classic
