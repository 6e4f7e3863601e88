#include "host/widgets/classic/classic_host.h"

#include "host/widgets/classic/classic_images.h"
#include "host/widgets/classic/classic_window.h"
#include "host/widgets/classic/quick_search_window.h"

namespace ryx::host {

struct ClassicHost::Parts {
  ClassicImages images;
  ClassicContext ctx;
  std::unique_ptr<ClassicWindow> window;
  QuickSearchViewImpl quick_view;
  DesktopLinkOpener links;
  std::unique_ptr<QuickSearchWindow> quick;

  Parts(EnginePort& engine, net::HttpClient* http) : images(http), ctx{engine, images} {}
};

ClassicHost::ClassicHost(EnginePort& engine, net::HttpClient* http)
    : parts_(std::make_unique<Parts>(engine, http)) {}

ClassicHost::~ClassicHost() = default;

classic::ClassicViews ClassicHost::views() {
  classic::ClassicViews v;
  v.quick = &parts_->quick_view;
  v.links = &parts_->links;
  return v;
}

void ClassicHost::attach(classic::ClassicApp& model) {
  parts_->ctx.model = &model;
  parts_->window = std::make_unique<ClassicWindow>(parts_->ctx);
  // The palette serves the classic application only: under the web shell the web palette does.
  if (!model.options.web_shell) {
    parts_->quick = std::make_unique<QuickSearchWindow>(parts_->ctx);
    parts_->quick_view.set_window(parts_->quick.get());
  }
}

ClassicContext& ClassicHost::context() { return parts_->ctx; }
ClassicWindow* ClassicHost::window() const { return parts_->window.get(); }
QuickSearchWindow* ClassicHost::quick_search() const { return parts_->quick.get(); }

}  // namespace ryx::host
