#pragma once
// The classic widgets on Qt's offscreen platform over a real engine on the sim platform. The test
// thread is the GUI and the engine thread: settle() runs what the widgets queued for Qt, then what
// they posted to the engine loop, a few times over.
#include <gtest/gtest.h>

#include <QApplication>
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
    AppServices s = sim.real_services();
    views.fill(s);
    host = std::make_unique<ClassicHost>(views.engine(), nullptr);
    app = std::make_unique<RyxHelperApp>(s);
    views.bind(*app);
    sim.dialogs.answer_on(app->loop);
    model = std::make_unique<classic::ClassicApp>(*app, classic::ClassicOptions{}, host->views());
    host->attach(*model);
    settle();
  }
  void TearDown() override {
    host.reset();
    settle();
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
