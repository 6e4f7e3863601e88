#pragma once
// Scriptable displays, foreground window, process list and keyboard hook for tests and the
// harness: a test sets up the simulated machine and reads back what the program did to it.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/displays.h"
#include "platform/foreground.h"
#include "platform/keyboard_hook.h"
#include "platform/process_list.h"

namespace ryx::platform::sim {

class SimDisplays final : public Displays {
 public:
  struct Output {
    DisplayDevice device;
    std::optional<DisplayRect> rect;  // nothing: current settings cannot be read
    bool refuse_gamma = false;
    // Refuses a ramp with an entry outside the band around identity, as Windows does without
    // extended range.
    bool refuse_out_of_band = false;
    bool advanced_color = false;  // HDR: accepts ramps but shows none of them
    // The output goes back to identity silently right after this many of the next accepted loads,
    // as a driver or a game does behind the program's back.
    int resets_after_apply = 0;
  };

  void set_outputs(std::vector<Output> outputs);
  // Shorthand: attached outputs "\\.\DISPLAY1".. side by side, each 1920x1080.
  void set_simple(int count);
  void set_refuse_gamma(const std::string& device_name, bool refuse);
  void set_refuse_out_of_band(const std::string& device_name, bool refuse);
  void set_advanced_color(const std::string& device_name, bool on);
  void set_resets_after_apply(const std::string& device_name, int count);
  // Another program replaces the ramp an output holds.
  void overwrite_ramp(const std::string& device_name, const GammaRamp& ramp);
  // The band every output's gamma_band() reports: nothing, unless set or an output refuses
  // out-of-band ramps (then 128).
  void set_gamma_band(std::optional<int> half_width);

  std::vector<DisplayDevice> enumerate() override;
  std::optional<DisplayRect> current_settings(const std::string& device_name) override;
  bool set_gamma_ramp(const std::string& device_name, const GammaRamp& ramp) override;
  DisplayRect virtual_screen() override;
  std::optional<bool> holds_gamma_ramp(const std::string& device_name, const GammaRamp& ramp) override;
  std::optional<int> gamma_band() override;
  bool advanced_color(const std::string& device_name) override;

  // Every ramp load asked for, accepted or not, in order.
  std::vector<std::pair<std::string, GammaRamp>> ramp_calls() const;
  // The ramp an output holds now (the last accepted one).
  std::optional<GammaRamp> current_ramp(const std::string& device_name) const;
  void clear_calls();

 private:
  mutable std::mutex mu_;
  std::vector<Output> outputs_;
  std::vector<std::pair<std::string, GammaRamp>> calls_;
  std::map<std::string, GammaRamp> held_;
  std::optional<int> band_;

  Output* find_(const std::string& device_name);
};

// The identity ramp: entry i is 257 times i on every channel.
GammaRamp identity_ramp();

class SimForeground final : public Foreground {
 public:
  void set_executable(std::string full_path);
  std::string foreground_executable() override;
  int reads() const;

 private:
  mutable std::mutex mu_;
  std::string path_;
  int reads_ = 0;
};

class SimProcessList final : public ProcessList {
 public:
  void set_text(std::string text);
  void set_fail(bool fail);
  Result<std::string> snapshot(int timeout_ms) override;
  int snapshots() const;
  int last_timeout_ms() const;

 private:
  mutable std::mutex mu_;
  std::string text_;
  bool fail_ = false;
  int snapshots_ = 0;
  int last_timeout_ms_ = 0;
};

// Registrations are recorded; a test "presses" a combination with fire(), which runs the matching
// callbacks on the calling thread, standing in for the hook's thread.
class SimKeyboardHook final : public KeyboardHook {
 public:
  Status add_hotkey(const std::string& combination, Callback callback) override;
  Status add_scan_code(int scan_code, Callback callback) override;
  void remove_all() override;

  // The next registrations of this combination (or "scan:N") fail with the error text.
  void refuse(const std::string& combination, const std::string& error);
  // Registered combinations in order; scan codes as "scan:78".
  std::vector<std::string> registered() const;
  // Runs every callback registered for the combination (exact text) or "scan:N"; returns how many.
  int fire(const std::string& combination_or_scan);
  int removals() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, Callback>> bindings_;
  std::map<std::string, std::string> refusals_;
  int removals_ = 0;
};

}  // namespace ryx::platform::sim
