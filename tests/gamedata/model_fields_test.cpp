// The load skips the members of the dumps that the model never reads. Every view, index and
// detail built over payloads parsed whole must equal the one built over the model's payloads: a
// reader that needs a member the list leaves out fails here, and is fixed by adding the member
// to model_fields.cpp.
#include "data/model_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "data/dump_cache.h"
#include "data/item_detail.h"
#include "data/veldran_data.h"
#include "data/views.h"
#include "fixtures/veldran_fixtures.h"
#include "gamedata/fixture_source.h"
#include "platform/os.h"
#include "quests/quest_tracker.h"
#include "quests/shopping_list.h"

namespace ryx::veldran_data {
namespace {

using nlohmann::ordered_json;
using Texts = std::map<std::string, std::string>;  // dump name -> its text

Texts generated(std::string_view mode) {
  Texts out;
  for (auto& f : fixtures::render_mode(mode, fixtures::small_size())) {
    const std::string prefix = std::string(mode) + "_";
    out[f.file_name.substr(prefix.size(), f.file_name.size() - prefix.size() - 5)] = std::move(f.bytes);
  }
  return out;
}

Texts folder(const std::string& name) {
  Texts out;
  for (std::string_view dump : kDumpNames) {
    out[std::string(dump)] =
        os::read_file(testing::veldran_fixture(name) / (std::string(dump) + ".json")).value();
  }
  return out;
}

std::unique_ptr<VeldranData> load(const Texts& texts, std::string_view mode, bool model) {
  auto vd = std::make_unique<VeldranData>(mode);
  auto st = vd->load([&](std::string_view, std::string_view name) {
    const std::string& text = texts.at(std::string(name));
    return model ? _parse_model_dump(name, text) : _parse_dump_json(text);
  });
  EXPECT_TRUE(st.ok()) << st.error();
  return vd;
}

// Everything the program reads through the model, as one text per view.
std::map<std::string, std::string> answers(const VeldranData& vd) {
  std::map<std::string, std::string> out;
  out["item_index"] = ordered_json(vd.item_index()).dump();
  out["quest_needs"] = ordered_json(vd.quest_needs()).dump();
  out["tasks"] = ordered_json(vd.tasks_legacy()).dump();
  out["hideout"] = ordered_json(vd.hideout_legacy()).dump();
  out["ammo"] = ordered_json(vd.ammo_legacy()).dump();
  out["maps"] = ordered_json(vd.maps_legacy()).dump();
  out["bosses"] = ordered_json(vd.bosses_legacy()).dump();
  out["traders_img"] = ordered_json(vd.traders_img()).dump();
  auto details = ordered_json::array();
  for (const auto& m : vd.items) details.push_back(vd.item_detail(m.name.GetString()));
  out["item_details"] = details.dump();
  // Every task active, so that every needed item gets a shopping row.
  const ordered_json tasks = vd.tasks_legacy();
  auto status = ordered_json::object();
  for (const auto& t : tasks) status[t["id"].get<std::string>()] = QUEST_ACTIVE;
  out["shopping"] = _shopping_rows(vd.quest_needs(), tasks, status, &vd).dump();
  return out;
}

struct Case {
  const char* name;
  Texts texts;
  const char* mode;
};

TEST(ModelFields, EveryViewReadsTheSameOverTheModelsPayloads) {
  const Case cases[] = {
      {"generated regular", generated("regular"), "regular"},
      {"generated pve", generated("pve"), "pve"},
      {"basic", folder("basic"), "regular"},
      {"views", folder("views"), "regular"},
      {"card", folder("card"), "regular"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto whole = answers(*load(c.texts, c.mode, false));
    const auto model = answers(*load(c.texts, c.mode, true));
    for (const auto& [view, text] : whole) EXPECT_EQ(model.at(view), text) << view;
  }
}

// A record as the list says the model keeps it, made from the whole one: the kept members in
// their order, and inside them the records of `within` (lists of records, here) made the same way.
rapidjson::Value kept_of(const JsonValue& record, const RecordFields& fields,
                         rapidjson::Document::AllocatorType& a) {
  rapidjson::Value out(rapidjson::kObjectType);
  for (const auto& m : record.GetObject()) {
    const std::string_view name(m.name.GetString(), m.name.GetStringLength());
    if (std::find(fields.kept.begin(), fields.kept.end(), name) == fields.kept.end()) continue;
    rapidjson::Value value(m.value, a);
    for (const RecordFields& inner : fields.within) {
      EXPECT_EQ(inner.path.size(), 2u);
      EXPECT_EQ(inner.path.back(), "[]");
      if (inner.path[0] != name || !value.IsArray()) continue;
      for (auto& element : value.GetArray()) {
        if (element.IsObject()) element = kept_of(element, inner, a);
      }
    }
    out.AddMember(rapidjson::Value(m.name, a), value, a);
  }
  return out;
}

// The records keep exactly the listed members, whole and in their order; the rest of the dump
// is untouched.
TEST(ModelFields, ItemRecordsKeepOnlyTheListedMembers) {
  const Texts texts = generated("regular");
  auto whole = _parse_dump_json(texts.at("items")).value();
  auto model = _parse_model_dump("items", texts.at("items")).value();
  const RecordFields& fields = *model_fields("items");

  const JsonValue& whole_items = (*whole)["items"];
  const JsonValue& model_items = (*model)["items"];
  ASSERT_EQ(model_items.MemberCount(), whole_items.MemberCount());
  rapidjson::Document scratch;
  for (auto w = whole_items.MemberBegin(), m = model_items.MemberBegin(); w != whole_items.MemberEnd();
       ++w, ++m) {
    ASSERT_EQ(std::string_view(m->name.GetString()), std::string_view(w->name.GetString()));
    const rapidjson::Value expected = kept_of(w->value, fields, scratch.GetAllocator());
    EXPECT_EQ(to_ordered_json(&m->value).dump(), to_ordered_json(&expected).dump()) << m->name.GetString();
  }
  EXPECT_LT(ordered_json(to_ordered_json(&model_items)).dump().size(),
            ordered_json(to_ordered_json(&whole_items)).dump().size() / 4)
      << "most of the fixture's item bytes are members the model does not read";
  EXPECT_EQ(to_ordered_json(member(*model, "armorMaterials")).dump(),
            to_ordered_json(member(*whole, "armorMaterials")).dump());
  for (std::string_view other : kDumpNames)
    EXPECT_EQ(model_fields(other) != nullptr, other == "items") << other;
}

}  // namespace
}  // namespace ryx::veldran_data
