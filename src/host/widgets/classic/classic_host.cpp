/*
 * Owns the classic windows and joins them to the engine-side views and the model. The calls come
 * in order: use_views stores the outside views, views() hands out pointers for building the model,
 * and attach binds the model and builds the windows. Everything lives in one heap-allocated Parts,
 * so the pointers given out stay valid as long as the host does.
 */
#include "host/widgets/classic/classic_host.h"

#include "host/widgets/classic/classic_images.h"
#include "host/widgets/classic/classic_window.h"
#include "host/widgets/classic/overlay_window.h"
#include "host/widgets/classic/quick_search_window.h"
#include "host/widgets/classic/theme_style.h"
#include "host/widgets/classic/window_views.h"
#include "host/widgets/stand_ins.h"
#include "host/widgets/widget_views.h"

namespace ryx::host {

// Members are destroyed in reverse order, so the windows go before the context and the image
// loader they refer to. Keep images and ctx first: ctx holds a reference to images.
struct ClassicHost::Parts {
  ClassicImages images;
  ClassicContext ctx;
  std::unique_ptr<ClassicWindow> window;
  QtClassicWindowView window_view;
  QtRootWindow* root = nullptr;
  QtUpdateView* update_view = nullptr;
  platform::Launcher* launcher = nullptr;
  QuickSearchViewImpl quick_view;
  std::unique_ptr<QuickSearchWindow> quick;
  QtOverlayView overlay_view;
  std::unique_ptr<OverlayWindow> overlay;
  platform::ForegroundTaker* taker = nullptr;
  QObject theme_follower;

  Parts(EnginePort& engine, net::HttpClient* http) : images(http), ctx{engine, images} {}
};

ClassicHost::ClassicHost(EnginePort& engine, net::HttpClient* http)
    : parts_(std::make_unique<Parts>(engine, http)) {}

ClassicHost::~ClassicHost() {
  // The listener captures a pointer into parts_, and the root handle points at a window that dies
  // with it, so both are cleared first. The views given to use_views must therefore outlive this
  // host.
  if (parts_->update_view) parts_->update_view->set_listener({});
  if (parts_->root) parts_->root->handle().set(nullptr);
}

void ClassicHost::use_views(WidgetViews& widget_views, platform::Launcher* launcher,
                            platform::ForegroundTaker* taker) {
  parts_->window_view.set_foreground_taker(taker);
  parts_->taker = taker;
  parts_->root = &widget_views.root_window();
  parts_->ctx.preset_list = &widget_views.preset_list();
  parts_->launcher = launcher;
  parts_->update_view = &widget_views.update_view();
  // The banner lives on the Home tab's model; the update check tells it on the engine thread.
  ClassicContext* ctx = &parts_->ctx;
  // version is copied for the trip to the engine thread. An empty one is passed on too and empties
  // the banner variable. A notice that comes before attach is dropped, as post refuses while the
  // model is unbound.
  widget_views.update_view().set_listener([ctx](const std::optional<std::string>& version) {
    (void)ctx->post([version](classic::ClassicApp& m) { m.home.update_banner_var.set(version); });
  });
}

// Reads the launcher as it stands now: without use_views before it, the launcher is null.
classic::ClassicViews ClassicHost::views() {
  classic::ClassicViews v;
  v.window = &parts_->window_view;
  v.launcher = parts_->launcher;
  v.quick = &parts_->quick_view;
  v.overlay = &parts_->overlay_view;
  return v;
}

// Affects the overlay and quick search, which get the taker in attach; the classic window's view
// keeps the one from use_views.
void ClassicHost::set_foreground_taker(platform::ForegroundTaker* taker) { parts_->taker = taker; }

void ClassicHost::attach(classic::ClassicApp& model) {
  // Must come first: the ClassicWindow constructor dereferences ctx.model.
  parts_->ctx.model = &model;
  // The look first: the windows are built in it.
  follow_theme(&parts_->theme_follower, parts_->ctx);
  parts_->window = std::make_unique<ClassicWindow>(parts_->ctx);
  parts_->overlay = std::make_unique<OverlayWindow>(parts_->ctx, parts_->taker);
  parts_->overlay_view.bind(parts_->overlay.get());
  parts_->window_view.handle().set(parts_->window.get());
  if (parts_->root) parts_->root->handle().set(parts_->window.get());
  // The palette serves the classic application only: under the web shell the web palette does.
  if (!model.options.web_shell) {
    parts_->quick = std::make_unique<QuickSearchWindow>(parts_->ctx, parts_->taker);
    parts_->quick_view.set_window(parts_->quick.get());
  }
}

ClassicContext& ClassicHost::context() { return parts_->ctx; }
ClassicWindow* ClassicHost::window() const { return parts_->window.get(); }
QuickSearchWindow* ClassicHost::quick_search() const { return parts_->quick.get(); }
OverlayWindow* ClassicHost::overlay() const { return parts_->overlay.get(); }

}  // namespace ryx::host
