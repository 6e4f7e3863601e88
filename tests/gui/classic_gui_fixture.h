#pragma once
// The classic widgets on Qt's offscreen platform over a real engine on the sim platform. The test
// thread is the GUI and the engine thread: settle() runs what the widgets queued for Qt, then what
// they posted to the engine loop, a few times over.
#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <memory>

#include "classic/classic_app.h"
#include "core/app_fixture.h"
#include "host/widgets/classic/classic_host.h"
#include "host/widgets/widget_views.h"

namespace ryx::host {

class ClassicGuiTest : public ::testing::Test {
 protected:
  testing::SimServices sim;
  WidgetViews views;
  std::unique_ptr<RyxHelperApp> app;
  std::unique_ptr<ClassicHost> host;
  std::unique_ptr<classic::ClassicApp> model;

  void SetUp() override {
    if (build_at_set_up) build();
  }
  // The engine, the model and the windows. tweak changes the engine's services; prepare runs on the
  // engine object before the model is made.
  void build(classic::ClassicOptions options = {}, const std::function<void(AppServices&)>& tweak = {},
             const std::function<void(RyxHelperApp&)>& prepare = {}) {
    AppServices s = sim.real_services();
    if (tweak) tweak(s);
    views.fill(s);
    host = std::make_unique<ClassicHost>(views.engine(), nullptr);
    host->use_views(views, nullptr);
    app = std::make_unique<RyxHelperApp>(s);
    views.bind(*app);
    sim.dialogs.answer_on(app->loop);
    if (prepare) prepare(*app);
    model = std::make_unique<classic::ClassicApp>(*app, options, host->views());
    host->attach(*model);
    settle();
  }
  // Off: each test calls build() itself, with its own options.
  bool build_at_set_up = true;
  void TearDown() override {
    // The widgets go first (they mirror the model); nothing runs in between that could reach
    // the views they leave behind.
    host.reset();
    model.reset();
    views.unbind();
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      QCoreApplication::processEvents();
      (void)app->loop.run_due();
    }
  }
  void advance(int64_t ms) {
    app->loop.advance(sim.clock, ms);
    settle();
  }
};

}  // namespace ryx::host
