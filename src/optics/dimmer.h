#pragma once
// The screen dimmer: one black window over the whole virtual desktop whose opacity is the dim
// percentage. It is never shown unless its click-through styles are confirmed. Engine thread only.
#include <functional>
#include <optional>

#include "core/config_defaults.h"
#include "core/status_line.h"
#include "optics/overlay_views.h"
#include "platform/displays.h"

namespace ryx {

inline constexpr const char* kDimmerSkipped = "Dimmer skipped - overlay not click-through (input-safe)";
inline constexpr const char* kDimmerDisabled = "Dimmer disabled - could not keep overlay click-through";

// Highest dim accepted; the editors offer up to DIM_MAX.
inline constexpr double kDimAcceptMax = 90.0;

// A JSON number, or text that reads as a number (surrounding white space and a leading "+"
// allowed); anything else, NaN included, is nothing.
std::optional<double> _to_number(const config::Json& value);

class Dimmer {
 public:
  Dimmer(platform::Displays& displays, DimmerWindow& window, StatusLine status);
  Dimmer(const Dimmer&) = delete;
  Dimmer& operator=(const Dimmer&) = delete;

  // Shows, changes or hides the dimmer. A value that is not a number counts as 0.
  void set_dim(const config::Json& percent);
  void set_dim(double percent);

  // Creates the hidden dimmer when there is none; true only when it exists and is click-through.
  bool _ensure_dim_win();

  // Hides the dimmer if it exists; never creates it.
  void hide();
  // The quit path: destroys the window.
  void destroy();

  bool exists() const { return dim_win_; }

  // Whether the dimmer is to stay out of screen captures (`dim_exclude_capture`); read each time
  // the dimmer is shown.
  std::function<bool()> exclude_capture;
  // Any thread.
  bool capture_exclusion_available() const;

 private:
  platform::Displays& displays_;
  DimmerWindow& window_;
  StatusLine status_;
  bool dim_win_ = false;   // the window exists
  bool excluded_ = false;  // asked of the existing window; a new one starts seen by captures

  void _sync_capture();
};

}  // namespace ryx
