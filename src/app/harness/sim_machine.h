#pragma once
// The simulated machine the harness runs the engine on: the sim platform, the sim views and the
// sim web host, plus what the /sim endpoints need to script it and read it back.
#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/views.h"
#include "engine/ryx_helper_app.h"
#include "net/native_http_client.h"
#include "platform/result.h"
#include "platform/sim/sim_display_platform.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/views/sim_overlay_views.h"
#include "platform/sim/views/sim_views.h"
#include "platform/sim/views/sim_web_windows.h"
#include "shell/url_opener.h"

namespace ryx::harness {

struct SimDisplaySetup {
  std::string name;
  std::string adapter;
  int x = 0;
  int y = 0;
  int width = 1920;
  int height = 1080;
  bool attached = true;
  bool accepts = true;   // false: the display refuses ramps
  bool settings = true;  // false: its current settings cannot be read
  bool hdr = false;      // advanced colour is on: its ramp is bypassed
  bool band = false;     // refuses ramps outside the band around identity, as Windows does
};

// The displays of RYX_SIM_DISPLAYS (a JSON array, in enumeration order); empty text: one
// 1920x1080 display at (0, 0). Fails with the reason on bad JSON or wrong types.
Result<std::vector<SimDisplaySetup>> parse_sim_displays(const std::string& json_text);

// The sim displays, counting the ramp loads they accept. The sim keeps no call log here: a long
// demo would otherwise hold every fade step's ramp.
class CountingDisplays final : public platform::Displays {
 public:
  explicit CountingDisplays(platform::sim::SimDisplays& inner) : inner_(inner) {}
  std::vector<platform::DisplayDevice> enumerate() override { return inner_.enumerate(); }
  std::optional<platform::DisplayRect> current_settings(const std::string& device_name) override {
    return inner_.current_settings(device_name);
  }
  bool set_gamma_ramp(const std::string& device_name, const platform::GammaRamp& ramp) override;
  platform::DisplayRect virtual_screen() override { return inner_.virtual_screen(); }
  std::optional<bool> holds_gamma_ramp(const std::string& device_name,
                                       const platform::GammaRamp& ramp) override {
    return inner_.holds_gamma_ramp(device_name, ramp);
  }
  std::optional<int> gamma_band() override { return inner_.gamma_band(); }
  bool advanced_color(const std::string& device_name) override { return inner_.advanced_color(device_name); }
  int accepted_writes() const { return accepted_.load(); }

 private:
  platform::sim::SimDisplays& inner_;
  std::mutex mu_;
  std::atomic<int> accepted_{0};
};

// Dialogs answered from the /sim script: yes/no boxes and the save and open dialogs each take
// the next answer of their own queue (empty: no / cancel); error and info texts are recorded.
class ScriptedDialogs final : public Dialogs {
 public:
  void push_yes_no(bool answer);
  void push_save(std::optional<std::filesystem::path> answer);
  void push_open(std::optional<std::filesystem::path> answer);
  // The engine loop the answers are posted to, as a window's would be; none: dropped.
  void answer_on(EventLoop& loop);

  void ask_yes_no(const std::string& title, const std::string& text, YesNoAnswer on_answer) override;
  void show_error(const std::string& title, const std::string& text) override;
  void show_info(const std::string& title, const std::string& text) override;
  void ask_save_file(const FileDialogOptions& options, FileAnswer on_answer) override;
  void ask_open_file(const FileDialogOptions& options, FileAnswer on_answer) override;

  std::vector<std::string> messages() const;

 private:
  void _answer(std::function<void()> answer);
  static std::optional<std::filesystem::path> _next(std::deque<std::optional<std::filesystem::path>>& queue);

  mutable std::mutex mu_;
  EventLoop* loop_ = nullptr;
  std::deque<bool> yes_no_;
  std::deque<std::optional<std::filesystem::path>> save_;
  std::deque<std::optional<std::filesystem::path>> open_;
  std::vector<std::string> messages_;
};

struct SimMachine {
  explicit SimMachine(const std::vector<SimDisplaySetup>& displays);

  // The engine's services; `paths` is where the configuration lives.
  AppServices app_services(const config::ConfigPaths& paths);

  // The foreground window's executable ("" = none), remembered for the state report.
  void set_foreground(const std::string& exe);
  std::string foreground() const;

  std::vector<SimDisplaySetup> display_specs;
  SteadyClock clock;
  platform::sim::SimSecretBox secret_box;
  platform::sim::SimAutostart autostart{"RyxHelper", "/opt/ryx/RyxHelper.exe"};
  platform::sim::SimDisplays sim_displays;
  CountingDisplays displays{sim_displays};
  platform::sim::SimForeground sim_foreground;
  platform::sim::SimKeyboardHook hook;
  platform::sim::SimProcessList process_list;
  platform::sim::SimLauncher launcher;
  sim::SimRootWindow root;
  sim::SimPresetList preset_list;
  sim::SimTray tray;
  sim::SimDimmerWindow dimmer;
  sim::SimBannerFactory banners;
  ScriptedDialogs dialogs;
  shell::SimUrlOpener opener;
  shell::SimWebWindows web;
  // The outside services are real HTTP (their bases come from the RYX_* overrides).
  std::unique_ptr<net::HttpClient> http = net::make_native_http_client();

 private:
  mutable std::mutex mu_;
  std::string foreground_;
};

}  // namespace ryx::harness
