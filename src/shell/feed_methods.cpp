/*
 * Builds the feed's callbacks on top of the page operations, so both give the same answers. Each
 * goes through dispatch, except inputs, which asks the Api directly.
 */
#include "shell/feed_methods.h"

#include <stdexcept>

#include "shell/api.h"

namespace ryx::shell {

namespace {

// Turns a failed outcome into an exception, with the error's text if it is a string.
Json answer(const Api& api, const char* name, Json args = Json::array()) {
  Api::Outcome out = api.dispatch(name, args);
  if (out.kind == Api::Outcome::Kind::kResult) return std::move(out.value);
  const Json& error = out.value.is_object() ? out.value.value("error", Json()) : Json();
  throw std::runtime_error(error.is_string() ? error.get<std::string>() : std::string("operation failed"));
}

}  // namespace

icue_bridge::FeedMethods feed_methods_of(const Api& api) {
  icue_bridge::FeedMethods m;
  // The callbacks hold a reference, so api must outlive them.
  m.get_shopping_list = [&api] { return answer(api, "get_shopping_list"); };
  m.get_favorites = [&api] { return answer(api, "get_favorites"); };
  m.icue_items = [&api](const std::string& source) {
    return answer(api, "icue_items", Json::array({source}));
  };
  m.icue_quests = [&api] { return answer(api, "icue_quests"); };
  m.inputs = [&api] { return api._feed_inputs(); };
  return m;
}

}  // namespace ryx::shell
