#pragma once
// Dimmer and banner windows that record what a real window would show, for tests and the harness.
// Thread-safe: the harness reads them from its own threads.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "optics/overlay_views.h"

namespace ryx::sim {

class SimDimmerWindow final : public DimmerWindow {
 public:
  struct State {
    bool exists = false;
    bool visible = false;
    double opacity = 0.0;
    platform::DisplayRect rect;
    bool click_through = false;  // the transparent style is set now
    int creations = 0;
    int destructions = 0;
    bool capture_excluded = false;
  };
  struct Call {
    std::string kind;    // "create", "click_through", "opacity", "show", "hide", "destroy", "capture"
    double value = 0.0;  // the opacity for "opacity" and "show"
  };

  // From now on the styles do not hold: every click-through check answers false. Set before the
  // first dim to refuse at creation, later to make an existing dimmer lose them.
  void refuse_click_through(bool refuse);
  void fail_create(bool fail);
  // Whether the system keeps windows out of captures (it does unless told otherwise).
  void set_capture_available(bool available);

  bool create(const platform::DisplayRect& rect) override;
  bool apply_click_through() override;
  void set_opacity(double opacity) override;
  void show_on_top() override;
  void hide() override;
  void destroy() override;
  bool capture_exclusion_available() const override;
  bool set_capture_excluded(bool excluded) override;

  State state() const;
  std::vector<Call> calls() const;
  void clear_calls();

 private:
  mutable std::mutex mu_;
  State state_;
  std::vector<Call> calls_;
  bool refuse_ = false;
  bool fail_create_ = false;
  bool capture_available_ = true;
};

class SimBannerFactory final : public BannerWindowFactory {
 public:
  struct Banner {
    std::string text;
    int x = 0;
    int y = 0;
    double opacity = 0.0;
    bool visible = false;
    bool destroyed = false;
    int minimal_click_through = 0;  // how often the minimal set was applied
    std::vector<double> opacities;  // every opacity set, in order
    std::vector<std::string>
        calls;  // "text", "size", "move", "opacity", "show", "click_through", "hide", "destroy"
  };

  // The size every banner asks for (default 320 x 64).
  void set_requested_size(BannerSize size);
  // The next banners cannot be made.
  void fail_create(bool fail);

  std::unique_ptr<BannerWindow> make_banner() override;

  // Every banner made, in order of creation.
  std::vector<Banner> banners() const;
  int creations() const;

 private:
  struct Shared {
    mutable std::mutex mu;
    std::vector<Banner> banners;
    BannerSize size{320, 64};
    bool fail = false;
  };
  class Window;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace ryx::sim
