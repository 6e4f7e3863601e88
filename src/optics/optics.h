#pragma once
// The engine's single road from a chosen look to the screen: immediate applies, fades of 16 ms
// frames, preset application with the editor kept in step, the A/B and library cycles, the gamma
// nudge, the display reset and the dimmer's emergency removal. Engine thread only, except
// `_apply_preset` (any thread: it only posts) and `applied()` (any thread).
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config_store.h"
#include "core/event_loop.h"
#include "core/optics_port.h"
#include "core/post_scope.h"
#include "core/preset_editor.h"
#include "core/status_line.h"
#include "optics/dimmer.h"
#include "optics/osd.h"
#include "optics/overlay_views.h"
#include "platform/displays.h"

namespace ryx {

inline constexpr int kFadeFrameMs = 16;
inline constexpr int kFadeMsDefault = 250;
inline constexpr double kNudgeStepDefault = 0.1;

inline constexpr const char* kGammaRejected = "Gamma rejected - is HDR enabled on this display?";
inline constexpr const char* kDisplayReset = "Display reset to default";
inline constexpr const char* kCycleTooShort = "// add 2+ presets to the cycle (Settings)";
inline constexpr const char* kDimmerRemoved = "Dimmer removed (emergency)";
inline constexpr const char* kGammaRestored = "// gamma restored (reset by the game)";
inline constexpr const char* kGammaLimited = "// gamma limited by Windows \u2014 extended range is off";
// The guard reads each display's ramp this often while the game has the focus, and says it
// restored one at most once a minute.
inline constexpr int64_t kGuardIntervalMs = 2000;
inline constexpr int64_t kGuardStatusEveryMs = 60000;

// "// gamma not applied on Display 2 — the driver changed it", for one or more display names.
std::string _gamma_changed_text(const std::string& displays);
// "// gamma bypassed on Display 2 — HDR is on".
std::string _gamma_bypassed_text(const std::string& displays);

// The eased fraction of a fade at t in [0, 1]: slow at both ends, exactly 0.5 at the middle.
double _fade_ease(double t);

// The five values of a preset record: numbers where the record has numbers, the preset defaults
// where a value is missing or not a number.
OpticsValues _preset_values(const config::Json& preset);

class Optics final : public OpticsPort {
 public:
  Optics(EventLoop& loop, config::ConfigStore& cfg, platform::Displays& displays, DimmerWindow& dim_win,
         BannerWindowFactory& banners, StatusLine status);
  ~Optics() override;
  Optics(const Optics&) = delete;
  Optics& operator=(const Optics&) = delete;

  // The editor takes this object as its port, so it is attached once both exist.
  void attach_editor(PresetEditor& editor) { editor_ = &editor; }

  // Refreshes the classic home tab's "Active display" box after every apply.
  std::function<void()> on_applied;
  // Whether the game has the focus; the guard restores ramps only then.
  std::function<bool()> game_focused;
  // The classic overlay's preset choice, once that overlay is built.
  std::function<void(const std::string&)> set_overlay_choice;

  // --- OpticsPort ---
  void _apply_now(const OpticsValues& values, const std::string& target) override;
  void fade_to(const OpticsValues& values, const std::string& target,
               std::optional<int> duration_ms = std::nullopt) override;
  void show_osd(const std::string& text, const std::string& target = config::ALL_MONITORS) override;
  void _apply_preset(const config::Json& preset) override;

  // `_apply_now` with its answer: true when the ramp was accepted.
  bool _apply_now_checked(const OpticsValues& values, const std::string& target);

  void _fade_to_editor(std::optional<int> duration_ms = std::nullopt);
  void apply_current();
  void reset_display();
  void ab_toggle();
  void cycle_preset();
  void nudge_gamma(int direction);
  void kill_dimmer();

  // The dimmer for a value of any JSON type (not a number counts as 0).
  void set_dim(const config::Json& percent) { dimmer_.set_dim(percent); }

  // Starts the guard's checks: one every kGuardIntervalMs, acting only while `gamma_guard` is on
  // and the game has the focus.
  void start_guard(int64_t first_delay_ms = kGuardIntervalMs);
  // One check: every display of the last final apply whose ramp was reset gets it again.
  void _guard_tick();

  // Names ("Display 2") of the displays whose ramp HDR bypassed at the last final apply.
  std::vector<std::string> bypassed_displays() const;

  // The quit path: stops the fade and destroys the dimmer and every banner. Ramps stay as they are.
  void destroy_windows();

  // What the program believes is on screen: the values of the last completed apply.
  OpticsValues applied() const;
  bool fading() const { return _fade_job != kNoTimer; }

  Dimmer& dimmer() { return dimmer_; }
  platform::Displays& displays() const { return displays_; }
  Osd& osd() { return osd_; }

  TimerId _fade_job = kNoTimer;
  int _ab_idx = -1;     // position in `ab_list` of the last ab_toggle; the settings tab resets it
  int _cycle_idx = -1;  // position in the library of the last cycle_preset

 private:
  void _apply_preset_now(const config::Json& preset);
  void _fade_frame(const OpticsValues& start, const OpticsValues& end, const std::string& target, int k,
                   int frames);
  void _cancel_fade();
  // An apply without a fade has reported already; what it found is said again after the success
  // text that follows it, so the success never covers it (a fade's last frame reports later anyway).
  void _repeat_notice(bool posted);
  bool _gamma(const OpticsValues& values, const std::string& target);
  // Posts onto the engine loop; the action is dropped once this object is gone, and its failures
  // never reach the loop.
  TimerId _post_after(int64_t delay_ms, std::function<void()> action);

  EventLoop& loop_;
  config::ConfigStore& cfg_;
  platform::Displays& displays_;
  StatusLine status_;
  PresetEditor* editor_ = nullptr;
  Dimmer dimmer_;
  Osd osd_;

  mutable std::mutex applied_mu_;
  OpticsValues applied_;
  std::vector<std::string> bypassed_;  // under applied_mu_
  // What the last final apply left on each display that took it: what the guard restores.
  std::vector<std::pair<std::string, platform::GammaRamp>> in_force_;
  std::optional<int64_t> restored_said_ms_;
  std::optional<std::string> notice_;  // what the last final apply found, beyond a plain refusal
  // Last: its posts are cancelled before any other member goes.
  PostScope posts_{loop_};
};

}  // namespace ryx
