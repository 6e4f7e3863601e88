/*
 * Turns a chosen look into gamma ramps and a dimmer opacity. Most requests go through fade_to,
 * which cancels a running fade and then either applies at once or runs a chain of posted frames
 * ending in _apply_now_checked. That final apply records the values, the bypassed displays and the
 * ramps in force, and reports what went wrong. The next fade starts from the recorded values, and
 * the periodic guard reloads recorded ramps that a display no longer holds. The mutex covers only
 * the recorded values and bypassed names, which other threads may read; the rest belongs to the
 * engine thread.
 */
#include "optics/optics.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <vector>

#include "core/engine_thread.h"
#include "core/quietly.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "optics/ramp.h"

namespace ryx {

using config::Json;

namespace {

// Sets a guard flag of the editor for a scope and restores it on every path.
class FlagGuard {
 public:
  explicit FlagGuard(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
  // Puts back the earlier value rather than false, so an inner guard does not clear a flag that an
  // outer one still needs.
  ~FlagGuard() { flag_ = before_; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& flag_;
  bool before_;
};

// Python-style modulo: never negative for a positive count.
int wrap_index(int64_t value, int64_t count) { return static_cast<int>(((value % count) + count) % count); }

// to_chars ignores the locale, so the separator is always a point: 1.5 gives "1.50". A value too
// long for the buffer gives "?".
std::string two_decimals(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("?");
}

OpticsValues lerp(const OpticsValues& a, const OpticsValues& b, double e) {
  return {a.gamma + (b.gamma - a.gamma) * e, a.brightness + (b.brightness - a.brightness) * e,
          a.contrast + (b.contrast - a.contrast) * e, a.warmth + (b.warmth - a.warmth) * e,
          a.dim + (b.dim - a.dim) * e};
}

}  // namespace

std::string _gamma_changed_text(const std::string& displays) {
  return "// gamma not applied on " + displays + " \u2014 the driver changed it";
}

std::string _gamma_bypassed_text(const std::string& displays) {
  return "// gamma bypassed on " + displays + " \u2014 HDR is on";
}

// At t = 0.25 this is 0.0625 * 2.5 = 0.15625, so a quarter of the time covers less than a sixth of
// the way.
double _fade_ease(double t) { return t * t * (3.0 - 2.0 * t); }

OpticsValues _preset_values(const Json& preset) {
  using config::number_of;
  namespace field = config::preset_fields;
  return {number_of(preset, field::GAMMA, config::GAMMA_DEF),
          number_of(preset, field::BRIGHTNESS, config::BRIGHT_DEF),
          number_of(preset, field::CONTRAST, config::CONTRAST_DEF), number_of(preset, field::WARMTH, 0.0),
          number_of(preset, field::DIM, 0.0)};
}

Optics::Optics(EventLoop& loop, config::ConfigStore& cfg, platform::Displays& displays, DimmerWindow& dim_win,
               BannerWindowFactory& banners, StatusLine status)
    : loop_(loop),
      cfg_(cfg),
      displays_(displays),
      status_(status),
      dimmer_(displays, dim_win, status),
      osd_(loop, cfg, displays, banners) {
  dimmer_.exclude_capture = [this] { return config::SettingsView(cfg_).dim_exclude_capture(); };
}

Optics::~Optics() { _cancel_fade(); }

OpticsValues Optics::applied() const {
  std::lock_guard lk(applied_mu_);
  return applied_;
}

TimerId Optics::_post_after(int64_t delay_ms, std::function<void()> action) {
  return posts_.post_after(delay_ms, [action = std::move(action)] { quietly(action); });
}

void Optics::_cancel_fade() {
  // With no frame pending, in_force_ must survive: the ramps of the last final apply are still the
  // ones to guard.
  if (_fade_job == kNoTimer) return;
  quietly([&] { posts_.cancel(_fade_job); });
  _fade_job = kNoTimer;
  // A frame of ours is on screen now, not what the last final apply left: nothing is the guard's
  // to restore until the next one.
  in_force_.clear();
}

// During a fade notice_ still belongs to an earlier apply, so nothing is repeated. The posted
// argument must match the way the caller sent its success text, so that the notice follows it on
// the same path.
void Optics::_repeat_notice(bool posted) {
  if (fading() || !notice_) return;
  if (posted && status_.post) status_.post(*notice_);
  if (!posted && status_.set_now) quietly([&] { status_.set_now(*notice_); });
}

// Loads an intermediate fade frame. Unlike the final apply it records no outcome and reports
// nothing.
bool Optics::_gamma(const OpticsValues& v, const std::string& target) {
  try {
    const RampLoad how{config::SettingsView(cfg_).gamma_fit_band(), false};
    return apply_gamma(displays_, v.gamma, v.brightness, v.contrast, v.warmth, target, how);
  } catch (...) {
    return false;  // a display layer that fails outright has not accepted the ramp either
  }
}

namespace {

std::string joined_names(const std::vector<DisplayOutcome>& outcomes, RampOutcome which) {
  std::string out;
  for (const auto& o : outcomes) {
    if (o.outcome != which) continue;
    if (!out.empty()) out += ", ";
    out += _display_name(o.device);
  }
  return out;
}

bool any_of_outcome(const std::vector<DisplayOutcome>& outcomes, RampOutcome which) {
  return std::any_of(outcomes.begin(), outcomes.end(),
                     [which](const DisplayOutcome& o) { return o.outcome == which; });
}

// What the read-back, the band or HDR made of an apply, worst first; nothing when every display
// shows the ramp as loaded or none took it at all (that is the plain refusal).
std::optional<std::string> apply_notice(const std::vector<DisplayOutcome>& outcomes) {
  // Only the worst group is named: with one display changed and another bypassed, the text
  // mentions just the changed one.
  if (any_of_outcome(outcomes, RampOutcome::kChanged))
    return _gamma_changed_text(joined_names(outcomes, RampOutcome::kChanged));
  if (any_of_outcome(outcomes, RampOutcome::kBypassed))
    return _gamma_bypassed_text(joined_names(outcomes, RampOutcome::kBypassed));
  if (any_of_outcome(outcomes, RampOutcome::kLimited)) return std::string(kGammaLimited);
  return std::nullopt;
}

}  // namespace

// Loads the ramp, sets the dimmer, records the result, then tells the listeners. The values are
// recorded even when the ramp was refused, so applied() means what was last asked for, not proof
// of acceptance. If loading throws, outcomes stays empty, which leaves no ramp to guard and no
// special notice.
bool Optics::_apply_now_checked(const OpticsValues& values, const std::string& target) {
  std::vector<DisplayOutcome> outcomes;
  try {
    const RampLoad how{config::SettingsView(cfg_).gamma_fit_band(), true};
    outcomes = _load_ramp(
        displays_, _build_ramp(values.gamma, values.brightness, values.contrast, values.warmth), target, how);
  } catch (...) {
    // A display layer that fails outright has not accepted the ramp either.
  }
  const bool ok = _any_shown(outcomes);
  in_force_.clear();
  std::vector<std::string> bypassed;
  for (const auto& o : outcomes) {
    if (o.outcome == RampOutcome::kBypassed) bypassed.push_back(_display_name(o.device));
    // Refused and bypassed displays are left out, so the guard never loads a ramp on them. The
    // others are kept with the ramp reported in their outcome, which need not be the same for each
    // display.
    if (o.outcome != RampOutcome::kRefused && o.outcome != RampOutcome::kBypassed)
      in_force_.emplace_back(o.device, o.loaded);
  }
  quietly([&] { dimmer_.set_dim(values.dim); });
  {
    // The lock ends with this block, before on_applied runs: the mutex is not recursive, and a
    // callback that reads applied() or bypassed_displays() would otherwise deadlock.
    std::lock_guard lk(applied_mu_);
    applied_ = values;
    bypassed_ = std::move(bypassed);
  }
  if (on_applied) quietly(on_applied);
  notice_ = apply_notice(outcomes);
  // A specific notice wins over the general rejection, and a successful apply without a notice
  // says nothing.
  const std::optional<std::string> text = notice_ ? notice_
                                          : ok    ? std::nullopt
                                                  : std::optional<std::string>(kGammaRejected);
  if (text && status_.set_now) quietly([&] { status_.set_now(*text); });
  return ok;
}

std::vector<std::string> Optics::bypassed_displays() const {
  std::lock_guard lk(applied_mu_);
  return bypassed_;
}

void Optics::start_guard(int64_t first_delay_ms) {
  _post_after(first_delay_ms, [this] { _guard_tick(); });
}

void Optics::_guard_tick() {
  // The next check is booked first, so that a failing one does not end the guard.
  start_guard(kGuardIntervalMs);
  // A fade writes its own ramps, so the guard keeps out of its way. Without a game_focused
  // callback it never acts.
  if (!config::SettingsView(cfg_).gamma_guard() || fading() || !game_focused || !game_focused()) return;
  bool restored = false;
  for (const auto& [device, ramp] : in_force_) {
    const std::optional<bool> holds = displays_.holds_gamma_ramp(device, ramp);
    // Only a definite "no" leads to a reload; an empty answer leaves the display alone.
    if (holds.has_value() && !*holds && displays_.set_gamma_ramp(device, ramp)) restored = true;
  }
  if (!restored) return;
  const int64_t now = loop_.clock().now_ms();
  // Limits the message, not the restoring. After a message at 10000 ms, a restore at 12000 is
  // silent, and one at 70000 is announced again.
  if (restored_said_ms_ && now - *restored_said_ms_ < kGuardStatusEveryMs) return;
  restored_said_ms_ = now;
  if (status_.set_now) status_.set_now(kGammaRestored);
}

void Optics::_apply_now(const OpticsValues& values, const std::string& target) {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  quietly([&] { _apply_now_checked(values, target); });
}

void Optics::fade_to(const OpticsValues& values, const std::string& target, std::optional<int> duration_ms) {
  try {
    int64_t duration = 0;
    // An explicit duration wins over the settings, even when fading is switched off there. Without
    // one, a disabled fade leaves 0, which applies at once.
    if (duration_ms) {
      duration = *duration_ms;
    } else if (config::SettingsView settings(cfg_); settings.fade_enabled()) {
      duration = settings.fade_ms(kFadeMsDefault);
    }
    _cancel_fade();
    const OpticsValues start = applied();
    // Re-applying what is on screen reloads it at once: that restores a ramp a game reset.
    if (duration <= 0 || values == start) {
      _apply_now_checked(values, target);
      return;
    }
    // 250 ms gives 250 / 16 = 15 frames. Anything under 32 ms gives a single frame, which is
    // already the final one, so nothing is posted.
    const int frames = static_cast<int>(std::clamp<int64_t>(duration / kFadeFrameMs, 1, INT_MAX));
    _fade_frame(start, values, target, 1, frames);
  } catch (...) {
  }
}

void Optics::_fade_frame(const OpticsValues& start, const OpticsValues& end, const std::string& target, int k,
                         int frames) {
  if (k >= frames) {
    // Cleared before the final apply, so that fading() is already false for on_applied and for a
    // notice repeated afterwards.
    _fade_job = kNoTimer;
    // Only the final frame applies the exact values, records them and reports a refusal.
    _apply_now_checked(end, target);
    return;
  }
  const double t = static_cast<double>(k) / frames;
  const OpticsValues v = lerp(start, end, _fade_ease(t));
  _gamma(v, target);
  quietly([&] { dimmer_.set_dim(v.dim); });
  // Captures copies: the parameters are references, and those from fade_to refer to its locals or
  // arguments, which are gone when the next frame runs.
  _fade_job = _post_after(kFadeFrameMs, [this, start, end, target, k, frames] {
    _fade_frame(start, end, target, k + 1, frames);
  });
}

void Optics::show_osd(const std::string& text, const std::string& target) {
  quietly([&] { osd_.show_osd(text, target); });
}

void Optics::_apply_preset(const Json& preset) {
  // The lambda owns a copy of the record, so the caller may drop its own as soon as this returns.
  _post_after(0, [this, preset] { _apply_preset_now(preset); });
}

void Optics::_apply_preset_now(const Json& preset) {
  if (!preset.is_object()) return;
  const std::string name = config::text_of(preset, config::preset_fields::NAME);
  if (editor_ != nullptr) {
    // A stale record (deleted since) is still applied; the editor and list stay as they are.
    std::optional<int> idx = cfg_.read([&](const Json& cfg) -> std::optional<int> {
      const Json& presets = config::presets_of(cfg);
      for (size_t i = 0; i < presets.size(); ++i) {
        // Compares whole records, not names, so a preset edited since it was picked no longer
        // matches. Of identical records the first is selected.
        if (presets[i] == preset) return static_cast<int>(i);
      }
      return std::nullopt;
    });
    if (idx) {
      FlagGuard suppress(editor_->_suppress_select);
      quietly([&] { editor_->select(*idx); });
    }
  }
  if (set_overlay_choice) quietly([&] { set_overlay_choice(name); });
  const std::string target = config::text_of(preset, config::preset_fields::MONITOR, config::ALL_MONITORS);
  fade_to(_preset_values(preset), target);
  show_osd(name, target);
  if (status_.post) status_.post("Applied '" + name + "'");
  _repeat_notice(true);
}

void Optics::_fade_to_editor(std::optional<int> duration_ms) {
  if (editor_ == nullptr) return;
  fade_to(editor_->values(), editor_->_current_target(), duration_ms);
}

void Optics::apply_current() {
  if (editor_ == nullptr) return;
  _fade_to_editor();
  if (status_.set_now) status_.set_now("Applied '" + editor_->name_var.get() + "'");
  _repeat_notice(false);
}

void Optics::reset_display() {
  const OpticsValues neutral{config::GAMMA_DEF, config::BRIGHT_DEF, config::CONTRAST_DEF, 0.0, 0.0};
  // Resets all displays, whatever target the editor has chosen, and fades like any other change
  // when fading is on.
  fade_to(neutral, config::ALL_MONITORS);
  if (editor_ != nullptr) {
    // Loading: neither the live preview nor the linked sliders react to these writes.
    FlagGuard loading(editor_->_loading);
    quietly([&] {
      editor_->gamma_var.set(neutral.gamma);
      editor_->brightness_var.set(neutral.brightness);
      editor_->contrast_var.set(neutral.contrast);
      editor_->warmth_var.set(neutral.warmth);
      editor_->dim_var.set(neutral.dim);
    });
  }
  if (status_.post) status_.post(kDisplayReset);
  _repeat_notice(true);
}

void Optics::ab_toggle() {
  // Each listed name that matches a preset counts, duplicates included.
  std::vector<Json> kept = cfg_.read([](const Json& cfg) {
    std::vector<Json> out;
    for (const auto& name : config::list_of(cfg, config::keys::AB_LIST)) {
      if (!name.is_string()) continue;
      // The record is copied inside the read because the pointer leads into the configuration that
      // read hands out.
      if (const Json* p = config::find_preset(cfg, name.get<std::string>())) out.push_back(*p);
    }
    return out;
  });
  if (kept.size() < 2) {
    if (status_.post) status_.post(kCycleTooShort);
    return;
  }
  // The index counts within the resolved list. From -1 with three presets it runs 0, 1, 2, 0; a
  // leftover 5 after the list shrank to three gives 6 % 3 = 0, so it is always in range.
  _ab_idx = wrap_index(static_cast<int64_t>(_ab_idx) + 1, static_cast<int64_t>(kept.size()));
  _apply_preset(kept[static_cast<size_t>(_ab_idx)]);
}

void Optics::cycle_preset() {
  Json presets = config::SettingsView(cfg_).presets();
  if (presets.empty()) return;
  _cycle_idx = wrap_index(static_cast<int64_t>(_cycle_idx) + 1, static_cast<int64_t>(presets.size()));
  _apply_preset(presets[static_cast<size_t>(_cycle_idx)]);
}

void Optics::nudge_gamma(int direction) {
  if (editor_ == nullptr) return;
  const double step = config::SettingsView(cfg_).nudge_step(kNudgeStepDefault) * direction;
  double gamma = editor_->gamma_var.get() + step;
  // Rounding removes binary residue that would build up over repeated nudges: 1.1 + 0.1 is
  // 1.2000000000000002 and becomes 1.2.
  gamma = round_decimal(std::clamp(gamma, config::GAMMA_MIN, config::GAMMA_MAX), 3);
  // Through the field's own change handling, so linked sliders follow.
  quietly([&] { editor_->gamma_var.set(gamma); });
  const std::string target = editor_->_current_target();
  // Reads all values from the editor again, so changes that followed from the new gamma are
  // applied too. There is no fade here.
  _apply_now_checked(editor_->values(), target);
  const std::string shown = two_decimals(gamma);
  show_osd("GAMMA " + shown, target);
  if (status_.post) status_.post("// GAMMA " + shown);
}

void Optics::kill_dimmer() {
  // No later frame may show the dimmer again.
  _cancel_fade();
  dimmer_.hide();
  {
    std::lock_guard lk(applied_mu_);
    // The next fade starts from the recorded values. Left at 40, say, its first frames would bring
    // the dimmer back even on the way to 0.
    applied_.dim = 0.0;
  }
  if (editor_ != nullptr) {
    FlagGuard loading(editor_->_loading);
    quietly([&] { editor_->dim_var.set(0.0); });
  }
  if (status_.post) status_.post(kDimmerRemoved);
}

void Optics::destroy_windows() {
  // Must come first: a pending frame would call set_dim after the window has been destroyed.
  _cancel_fade();
  dimmer_.destroy();
  osd_.destroy_all();
}

}  // namespace ryx
