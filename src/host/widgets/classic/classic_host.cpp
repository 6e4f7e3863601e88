#include "host/widgets/classic/classic_host.h"

#include "host/widgets/classic/classic_images.h"
#include "host/widgets/classic/classic_window.h"

namespace ryx::host {

struct ClassicHost::Parts {
  ClassicImages images;
  ClassicContext ctx;
  std::unique_ptr<ClassicWindow> window;

  Parts(EnginePort& engine, net::HttpClient* http) : images(http), ctx{engine, images} {}
};

ClassicHost::ClassicHost(EnginePort& engine, net::HttpClient* http)
    : parts_(std::make_unique<Parts>(engine, http)) {}

ClassicHost::~ClassicHost() = default;

classic::ClassicViews ClassicHost::views() { return {}; }

void ClassicHost::attach(classic::ClassicApp& model) {
  parts_->ctx.model = &model;
  parts_->window = std::make_unique<ClassicWindow>(parts_->ctx);
}

ClassicContext& ClassicHost::context() { return parts_->ctx; }
ClassicWindow* ClassicHost::window() const { return parts_->window.get(); }

}  // namespace ryx::host
