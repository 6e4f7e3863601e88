#pragma once
// What the classic item card asks of the game data for a market item record: the detail record
// (the loaded game data, else the GraphQL details), its item id and wiki page, and starting the
// game-data load when the card finds it missing. Engine thread.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/event_loop.h"
#include "core/post_scope.h"
#include "data/dev_details.h"
#include "data/shared_data.h"

namespace ryx {

class ItemCardData {
 public:
  using Json = nlohmann::ordered_json;

  ItemCardData(EventLoop& loop, std::shared_ptr<SharedVeldranData> vd, veldran_data::DevDetails& details,
               std::function<void()> refresh_details);
  ItemCardData(const ItemCardData&) = delete;
  ItemCardData& operator=(const ItemCardData&) = delete;

  // The detail of a market record: by `bsgId` in the loaded game data; else the GraphQL detail
  // under the `bsgId`, else under the lower-cased `name`; else nothing.
  std::optional<Json> _dev_for(const Json& item) const;
  // The detail's `id`, else the record's `bsgId`; "" when neither.
  std::string _dev_id_for(const Json& item) const;
  // The detail's `wiki`, else the record's `wiki`, else its `link`; null when none.
  Json _item_wiki(const Json& item) const;
  // Starts loading the shared game data once, when it is not loaded; the open item views redraw
  // when it ends.
  void _ensure_dev_for(const Json& item);
  bool _vd_loading() const { return vd_loading_; }

 private:
  EventLoop& loop_;
  std::shared_ptr<SharedVeldranData> vd_;
  veldran_data::DevDetails& details_;
  std::function<void()> refresh_details_;
  bool vd_loading_ = false;
  // Last: its posts are cancelled before any other member goes.
  PostScope posts_{loop_};
};

}  // namespace ryx
