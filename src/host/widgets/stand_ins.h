#pragma once
// The views whose windows come with the classic window: until then the engine's root is a hidden
// stand-in (under the web shell it stays hidden anyway), the preset list shows nothing, and the
// update view keeps only what the tray's install item needs.
#include <mutex>
#include <optional>
#include <string>

#include "core/views.h"

namespace ryx::host {

class StandInRootWindow final : public RootWindow {
 public:
  void create(const std::string&, int, int, int, int) override {}
  void hide() override {}
  void destroy() override {}
};

class StandInPresetList final : public PresetListView {
 public:
  void show_entries(const std::vector<PresetListEntry>&) override {}
  void show_selection(std::optional<int>) override {}
  void scroll_into_view(int) override {}
};

// The tray's install item follows the engine's update info when the menu is rebuilt, so the item
// needs nothing from here; the classic home tab's banner comes with the classic window.
class QtUpdateView final : public UpdateView {
 public:
  void show_update_banner(const std::optional<std::string>& version) override {
    std::lock_guard lk(mu_);
    banner_ = version;
  }
  void set_tray_update_item(const std::optional<std::string>&) override {}
  std::optional<std::string> banner() const {
    std::lock_guard lk(mu_);
    return banner_;
  }

 private:
  mutable std::mutex mu_;
  std::optional<std::string> banner_;
};

}  // namespace ryx::host
