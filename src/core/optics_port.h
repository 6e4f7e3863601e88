#pragma once
// The display entry points that the preset editor and start-up call, filled by the optics
// component; tests stand in a recorder.
#include <optional>
#include <string>

#include "core/config_defaults.h"

namespace ryx {

struct OpticsValues {
  double gamma = 1.0;
  double brightness = 0.0;
  double contrast = 1.0;
  double warmth = 0.0;
  double dim = 0.0;
  bool operator==(const OpticsValues&) const = default;
};

class OpticsPort {
 public:
  virtual ~OpticsPort() = default;
  // Applies the values to the target at once, without a fade.
  virtual void _apply_now(const OpticsValues& values, const std::string& target) = 0;
  // Fades the display to the values on the target; without a duration, the configured fade.
  virtual void fade_to(const OpticsValues& values, const std::string& target,
                       std::optional<int> duration_ms = std::nullopt) = 0;
  // The on-screen banner naming what was applied.
  virtual void show_osd(const std::string& text, const std::string& target) = 0;
  // Queues the full application of a preset record (posted onto the engine loop; any thread).
  virtual void _apply_preset(const config::Json& preset) = 0;
};

// Global hotkey registration, as the preset library and the recorder see it.
class HotkeyPort {
 public:
  virtual ~HotkeyPort() = default;
  virtual bool available() const = 0;
  virtual void register_hotkeys() = 0;
  virtual void remove_all() = 0;
};

}  // namespace ryx
