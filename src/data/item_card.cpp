/*
 * Answers the item card's questions about a market record and starts the game-data load when that
 * data is missing. The id and wiki look-ups both go through _dev_for, so they agree on the source,
 * and fall back to the record's own fields. Until the load ends, _dev_for can only use the details
 * store; the redraw callback then makes the views ask again.
 */
#include "data/item_card.h"

#include "core/background.h"
#include "data/item_detail.h"

namespace ryx {

using nlohmann::ordered_json;

namespace {
std::string _text(const ordered_json& item, const char* key) {
  return item.is_object() && item.contains(key) && item[key].is_string() ? item[key].get<std::string>() : "";
}
// Empty text counts as absent, so _item_wiki moves on to the next source instead of returning a
// blank link.
bool _has(const ordered_json& v, const char* key) {
  return v.is_object() && v.contains(key) && !v[key].is_null() &&
         !(v[key].is_string() && v[key].get_ref<const std::string&>().empty());
}
}  // namespace

ItemCardData::ItemCardData(EventLoop& loop, std::shared_ptr<SharedVeldranData> vd,
                           veldran_data::DevDetails& details, std::function<void()> refresh_details)
    : loop_(loop), vd_(std::move(vd)), details_(details), refresh_details_(std::move(refresh_details)) {}

std::optional<ordered_json> ItemCardData::_dev_for(const ordered_json& item) const {
  std::string id = _text(item, "bsgId");
  if (!id.empty()) {
    if (auto vd = vd_->_vd_ready()) {
      // The conversion to JSON copies the lists that ItemDetail merely views, so the result does
      // not depend on the game data staying alive.
      ordered_json detail = vd->item_detail(id);
      return detail;
    }
  }
  if (auto record = details_.find_item(id, _text(item, "name"))) return *record;
  return std::nullopt;
}

std::string ItemCardData::_dev_id_for(const ordered_json& item) const {
  if (auto detail = _dev_for(item); detail && detail->contains("id") && (*detail)["id"].is_string() &&
                                    !(*detail)["id"].get_ref<const std::string&>().empty())
    return (*detail)["id"].get<std::string>();
  return _text(item, "bsgId");
}

ordered_json ItemCardData::_item_wiki(const ordered_json& item) const {
  if (auto detail = _dev_for(item); detail && _has(*detail, "wiki")) return (*detail)["wiki"];
  if (_has(item, "wiki")) return item["wiki"];
  if (_has(item, "link")) return item["link"];
  return nullptr;
}

void ItemCardData::_ensure_dev_for(const ordered_json&) {
  if (vd_->_vd_ready() || vd_loading_) return;
  vd_loading_ = true;
  details_.set_dev_pending(true);
  auto vd = vd_;
  ryx::_bg<bool>(
      loop_,
      [vd] {
        (void)vd->_get_vd();  // only loads: the cards read the data through the views
        return true;
      },
      posts_.guard([this](std::optional<bool>, std::optional<std::string>) {
        // Runs after a failed load as well, so a later call can try again.
        vd_loading_ = false;
        details_.set_dev_pending(false);
        if (refresh_details_) {
          try {
            refresh_details_();
          } catch (...) {
          }
        }
      }));
}

}  // namespace ryx
