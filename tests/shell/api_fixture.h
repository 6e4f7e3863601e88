#pragma once
// The bridge against the whole engine on the sim platform, the engine run on its own thread as in
// the program. The bridge exists before the engine is ready, as in the program.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "core/app_fixture.h"
#include "shell/api.h"

namespace ryx::shell {

using config::Json;

class LiveApi : public ::testing::Test {
 protected:
  testing::SimServices sim;
  SteadyClock steady;
  AppServices services = [this] {
    AppServices s = sim.real_services();
    s.clock = &steady;
    return s;
  }();
  SimUrlOpener opener;
  platform::sim::SimProcessList processes;
  ManualPollPacer pacer;
  Engine engine{[this] {
    auto app = std::make_unique<RyxHelperApp>(services);
    sim.dialogs.answer_on(app->loop);
    return app;
  }};
  std::unique_ptr<Api> api;

  // A fixture's own additions to the bridge's services.
  virtual void configure(ApiServices&) {}

  void SetUp() override {
    ApiServices a;
    a.opener = &opener;
    a.dialogs = &sim.dialogs;
    a.secret_box = &sim.secret_box;
    a.url_hosts = {"example.com"};
    a.process_list = &processes;
    a.poll_pacer = &pacer;
    configure(a);
    api = std::make_unique<Api>(engine, a);
  }
  void TearDown() override {
    api.reset();
    if (engine.app()) {
      engine.app()->loop.post([this] { engine.app()->quit_app(); });
      EXPECT_TRUE(engine.wait_ended(std::chrono::seconds(10)));
    }
  }
  RyxHelperApp& start() {
    engine.start();
    EXPECT_TRUE(engine.ready().wait_for(std::chrono::seconds(20)));
    return *engine.app();
  }
  // Runs on the engine thread and waits for it (a bounded wait for an event, not a timing). Work
  // posted before it has run when it returns.
  void on_engine(std::function<void()> fn) {
    ASSERT_TRUE(api->_call_on_tk<bool>(
        [&] {
          fn();
          return true;
        },
        std::chrono::seconds(10)));
  }
  // The pages always send an array; Json::array keeps a two-element {"key", value} from turning
  // into an object.
  Json call(const std::string& name, std::initializer_list<Json> args = {}) {
    Json array = Json::array();
    for (const auto& a : args) array.push_back(a);
    return api->call(name, array);
  }
};

}  // namespace ryx::shell
