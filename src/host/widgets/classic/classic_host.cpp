#include "host/widgets/classic/classic_host.h"

#include "host/widgets/classic/classic_images.h"
#include "host/widgets/classic/classic_window.h"
#include "host/widgets/classic/overlay_window.h"
#include "host/widgets/classic/theme_style.h"

namespace ryx::host {

struct ClassicHost::Parts {
  ClassicImages images;
  ClassicContext ctx;
  std::unique_ptr<ClassicWindow> window;
  QtOverlayView overlay_view;
  std::unique_ptr<OverlayWindow> overlay;
  platform::ForegroundTaker* taker = nullptr;
  QObject theme_follower;

  Parts(EnginePort& engine, net::HttpClient* http) : images(http), ctx{engine, images} {}
};

ClassicHost::ClassicHost(EnginePort& engine, net::HttpClient* http)
    : parts_(std::make_unique<Parts>(engine, http)) {}

ClassicHost::~ClassicHost() = default;

classic::ClassicViews ClassicHost::views() {
  classic::ClassicViews v;
  v.overlay = &parts_->overlay_view;
  return v;
}

void ClassicHost::set_foreground_taker(platform::ForegroundTaker* taker) { parts_->taker = taker; }

void ClassicHost::attach(classic::ClassicApp& model) {
  parts_->ctx.model = &model;
  // The look first: the windows are built in it.
  follow_theme(&parts_->theme_follower, parts_->ctx);
  parts_->window = std::make_unique<ClassicWindow>(parts_->ctx);
  parts_->overlay = std::make_unique<OverlayWindow>(parts_->ctx, parts_->taker);
  parts_->overlay_view.bind(parts_->overlay.get());
}

ClassicContext& ClassicHost::context() { return parts_->ctx; }
ClassicWindow* ClassicHost::window() const { return parts_->window.get(); }
OverlayWindow* ClassicHost::overlay() const { return parts_->overlay.get(); }

}  // namespace ryx::host
