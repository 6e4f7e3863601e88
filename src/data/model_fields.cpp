#include "data/model_fields.h"

#include <array>

namespace ryx::veldran_data {

namespace {

constexpr std::array<std::string_view, 2> kItemRecords = {"items", "*"};
constexpr std::array<std::string_view, 7> kItemMembers = {
    "normalizedName",  // item_name (with wikiLink), the objective texts
    "wikiLink",        // item_name, item_index, item_detail
    "iconLink",        // item_detail, ammo_legacy, the shopping list's rows
    "properties",      // item_detail (_props), ammo_legacy
    "sellToTrader",    // item_detail's trader_sell (its offers: kItemOffers)
    "buyFromTrader",   // ammo_legacy's trader flag
    "types",           // ammo_legacy's noFlea, the market's flea check
};
// Of the offers, item_detail's trader_sell reads who buys and for how much; ammo_legacy only asks
// whether an item is sold at all.
constexpr std::array<std::string_view, 2> kSellOffers = {"sellToTrader", "[]"};
constexpr std::array<std::string_view, 2> kSellMembers = {"trader", "priceRUB"};
constexpr std::array<std::string_view, 2> kBuyOffers = {"buyFromTrader", "[]"};
constexpr std::array<RecordFields, 2> kItemOffers = {
    RecordFields{kSellOffers, kSellMembers, {}},
    RecordFields{kBuyOffers, {}, {}},
};
constexpr RecordFields kItems{kItemRecords, kItemMembers, kItemOffers};

}  // namespace

const RecordFields* model_fields(std::string_view name) { return name == "items" ? &kItems : nullptr; }

}  // namespace ryx::veldran_data
