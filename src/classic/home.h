#pragma once
// The Home tab's texts: the active display, the quick actions' labels and the hotkey summary, the
// preset buttons, the update banner and the About rows' links. Engine thread; the host mirrors the
// observables.
#include <optional>
#include <string>
#include <vector>

#include "core/observable.h"
#include "engine/ryx_helper_app.h"
#include "platform/launcher.h"

namespace ryx::classic {

inline constexpr int HOME_PRESETS_PER_ROW = 3;

// The About rows: label, then the address a click opens.
struct HomeLink {
  std::string label;
  std::string url;
};
const std::vector<HomeLink>& home_links();
// "made with ", the heart, then this.
std::string home_author_credit();
// "Ryx Helper  v{version}  —  free, no ads, no accounts, no telemetry."
std::string home_about_line(const std::string& version);

// The values line of the "Active display" group.
std::string home_values_line(const OpticsValues& v);
// Names split into rows of `per_row`, in order (the last row may be short).
std::vector<std::vector<std::string>> preset_rows(const std::vector<std::string>& names, int per_row);

class Home {
 public:
  // launcher: where the About links open; nullptr: they open nowhere.
  Home(RyxHelperApp& app, platform::Launcher* launcher);

  Observable<std::string> preset_var{"-"};  // the editor's preset name, "-" when empty
  Observable<std::string> values_var;       // from the applied values
  // "Reset (…)", "Overlay (…)", "Search (…)", "Cycle (…)".
  Observable<std::vector<std::string>> quick_labels_var;
  Observable<std::string> hotkeys_var;               // the three-line summary
  Observable<std::vector<std::string>> presets_var;  // the preset buttons, library order
  // The release the update banner offers; none hides it.
  Observable<std::optional<std::string>> update_banner_var;

  // After an application (and once when built).
  void _update_home();
  // After a save that changed a hotkey.
  void _update_home_hotkeys();
  // After a library change.
  void _rebuild_home_presets();

  // The preset buttons: the i-th preset of the library, as it is stored now.
  void apply_preset(int index);
  // The quick actions, in their order: reset, overlay, search, cycle.
  void quick_action(int index);
  void open_link(int index);
  void install_update();

 private:
  RyxHelperApp& app_;
  platform::Launcher* launcher_;
};

}  // namespace ryx::classic
