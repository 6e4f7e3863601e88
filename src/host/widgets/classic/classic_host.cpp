#include "host/widgets/classic/classic_host.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include "host/widgets/classic/classic_images.h"
#include "host/widgets/classic/classic_window.h"

namespace ryx::host {

namespace {

// Links from the engine thread open on the GUI thread, in the user's default browser.
class DesktopLinks final : public classic::LinkOpener {
 public:
  void open_url(const std::string& url) override {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [u = QString::fromStdString(url)] { QDesktopServices::openUrl(QUrl(u)); }, Qt::QueuedConnection);
  }
};

}  // namespace

struct ClassicHost::Parts {
  DesktopLinks links;
  ClassicImages images;
  ClassicContext ctx;
  std::unique_ptr<ClassicWindow> window;

  Parts(EnginePort& engine, net::HttpClient* http) : images(http), ctx{engine, images} {}
};

ClassicHost::ClassicHost(EnginePort& engine, net::HttpClient* http)
    : parts_(std::make_unique<Parts>(engine, http)) {}

ClassicHost::~ClassicHost() = default;

classic::ClassicViews ClassicHost::views() {
  classic::ClassicViews v;
  v.links = &parts_->links;
  return v;
}

void ClassicHost::attach(classic::ClassicApp& model) {
  parts_->ctx.model = &model;
  parts_->window = std::make_unique<ClassicWindow>(parts_->ctx);
}

ClassicContext& ClassicHost::context() { return parts_->ctx; }
ClassicWindow* ClassicHost::window() const { return parts_->window.get(); }

}  // namespace ryx::host
