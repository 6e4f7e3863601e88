// The feedback board's operations: list one kind's entries, create an entry, vote for one. The
// requests run on the calling bridge thread and block it for up to their time-out.
#include "net/service_urls.h"
#include "shell/api.h"
#include "shell/api_args.h"
#include "shell/api_groups.h"
#include "update/feedback.h"

namespace ryx::shell {

// Guards each board request with early answers, then builds a FeedbackBoard for that one call from
// the HTTP client, the configuration and the service address. The kind is checked before the
// client, so an unknown kind never reaches the network. Listing answers an unknown kind with empty
// items but a missing client with null items, which keeps the two apart. No board is kept between
// calls.
Json FeedbackOps::feedback_list(RyxHelperApp* app, const std::string& kind) const {
  if (!update::feedback_kind_known(kind)) return Json{{"items", Json::array()}};
  if (!app->http()) return Json{{"items", nullptr}};
  return update::FeedbackBoard(*app->http(), app->cfg, net::feedback_url()).list(kind);
}

Json FeedbackOps::feedback_create(RyxHelperApp* app, const std::string& kind, const std::string& title,
                                  const std::string& text) const {
  if (!update::feedback_kind_known(kind)) return Json{{"ok", false}, {"error", "bad request"}};
  if (!app->http()) return Json{{"ok", false}, {"error", "network error"}};
  return update::FeedbackBoard(*app->http(), app->cfg, net::feedback_url()).create(kind, title, text);
}

Json FeedbackOps::feedback_vote(RyxHelperApp* app, const std::string& kind, const Json& id) const {
  // An id that is not truthy, or for which voted_text gives nothing, is refused before a request
  // is made, and without an error text.
  if (!update::feedback_kind_known(kind) || !_truthy(id) || update::voted_text(kind, id).empty())
    return Json{{"ok", false}};
  if (!app->http()) return Json{{"ok", false}, {"error", "network error"}};
  return update::FeedbackBoard(*app->http(), app->cfg, net::feedback_url()).vote(kind, id);
}

void FeedbackOps::add_rows(OperationTable& table) const {
  using A = RyxHelperApp*;
  // The answers before the engine is ready match those for an unknown kind.
  table.add("feedback_list", Json{{"items", Json::array()}},
            [this](A app, const Json& a) { return feedback_list(app, _string_arg(a, 0)); });
  table.add("feedback_create", Json{{"ok", false}, {"error", "bad request"}}, [this](A app, const Json& a) {
    return feedback_create(app, _string_arg(a, 0), _string_arg(a, 1), _string_arg(a, 2));
  });
  table.add("feedback_vote", Json{{"ok", false}},
            [this](A app, const Json& a) { return feedback_vote(app, _string_arg(a, 0), _arg(a, 1)); });
}

}  // namespace ryx::shell
