// The hotkey names and matching rules that every keyboard hook shares, on a made-up keyboard.
#include "platform/key_combination.h"

#include <gtest/gtest.h>

#include <map>

namespace ryx::test {
namespace {

using namespace platform::keys;

// Codes of the made-up keyboard.
constexpr unsigned kCtrlLeft = 1;
constexpr unsigned kCtrlRight = 2;
constexpr unsigned kAlt = 3;
constexpr unsigned kShift = 4;
constexpr unsigned kSuper = 5;
constexpr unsigned kSpace = 6;
constexpr unsigned kEnter = 7;
constexpr unsigned kKeypadEnter = 8;
constexpr unsigned kF1 = 0x70;  // to F24
constexpr unsigned kKeypad0 = 0x60;
// Expects a lower-case letter: 'a' gives 0x41 and 'z' gives 0x5A. These codes stay clear of the
// digits (0x30 to 0x39), the keypad (0x60 to 0x69) and the function keys (0x70 to 0x87), so no two
// keys of this keyboard share a code.
unsigned letter(char c) { return 0x41 + static_cast<unsigned>(c - 'a'); }
unsigned digit(int d) { return 0x30 + static_cast<unsigned>(d); }

ComboKey key(unsigned code) { return ComboKey{{{static_cast<uint8_t>(code), false}}}; }

// Letters, digits (with the keypad's), the function keys, space, both Enters and "é"; no other
// character. Named keys it lacks have no codes.
std::optional<ComboKey> made_up_codes(const KeyName& name) {
  switch (name.kind) {
    case KeyName::Kind::kNamed:
      if (name.named == NamedKey::kSpace) return key(kSpace);
      // Two codes for one name: either key satisfies "enter", while "kp_enter" below carries the
      // keypad's code alone.
      if (name.named == NamedKey::kEnter) return ComboKey{{{kEnter, false}, {kKeypadEnter, false}}};
      if (name.named == NamedKey::kKpEnter) return key(kKeypadEnter);
      // An empty ComboKey differs from nullopt: the name still parses, but no press can match it.
      // Returning nullopt, as for an unsupported character below, makes the parser report an
      // unknown key.
      return ComboKey{};
    case KeyName::Kind::kFunction:
      // Function key numbers count from 1, so F1 gives 0x70 and F24 gives 0x87.
      return key(kF1 + name.number - 1);
    case KeyName::Kind::kKeypadDigit:
      return key(kKeypad0 + name.number);
    case KeyName::Kind::kCharacter:
      if (name.character >= 'a' && name.character <= 'z')
        return key(letter(static_cast<char>(name.character)));
      if (name.character >= '0' && name.character <= '9') {
        const int d = static_cast<int>(name.character - '0');
        // A plain digit stands for both places it can be typed: '7' gives 0x37 from the top row
        // and 0x67 from the keypad.
        return ComboKey{
            {{static_cast<uint8_t>(digit(d)), false}, {static_cast<uint8_t>(kKeypad0 + d), false}}};
      }
      if (name.character == U'\u00e9') return key(0x90);
      return std::nullopt;
  }
  return std::nullopt;
}

// Both Ctrl codes give the same bit, which is why a binding cannot tell left from right. Zero
// marks a key that is not a modifier.
uint8_t made_up_modifier(unsigned code) {
  switch (code) {
    case kCtrlLeft:
    case kCtrlRight:
      return kModCtrl;
    case kAlt:
      return kModAlt;
    case kShift:
      return kModShift;
    case kSuper:
      return kModWindows;
    default:
      return 0;
  }
}

Result<Combination> parse(const std::string& text) { return parse_combination(text, &made_up_codes); }

TEST(KeyCombinationNames, NamesBecomeModifiersAndKeys) {
  struct Case {
    const char* text;
    uint8_t modifiers;
    std::vector<ComboKey> keys;
  };
  // Besides plain names, these cover aliases, mixed case, spaces around pieces and a leading zero
  // in a function key number. A combination of modifiers alone leaves the key list empty.
  const Case cases[] = {
      {"ctrl+alt+1", kModCtrl | kModAlt, {made_up_codes({KeyName::Kind::kCharacter, {}, 0, U'1'}).value()}},
      {" Control + WIN + A ", kModCtrl | kModWindows, {key(letter('a'))}},
      {"shift+f24", kModShift, {key(kF1 + 23)}},
      {"f08", 0, {key(kF1 + 7)}},
      {"ctrl+shift", kModCtrl | kModShift, {}},
      {"kp_7+return",
       0,
       {key(kKeypad0 + 7), made_up_codes({KeyName::Kind::kNamed, NamedKey::kEnter}).value()}},
      {"\xc3\xa9", 0, {key(0x90)}},
      {"space", 0, {key(kSpace)}},
      // A named key this keyboard lacks: accepted, and never fires.
      {"ctrl+page up", kModCtrl, {ComboKey{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->modifiers, c.modifiers);
    // Compares the keys in the order they were written, so "kp_7+return" must list the keypad
    // digit first.
    EXPECT_EQ(parsed->keys, c.keys);
  }
}

TEST(KeyCombinationNames, TheFirstBadPieceSaysWhy) {
  // Pieces are judged from left to right, so "xyz++b" complains about 'xyz' before reaching the
  // empty piece. An unknown key is quoted as typed, capitals included, while an empty piece quotes
  // the whole text.
  const std::pair<const char*, const char*> cases[] = {
      {"xyz", "unknown key 'xyz'"},
      {"ctrl+alt+num", "unknown key 'num'"},
      {"Ctrl+Hyper", "unknown key 'Hyper'"},
      {"f25", "unknown key 'f25'"},
      {"f0", "unknown key 'f0'"},
      {"kp_10", "unknown key 'kp_10'"},
      {"ctrl+#", "unknown key '#'"},                           // a character no key types
      {"\xc3", "unknown key '\xc3'"},                          // not UTF-8
      {"\xc3\xa9\xc3\xa9", "unknown key '\xc3\xa9\xc3\xa9'"},  // two characters
      {"xyz++b", "unknown key 'xyz'"},
      {"", "empty hotkey"},
      {"  ", "empty hotkey"},
      {"ctrl+", "empty key name in 'ctrl+'"},
      {"a++b", "empty key name in 'a++b'"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    auto parsed = parse(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), error);
  }
}

enum class Act { kDown, kUp, kLostUp };

struct Step {
  unsigned code;
  Act act = Act::kDown;
  unsigned scan = 0;
};

Step down(unsigned code, unsigned scan = 0) { return {code, Act::kDown, scan}; }
Step up(unsigned code) { return {code, Act::kUp}; }
// The system saw the key go up; the hook never did.
Step lost_up(unsigned code) { return {code, Act::kLostUp}; }

// Plays the steps through a tracker and counts what each binding fired ("scan:N" for scan codes).
// ask_system: the tracker checks the keys it believes held against the system's state, which
// changes after the hook saw each event; otherwise it trusts the events alone.
std::map<std::string, int> play(const std::vector<Step>& steps, const std::vector<std::string>& bindings,
                                bool ask_system) {
  // The tracker's callback refers to this set, so it is declared first and outlives the tracker.
  // Codes index it directly and must stay below 256.
  std::bitset<256> system_down;
  KeyTracker tracker(
      &made_up_modifier,
      ask_system ? KeyTracker::KeyIsDown([&](unsigned code) { return system_down.test(code); }) : nullptr);
  std::map<std::string, int> fired;
  // Starting every binding at zero keeps the ones that never fire in the result, which callers
  // compare as a whole map.
  for (const auto& b : bindings) fired[b] = 0;
  for (const auto& s : steps) {
    // Changes only the system's view. The tracker gets no event and can learn of the release only
    // by asking.
    if (s.act == Act::kLostUp) {
      system_down.reset(s.code);
      continue;
    }
    auto press = tracker.on_event({s.code, s.scan, false, s.act == Act::kUp});
    system_down.set(s.code, s.act == Act::kDown);
    // Some events complete no new press, such as a release or an auto-repeat, and there is nothing
    // to match then.
    if (!press) continue;
    for (const auto& b : bindings) {
      bool hit = false;
      // True only when the binding starts with "scan:"; the number follows those five characters,
      // so "scan:78" yields 78.
      if (b.rfind("scan:", 0) == 0) {
        hit = matches_scan_code(std::stoi(b.substr(5)), *press);
      } else {
        auto combination = parse(b);
        // Reports a binding that does not parse, while the ok() test on the next line keeps the
        // failed result from being dereferenced.
        EXPECT_TRUE(combination.ok()) << b;
        hit = combination.ok() && matches(*combination, *press);
      }
      if (hit) ++fired[b];
    }
  }
  return fired;
}

TEST(KeyCombinationMatching, Scenarios) {
  struct Scenario {
    const char* name;
    std::vector<Step> steps;
    std::map<std::string, int> fired;
  };
  const unsigned a = letter('a');
  const unsigned b = letter('b');
  const unsigned w = letter('w');
  // In "a modifier pressed last", the first 1 goes down with nothing held and fires "1"; Ctrl and
  // Alt then fire nothing, and the second press of 1 finds both held and fires "ctrl+alt+1". In
  // "two keys", "a+b" fires on both presses of b and again when a returns while b is held, which
  // makes 3, but "b" fires only on its own 2 presses.
  const Scenario scenarios[] = {
      {"the held modifiers must be exactly the combination's",
       {down(kCtrlLeft), down(kAlt), down(digit(1)), up(digit(1)), up(kAlt), up(kCtrlLeft)},
       {{"ctrl+alt+1", 1}, {"alt+1", 0}, {"ctrl+1", 0}, {"1", 0}, {"ctrl+alt+shift+1", 0}}},
      {"auto-repeat fires once; a new press fires again",
       {down(kCtrlLeft), down(a), down(a), down(a), up(a), down(a)},
       {{"ctrl+a", 2}}},
      {"either side's modifier counts",
       {down(kCtrlRight), down(a), up(a), up(kCtrlRight), down(kCtrlLeft), down(a)},
       {{"ctrl+a", 2}}},
      {"other keys held at the same time do not matter",
       {down(w), down(kF1), up(kF1), down(w), down(kShift), down(kF1)},
       {{"f1", 1}, {"shift+f1", 1}}},
      {"a modifier pressed last completes nothing",
       {down(digit(1)), down(kCtrlLeft), down(kAlt), up(digit(1)), down(digit(1))},
       {{"ctrl+alt+1", 1}, {"1", 1}}},
      {"keypad digits are digits; kp_enter is only the keypad's Enter",
       {down(kKeypad0 + 7), up(kKeypad0 + 7), down(kEnter), up(kEnter), down(kKeypadEnter), up(kKeypadEnter)},
       {{"7", 1}, {"kp_7", 1}, {"enter", 2}, {"kp_enter", 1}}},
      {"scan codes fire without modifiers only",
       {down(0x50, 78), up(0x50), down(0x51, 13), up(0x51), down(kCtrlLeft), down(0x50, 78)},
       {{"scan:78", 1}, {"scan:13", 1}}},
      {"modifiers only: when the last one goes down",
       {down(kCtrlLeft), down(kShift), down(kShift), up(kShift), down(kSuper), up(kSuper), down(kShift)},
       {{"ctrl+shift", 2}, {"ctrl", 1}, {"ctrl+windows", 1}}},
      {"two keys: the second completes it (and \"b\" fires too: held keys do not matter)",
       {down(a), down(b), up(b), down(b), up(a), down(a)},
       {{"a+b", 3}, {"b", 2}}},
      {"a key this keyboard lacks never fires", {down(kCtrlLeft), down(a)}, {{"ctrl+page up", 0}}},
  };
  // No scenario loses a release, so the events alone and the system's state must lead to the same
  // counts.
  for (bool ask_system : {true, false}) {
    for (const auto& s : scenarios) {
      SCOPED_TRACE(std::string(s.name) + (ask_system ? " (asking the system)" : " (events only)"));
      std::vector<std::string> bindings;
      // The expected map also supplies the bindings, so a binding that must stay silent has to be
      // listed with 0.
      for (const auto& [binding, n] : s.fired) bindings.push_back(binding);
      EXPECT_EQ(play(s.steps, bindings, ask_system), s.fired);
    }
  }
}

TEST(KeyCombinationMatching, AReleaseTheHookMissedCountsOnlyWhereTheSystemIsAsked) {
  const unsigned a = letter('a');
  const std::vector<Step> steps = {down(kCtrlLeft), lost_up(kCtrlLeft), down(a), lost_up(a), down(a)};
  // The system says Ctrl is up, so the first press of a fires "a" alone. It also says a was
  // released, so the next press is new and brings "a" to 2.
  EXPECT_EQ(play(steps, {"a", "ctrl+a"}, true), (std::map<std::string, int>{{"a", 2}, {"ctrl+a", 0}}));
  // Without asking, Ctrl still counts as held and the first press fires "ctrl+a". The second looks
  // like auto-repeat and fires nothing.
  EXPECT_EQ(play(steps, {"a", "ctrl+a"}, false), (std::map<std::string, int>{{"a", 0}, {"ctrl+a", 1}}));
}

TEST(KeyCombinationMatching, ClearForgetsHeldKeys) {
  KeyTracker tracker(&made_up_modifier);
  // A modifier going down is a press too. This also makes sure that Ctrl is held before clear() is
  // called.
  ASSERT_FALSE(tracker.on_event({kCtrlLeft, 0, false, false}) == std::nullopt);
  tracker.clear();
  auto press = tracker.on_event({letter('a'), 0, false, false});
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(press->modifiers, 0);
  EXPECT_TRUE(matches(parse("a").value(), *press));
  // Had the tracker still believed Ctrl held, this would be an auto-repeat and give no press.
  EXPECT_TRUE(tracker.on_event({kCtrlLeft, 0, false, false}).has_value()) << "ctrl went down anew";
}

}  // namespace
}  // namespace ryx::test
