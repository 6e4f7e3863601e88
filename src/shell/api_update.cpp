#include <thread>

#include "shell/api.h"

namespace ryx::shell {

Json Api::check_update() const {
  RyxHelperApp* app = _app();
  if (app == nullptr) return Json{{"update", nullptr}, {"version", V2_VERSION}};
  _post([app] { app->updates._check_update(true); });
  // A check that takes longer reports later, through get_state's "update" and the status line.
  if (services_.sleep) {
    services_.sleep(CHECK_UPDATE_WAIT);
  } else {
    std::this_thread::sleep_for(CHECK_UPDATE_WAIT);
  }
  Json update;
  if (auto version = app->updates.update_version()) update = *version;
  return Json{{"update", update}, {"version", app->app_version}};
}

void Api::install_update() const {
  if (RyxHelperApp* app = _app()) _post([app] { app->updates.do_update(); });
}

void Api::_build_update_table() {
  table_["check_update"] = [this](const Json&) { return check_update(); };
  table_["install_update"] = [this](const Json&) {
    install_update();
    return Json();
  };
}

}  // namespace ryx::shell
