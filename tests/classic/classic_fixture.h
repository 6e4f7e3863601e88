#pragma once
// The classic model on a real engine object (sim platform, manual clock, scratch configuration).
// The test thread is the engine thread: run() delivers what was posted.
#include <memory>

#include "classic/classic_app.h"
#include "core/app_fixture.h"

namespace ryx::testing {

class ClassicTest : public ::testing::Test {
 protected:
  SimServices sim;
  std::unique_ptr<RyxHelperApp> app;
  std::unique_ptr<classic::ClassicApp> classic;

  // Override to change the options or views before the model is built.
  virtual classic::ClassicOptions options() const { return {}; }
  virtual classic::ClassicViews views() { return {}; }

  void SetUp() override {
    app = std::make_unique<RyxHelperApp>(sim.real_services());
    sim.dialogs.answer_on(app->loop);
    classic = std::make_unique<classic::ClassicApp>(*app, options(), views());
    run();
  }
  void TearDown() override {
    classic.reset();
    app.reset();
  }
  void run() { (void)app->loop.run_due(); }
  void advance(int64_t ms) { app->loop.advance(sim.clock, ms); }
};

}  // namespace ryx::testing
