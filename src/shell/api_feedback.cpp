// The feedback board's operations: list one kind's entries, create an entry, vote for one. The
// requests run on the calling bridge thread and block it for up to their time-out.
#include "net/service_urls.h"
#include "shell/api.h"
#include "shell/api_args.h"
#include "update/feedback.h"

namespace ryx::shell {

Json Api::feedback_list(const std::string& kind) const {
  RyxHelperApp* app = _app();
  if (!app || !update::feedback_kind_known(kind)) return Json{{"items", Json::array()}};
  if (!app->http()) return Json{{"items", nullptr}};
  return update::FeedbackBoard(*app->http(), app->cfg, net::feedback_url()).list(kind);
}

Json Api::feedback_create(const std::string& kind, const std::string& title, const std::string& text) const {
  RyxHelperApp* app = _app();
  if (!app || !update::feedback_kind_known(kind)) return Json{{"ok", false}, {"error", "bad request"}};
  if (!app->http()) return Json{{"ok", false}, {"error", "network error"}};
  return update::FeedbackBoard(*app->http(), app->cfg, net::feedback_url()).create(kind, title, text);
}

Json Api::feedback_vote(const std::string& kind, const Json& id) const {
  RyxHelperApp* app = _app();
  if (!app || !update::feedback_kind_known(kind) || !_truthy(id) || update::voted_text(kind, id).empty())
    return Json{{"ok", false}};
  if (!app->http()) return Json{{"ok", false}, {"error", "network error"}};
  return update::FeedbackBoard(*app->http(), app->cfg, net::feedback_url()).vote(kind, id);
}

void Api::_build_feedback_table() {
  table_["feedback_list"] = [this](const Json& a) { return feedback_list(_string_arg(a, 0)); };
  table_["feedback_create"] = [this](const Json& a) {
    return feedback_create(_string_arg(a, 0), _string_arg(a, 1), _string_arg(a, 2));
  };
  table_["feedback_vote"] = [this](const Json& a) { return feedback_vote(_string_arg(a, 0), _arg(a, 1)); };
}

}  // namespace ryx::shell
