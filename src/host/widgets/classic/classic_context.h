#pragma once
// What every classic window and tab of the widget host is built with: the way into the engine,
// the classic model whose observables it mirrors, the image loader and the theme's colours. The
// model's methods run only on the engine thread: widgets reach them through post().
#include <QColor>
#include <functional>
#include <utility>

#include "classic/classic_app.h"
#include "classic/palette.h"
#include "host/widgets/engine_port.h"

namespace ryx::host {

class ClassicImages;
class QtPresetList;

struct ClassicContext {
  EnginePort& engine;
  ClassicImages& images;
  classic::ClassicApp* model = nullptr;  // set once the model exists
  // The Optics tab's preset list as the engine sets it; none: the tab lists nothing.
  QtPresetList* preset_list = nullptr;
  // The colour of a role under the theme in force.
  std::function<QColor(classic::Tone)> colour = [](classic::Tone t) {
    return QColor(QString::fromLatin1(classic::veldran_colour(t)));
  };

  // Any thread. Runs action on the engine thread with the model; dropped while unbound.
  bool post(std::function<void(classic::ClassicApp&)> action) const {
    classic::ClassicApp* m = model;
    if (m == nullptr) return false;
    return engine.post([m, action = std::move(action)] { action(*m); });
  }
};

}  // namespace ryx::host
