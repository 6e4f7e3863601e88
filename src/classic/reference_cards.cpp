/*
 * Turns loosely typed boss records into cards and JSON values into display text. boss_from_json
 * sorts a record into a BossView, leaving fields such as chances and counts as JSON, and
 * render_boss lays the view out, calling boss_body_parts for the shaded figure. Those JSON fields
 * become text only while drawing, through value_text and percent_text, so an absent value can
 * still be told from zero there. Nothing is kept between calls.
 */
#include "classic/reference_cards.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <unordered_set>

#include "classic/json_fields.h"

namespace ryx::classic {

using nlohmann::ordered_json;

namespace {

// Each channel must be within 0 to 255: the result then takes seven characters and the terminator,
// which fills the buffer exactly. 194, 168, 104 gives "#c2a868".
std::string hex_colour(int r, int g, int b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", r, g, b);
  return buf;
}

// An empty callback means the built-in palette.
std::string colour_of(const ToneColours& colours, Tone tone) {
  return colours ? colours(tone) : std::string(veldran_colour(tone));
}

// code is the key looked up in the health object, label is what the figure shows, and the four
// numbers are the edges of the shape.
struct PartShape {
  const char* code;
  const char* label;
  int left, top, right, bottom;
  bool oval;
};

// The figure faces the viewer, so the right arm and leg have the smaller x values. Parts are
// returned in this order.
constexpr PartShape BODY[] = {
    {"Head", "HEAD", 82, 8, 128, 52, true},           {"RightArm", "R.ARM", 46, 58, 74, 150, false},
    {"LeftArm", "L.ARM", 136, 58, 164, 150, false},   {"Chest", "THORAX", 76, 56, 134, 118, false},
    {"Stomach", "STOMACH", 78, 120, 132, 158, false}, {"RightLeg", "R.LEG", 80, 162, 103, 284, false},
    {"LeftLeg", "L.LEG", 107, 162, 130, 284, false},
};

// A health value as a number; anything else counts as absent.
double hp_of(const ordered_json& health, const char* code) {
  if (!health.is_object()) return 0;
  auto it = health.find(code);
  if (it == health.end() || !it->is_number()) return 0;
  return it->get<double>();
}

TextStyle big_accent() { return styled(16, Tone::accent, true); }
TextStyle muted(int size = 10) { return styled(size, Tone::muted); }

// Keeps a missing name apart from an empty one, so that render_boss can put "?" for the missing
// one; text_or_empty is for fields where the difference does not matter.
std::optional<std::string> optional_text(const ordered_json& v) {
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

std::string text_or_empty(const ordered_json& v) {
  return v.is_string() ? v.get<std::string>() : std::string();
}

}  // namespace

veldran_data::BossView boss_from_json(const ordered_json& j) {
  veldran_data::BossView b;
  b.name = optional_text(member(j, "name"));
  b.normalizedName = text_or_empty(member(j, "normalizedName"));
  b.portrait = member(j, "portrait");
  b.poster = member(j, "poster");
  // Anything but an object becomes an empty object, so the view's health can be looked up by key.
  b.health = member(j, "health").is_object() ? member(j, "health") : ordered_json::object();
  for (const auto& g : member(j, "gear"))
    if (g.is_string()) b.gear.push_back(g.get<std::string>());
  for (const auto& s : member(j, "spawns")) {
    veldran_data::BossSpawn spawn;
    spawn.map = text_or_empty(member(s, "map"));
    spawn.chance = member(s, "chance");
    for (const auto& l : member(s, "locations"))
      spawn.locations.push_back({text_or_empty(member(l, "name")), member(l, "chance")});
    for (const auto& e : member(s, "escorts"))
      spawn.escorts.push_back({optional_text(member(e, "name")), member(e, "count")});
    b.spawns.push_back(std::move(spawn));
  }
  return b;
}

// Integers print plainly and floats always show that they are floats: 5 gives "5" and 5.0 gives
// "5.0". Null gives an empty string, and arrays and objects their JSON text.
std::string value_text(const ordered_json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  if (value.is_number_float()) {
    const double d = value.get<double>();
    char buf[32];
    // Writes the shortest digits that read back as the same double, whatever the locale. Those
    // digits can lack a point, as for 5.0, so ".0" is added below; infinity and NaN are left
    // alone.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, ec == std::errc{} ? end : buf);
    if (std::isfinite(d) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
  }
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_null()) return "";
  return value.dump();
}

// Takes a fraction: 0.35 gives "35%", while 0.125 is 12.5 and gives "12%". A value that is no
// number gives the caller's own text.
std::string percent_text(const ordered_json& value, const std::string& otherwise) {
  if (!value.is_number()) return otherwise;
  // The default rounding mode sends halves to the even neighbour.
  const double pct = std::nearbyint(value.get<double>() * 100.0);
  return std::to_string(static_cast<long long>(pct)) + "%";
}

// Shades each part by its share of the largest health value in the record, so colours compare
// parts of one boss and not bosses with each other.
std::vector<BodyPart> boss_body_parts(const ordered_json& health, const ToneColours& colours) {
  double most = 0;
  if (health.is_object())
    for (const auto& [code, v] : health.items())
      if (v.is_number() && v.get<double>() != 0) most = std::max(most, v.get<double>());
  // Keeps the divisor below from being zero when no positive value was found.
  if (most == 0) most = 1;

  std::vector<BodyPart> parts;
  for (const auto& shape : BODY) {
    BodyPart part{shape.code,   shape.label, shape.left, shape.top, shape.right,
                  shape.bottom, shape.oval,  {},         {},        "-"};
    const double hp = hp_of(health, shape.code);
    // A part without health takes the input colour and keeps the "-" set above.
    if (hp == 0) {
      part.fill = colour_of(colours, Tone::input);
      part.text = colour_of(colours, Tone::muted);
    } else {
      const double r = hp / most;
      // Blends each channel from a dark to a light colour. At half the largest value, red is 34 +
      // 160 * 0.5 = 114, and the fill comes out as "#726540".
      auto mix = [r](int a, int b) { return static_cast<int>(a + (b - a) * r); };
      part.fill = hex_colour(mix(34, 194), mix(35, 168), mix(25, 104));
      // Fills above 0.55 are light enough to need dark lettering; darker ones use the normal text
      // colour.
      part.text = r > 0.55 ? std::string("#141109") : colour_of(colours, Tone::fg);
      part.hp_text = value_text(health[shape.code]);
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

// Stacks portrait, name and total health, then the body figure beside the spawn list, then the
// gear. Without a portrait or gear those blocks are left out, while a boss without spawns gets a
// note in their place.
Card render_boss(const veldran_data::BossView& boss, const ToneColours& colours) {
  Card card;
  if (boss.portrait.is_string() && !boss.portrait.get<std::string>().empty())
    card.push_back(image(boss.portrait.get<std::string>(), 72, 72));
  card.push_back(text(boss.name.value_or("?"), big_accent()));

  // Whole-number HP reads as a whole number even when a value came as a float.
  double total = 0;
  bool all_integers = true;
  if (boss.health.is_object())
    for (const auto& [code, v] : boss.health.items())
      if (v.is_number() && v.get<double>() != 0) {
        total += v.get<double>();
        all_integers = all_integers && v.is_number_integer();
      }
  const ordered_json total_json =
      all_integers ? ordered_json(static_cast<int64_t>(total)) : ordered_json(total);
  card.push_back(text(value_text(total_json) + " total HP", muted(11)));

  CardNode body;
  body.kind = CardNode::Kind::boss_body;
  body.parts = boss_body_parts(boss.health, colours);

  CardNodes spawns{section("SPAWNS")};
  if (boss.spawns.empty()) spawns.push_back(text("Not a map boss", muted()));
  for (const auto& spawn : boss.spawns) {
    // A map's unknown chance reads "?", whereas a location without one below shows just its name.
    spawns.push_back(text(spawn.map + "  —  " + percent_text(spawn.chance, "?"), styled(10, Tone::fg, true)));
    for (const auto& loc : spawn.locations) {
      std::string line = "    ▪ " + loc.name;
      if (loc.chance.is_number()) line += " — " + percent_text(loc.chance, "");
      spawns.push_back(text(std::move(line), muted(9)));
    }
    for (const auto& escort : spawn.escorts) {
      std::string line = "    guards: " + escort.name.value_or("?");
      // The count is added only when present, as in "guards: Guard x4".
      if (!escort.count.is_null()) line += " x" + value_text(escort.count);
      spawns.push_back(text(std::move(line), muted(9)));
    }
  }
  CardNode spawn_col = column(std::move(spawns));
  spawn_col.expand = true;
  card.push_back(row({std::move(body), spacer(12, 0), std::move(spawn_col)}));

  if (!boss.gear.empty()) {
    card.push_back(section("TYPICAL GEAR"));
    // Counts distinct names, so a repeated item is skipped without using up one of the 14 places,
    // and the first occurrence sets the order.
    std::unordered_set<std::string> seen;
    for (const auto& name : boss.gear) {
      if (seen.size() == 14) break;
      if (!seen.insert(name).second) continue;
      card.push_back(text("• " + name, styled(9)));
    }
  }
  return card;
}

}  // namespace ryx::classic
