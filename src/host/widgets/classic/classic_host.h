#pragma once
// The widget host's side of the classic interface: its windows (the classic window, and as they
// come the quick search and the overlay), the image loader, and the engine-side view interfaces
// the classic model is built with. Make it on the GUI thread before the engine; attach() it once
// the model exists. GUI thread.
#include <memory>

#include "classic/classic_app.h"
#include "host/widgets/classic/classic_context.h"
#include "host/widgets/engine_port.h"
#include "net/http_client.h"
#include "platform/launcher.h"
#include "platform/window_focus.h"

namespace ryx::host {

class ClassicWindow;
class QuickSearchWindow;
struct WidgetViews;
class OverlayWindow;

class ClassicHost {
 public:
  ClassicHost(EnginePort& engine, net::HttpClient* http);
  ~ClassicHost();
  ClassicHost(const ClassicHost&) = delete;
  ClassicHost& operator=(const ClassicHost&) = delete;

  // Before views(): the widget host's views the classic window serves (the engine's root window,
  // the preset list, the update banner), where the About links open (nullptr: nowhere) and how the
  // window takes the foreground when shown (nullptr: Qt's activation only).
  void use_views(WidgetViews& widget_views, platform::Launcher* launcher,
                 platform::ForegroundTaker* taker = nullptr);
  // The views the model is built with; they queue onto this thread.
  classic::ClassicViews views();
  // Builds the windows, hidden.
  void attach(classic::ClassicApp& model);

  // How the overlay and the quick search take the foreground from the game; none: they only
  // raise themselves. Before attach().
  void set_foreground_taker(platform::ForegroundTaker* taker);

  ClassicContext& context();
  ClassicWindow* window() const;
  // The classic quick search; none under the web shell.
  QuickSearchWindow* quick_search() const;
  OverlayWindow* overlay() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace ryx::host
