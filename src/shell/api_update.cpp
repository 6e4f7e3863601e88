/*
 * Passes update checks and installs to the engine loop. A check blocks the calling thread for a
 * fixed wait and then reads whatever version is known by then, while an install is posted without
 * waiting.
 */
#include <thread>

#include "shell/api_groups.h"

namespace ryx::shell {

Json UpdateOps::check_update(RyxHelperApp* app) const {
  link_.post([app] { app->updates._check_update(true); });
  // A check that takes longer reports later, through get_state's "update" and the status line.
  if (sleep_) {
    sleep_(CHECK_UPDATE_WAIT);
  } else {
    std::this_thread::sleep_for(CHECK_UPDATE_WAIT);
  }
  Json update;
  // Without a known version update stays null, which covers both no update and a check still
  // running.
  if (auto version = app->updates.update_version()) update = *version;
  return Json{{"update", update}, {"version", app->app_version}};
}

void UpdateOps::install_update(RyxHelperApp* app) const {
  link_.post([app] { app->updates.do_update(); });
}

void UpdateOps::add_rows(OperationTable& table) const {
  using A = RyxHelperApp*;
  table.add("check_update", Json{{"update", nullptr}, {"version", V2_VERSION}},
            [this](A app, const Json&) { return check_update(app); });
  table.add("install_update", Json(),
            ready_returns_null([this](A app, const Json&) { install_update(app); }));
}

}  // namespace ryx::shell
