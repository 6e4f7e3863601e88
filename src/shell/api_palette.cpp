// The search palette's and the overlay's operations, and bringing up the main window.
#include <algorithm>

#include "core/config_defaults.h"
#include "core/quietly.h"
#include "core/rounding.h"
#include "core/text.h"
#include "market/market.h"
#include "shell/api.h"
#include "shell/api_args.h"
#include "shell/api_groups.h"

namespace ryx::shell {

namespace {
// The caps count accepted rows, not records looked at: entries that fail a filter use up no place.
constexpr size_t PALETTE_PRESETS_MAX = 6;
constexpr size_t PALETTE_ITEMS_MAX = 8;
constexpr size_t PALETTE_QUESTS_MAX = 5;
constexpr const char* MAIN_WINDOW_TITLE_PREFIX = "Ryx Helper";

// Brings the typed text to the form the searches below compare against: " NIG " becomes "nig".
// Anything but a string counts as an empty query, and that check must come first because get_ref
// throws on another type.
std::string _query_text(const Json& q) {
  if (!q.is_string()) return "";
  return lower_ascii(trim_ascii(q.get_ref<const std::string&>()));
}

}  // namespace

// Builds three lists from one query. Presets are filtered under the config read, and an empty
// query lists the first named ones. Items and quests are searched only from two characters on and
// otherwise stay empty arrays, so the page finds all three keys in each answer.
Json PaletteOps::palette_query(RyxHelperApp* app, const Json& q) const {
  std::string query = _query_text(q);
  Json presets = app->cfg.read([&](const Json& cfg) {
    Json out = Json::array();
    for (const auto& p : config::presets_of(cfg)) {
      if (out.size() >= PALETTE_PRESETS_MAX) break;
      auto name = config::name_of(p);
      if (!name) continue;
      // Both sides are lowered, so "nig" finds "Night" anywhere in the name. Only ASCII letters
      // are folded; an accented capital must be typed as it is stored.
      if (!query.empty() && lower_ascii(*name).find(query) == std::string::npos) continue;
      out.push_back({{"name", *name}, {"hotkey", _hotkey_of(p, config::preset_fields::HOTKEY)}});
    }
    return out;
  });
  Json items = Json::array();
  Json quests = Json::array();
  // The length is in characters, not bytes: a single "é" takes two bytes but still counts as one
  // and starts no search.
  if (utf8_length(query) >= 2) {
    items = market::item_rows(app->data._index_search(query, PALETTE_ITEMS_MAX));
    // Built once before the loop, so the rows share one status map instead of building it per
    // quest.
    Json status = _quest_status_map(*app);
    auto records = app->data.quest_data();
    for (const auto& quest : *records) {
      if (quests.size() >= PALETTE_QUESTS_MAX) break;
      // The type check guards the get_ref below, which would throw on a name that isn't a string
      // and lose the whole answer.
      if (!quest.is_object() || !quest.contains("name") || !quest["name"].is_string()) continue;
      if (lower_ascii(quest["name"].get_ref<const std::string&>()).find(query) == std::string::npos) continue;
      // A quest without an id stays in the list with a null id. The const record may not be
      // indexed by a missing key, hence the contains test here and for the fields below.
      Json id = quest.contains("id") ? quest["id"] : Json();
      quests.push_back({{"id", id},
                        {"name", quest["name"]},
                        {"trader", quest.contains("trader") ? quest["trader"] : Json()},
                        {"kappa", quest.contains("kappa") && _truthy(quest["kappa"])},
                        {"status", _status_of(status, id)}});
    }
  }
  return Json{{"presets", presets}, {"items", items}, {"quests", quests}};
}

// Returns the full quest record with its status added, or null when the id is empty, not a string
// or not found.
Json PaletteOps::palette_quest(RyxHelperApp* app, const Json& qid) const {
  if (!qid.is_string() || qid.get_ref<const std::string&>().empty()) return Json();
  auto records = app->data.quest_data();
  for (const auto& quest : *records) {
    // The comparison is between JSON values, so a record whose id is the number 5 does not match
    // the string "5".
    if (!quest.is_object() || !quest.contains("id") || quest["id"] != qid) continue;
    // The records are read as const, so the status goes into a copy and never into the quest data.
    Json card = quest;
    card["status"] = _status_of(_quest_status_map(*app), qid);
    return card;
  }
  return Json();
}

void PaletteOps::palette_hide() const {
  if (palette_) palette_->hide();
}

void PaletteOps::overlay_hide() const {
  if (overlay_) overlay_->hide();
}

// Gathers what the overlay shows: the applied optics values, the selected preset with its monitor,
// the hotkey and the preset list. The short value keys are the ones overlay_save takes back.
Json PaletteOps::overlay_state(RyxHelperApp* app) const {
  OpticsValues v = app->optics.applied();
  // The editor's name is read on the engine thread, with a bounded wait. If that gives nothing, or
  // the name is empty, preset is null and monitor keeps its default, while the other fields are
  // still filled.
  auto name = link_.call_on_tk<std::string>([app] { return app->editor.name_var.get(); });
  Json preset = name && !name->empty() ? Json(*name) : Json();
  Json monitor = config::ALL_MONITORS;
  if (name && !name->empty()) {
    if (auto p = app->library._find_preset(*name))
      monitor = config::text_of(*p, config::preset_fields::MONITOR, config::ALL_MONITORS);
  }
  Json hotkey = app->cfg.read([](const Json& cfg) { return _hotkey_of(cfg, config::keys::OVERLAY_HOTKEY); });
  return Json{
      {"vals", {{"g", v.gamma}, {"b", v.brightness}, {"c", v.contrast}, {"w", v.warmth}, {"d", v.dim}}},
      {"preset", preset},
      {"monitor", monitor},
      {"hotkey", hotkey},
      {"presets", dash_presets(*app)}};
}

// Writes the overlay's values into the named preset. All fields are checked and rounded before the
// library is touched, so one bad value leaves the preset as it was.
bool PaletteOps::overlay_save(RyxHelperApp* app, const std::string& name, const Json& vals) const {
  // One row per value: the page's short key, the preset's key, the value used when the page leaves
  // the key out, and the decimals kept.
  struct Field {
    const char* val;
    const char* key;
    double fallback;
    int digits;
  };
  static constexpr Field fields[] = {{"g", "gamma", 1.0, 3},
                                     {"b", "brightness", 0.0, 3},
                                     {"c", "contrast", 1.0, 3},
                                     {"w", "warmth", 0.0, 1},
                                     {"d", "dim", 0.0, 1}};
  // Without an object every value would take its default and wipe the preset.
  if (!vals.is_object()) return false;
  std::vector<std::pair<const char*, double>> values;
  for (const auto& f : fields) {
    double value = f.fallback;
    if (vals.contains(f.val)) {
      // A missing key takes the fallback, but a key that is present without a usable number
      // refuses the whole save.
      auto n = _number(vals[f.val]);
      if (!n) return false;
      value = *n;
    }
    // With these digits a brightness of 0.12345 is stored as 0.123 and a warmth of 12.34 as 12.3.
    values.emplace_back(f.key, round_decimal(value, f.digits));
  }
  Json written = Json::object();
  for (const auto& [key, value] : values) written[key] = value;
  // The name stays, so no reference has to follow.
  LibraryChange change = app->library.update_named(name, name, written, OnRename::kNoReferences);
  // True means both changed and saved; the pages are refreshed only then.
  if (!change.changed || !change.saved) return false;
  post_library_refresh(link_, app, false);
  return true;
}

void PaletteOps::palette_drag_start() const {
  if (palette_) palette_->drag_start();
}

void PaletteOps::overlay_drag_start() const {
  if (overlay_) overlay_->drag_start();
}

// Both numbers must be usable: a bad dy drops the dx too, so the window never moves along one axis
// by mistake.
void PaletteOps::palette_move(const Json& dx, const Json& dy) const {
  auto x = _number(dx), y = _number(dy);
  if (palette_ && x && y) palette_->move(*x, *y);
}

void PaletteOps::overlay_move(const Json& dx, const Json& dy) const {
  auto x = _number(dx), y = _number(dy);
  if (overlay_ && x && y) overlay_->move(*x, *y);
}

void PaletteOps::show_app() const {
  if (!web_windows_) return;
  quietly([&] {
    for (const auto& w : web_windows_->windows()) {
      // A prefix match, so a title with more text after it still counts. Only the first matching
      // window is shown.
      if (!w.title.starts_with(MAIN_WINDOW_TITLE_PREFIX)) continue;
      // Showing is best effort: the page that asked has no place to show a failure.
      (void)web_windows_->show_normal(w.id);
      return;
    }
  });
}

Json PaletteOps::detect_game(RyxHelperApp* app) const {
  // The qualifier is needed: inside the class the plain name finds this method, not the free
  // function.
  auto name = ryx::detect_game(app->game.foreground(), sleep_);
  return name ? Json(*name) : Json();
}

// ---- dispatch --------------------------------------------------------------------------------

void PaletteOps::add_rows(OperationTable& table) const {
  using A = RyxHelperApp*;
  // The handlers capture this, so they may be called only while this object lives.
  table.add("palette_query", Json{{"presets", Json::array()}, {"items", Json::array()}},
            [this](A app, const Json& a) { return palette_query(app, _arg(a, 0)); });
  table.add("palette_quest", Json(), [this](A app, const Json& a) { return palette_quest(app, _arg(a, 0)); });
  table.add("palette_hide", returns_null([this](const Json&) { palette_hide(); }));
  table.add("overlay_state", Json(), [this](A app, const Json&) { return overlay_state(app); });
  table.add("overlay_save", Json(false),
            [this](A app, const Json& a) { return Json(overlay_save(app, _string_arg(a, 0), _arg(a, 1))); });
  table.add("overlay_hide", returns_null([this](const Json&) { overlay_hide(); }));
  table.add("palette_drag_start", returns_null([this](const Json&) { palette_drag_start(); }));
  table.add("palette_move", returns_null([this](const Json& a) { palette_move(_arg(a, 0), _arg(a, 1)); }));
  table.add("overlay_drag_start", returns_null([this](const Json&) { overlay_drag_start(); }));
  table.add("overlay_move", returns_null([this](const Json& a) { overlay_move(_arg(a, 0), _arg(a, 1)); }));
  table.add("show_app", returns_null([this](const Json&) { show_app(); }));
  table.add("detect_game", Json(), [this](A app, const Json&) { return detect_game(app); });
}

}  // namespace ryx::shell
