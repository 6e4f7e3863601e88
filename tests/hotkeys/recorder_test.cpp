/*
 * Feeds toolkit key presses and releases to the hotkey recorder and checks the text it writes.
 * Starting a recording removes the active hotkeys, so that pressing one records it instead of
 * firing it. Modifiers are collected while held, and the first other key completes the text, or
 * Escape cancels. Both endings reset the button and register the hotkeys again.
 */
#include "hotkeys/recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/views/sim_views.h"

namespace ryx {
namespace {

using Strings = std::vector<std::string>;

// The recorder is declared last because it is built on the members above it and must be destroyed
// before them.
class RecorderTest : public ::testing::Test {
 protected:
  sim::SimHotkeys hotkeys;
  Observable<std::string> hotkey_var{"ctrl+alt+3"};
  Observable<std::string> button{RECORD_BUTTON_IDLE};
  Strings status;
  Strings routing;
  HotkeyRecorder recorder{hotkeys, StatusLine{[this](const std::string& t) { status.push_back(t); }, {}},
                          hotkey_var, button, [this](Observable<std::string>& field, bool on) {
                            // Stores the field's text at the moment of the call, which makes the
                            // order of routing changes and field writes visible.
                            routing.push_back(std::string(on ? "on:" : "off:") + field.get());
                          }};
};

// One step of a recording: a press ('+') or a release ('-') of a toolkit key with its state bits.
struct Key {
  char kind;
  const char* keysym;
  unsigned state;
};

TEST_F(RecorderTest, KeySequencesRecordModifiersInTheirFixedOrder) {
  struct Row {
    const char* name;
    std::vector<Key> keys;
    const char* recorded;
  };
  // In the state bits 0x1 stands for shift and 0x4 for ctrl, so 0x5 adds both, while 0x8 and 0x10
  // add nothing. Left and right variants share one name, so releasing Alt_R also clears Alt_L.
  // Modifiers are written in a fixed order: Super_L pressed before Control_R still gives
  // "ctrl+windows+a".
  const Row rows[] = {
      {"shifted symbol records its key", {{'+', "Shift_L", 0}, {'+', "exclam", 0x1}}, "shift+1"},
      {"keypad plus", {{'+', "Control_L", 0}, {'+', "Alt_L", 0x4}, {'+', "KP_Add", 0x4}}, "ctrl+alt+num+"},
      {"windows pressed first",
       {{'+', "Super_L", 0}, {'+', "Control_R", 0}, {'+', "a", 0x4}},
       "ctrl+windows+a"},
      {"state bits alone add ctrl and shift", {{'+', "A", 0x5}}, "ctrl+shift+a"},
      {"other state bits add nothing", {{'+', "b", 0x8 | 0x10}}, "b"},
      {"a released modifier no longer counts", {{'+', "Alt_L", 0}, {'-', "Alt_R", 0}, {'+', "F8", 0}}, "f8"},
      {"keypad digit records the main-row digit", {{'+', "KP_7", 0}}, "7"},
      {"punctuation by its toolkit name", {{'+', "Control_L", 0}, {'+', "bracketleft", 0x4}}, "ctrl+["},
      {"empty names are ignored", {{'+', "", 0}, {'+', "Next", 0}}, "page down"},
  };
  for (const Row& row : rows) {
    // One recorder serves all rows, and most rows never release their modifiers. A new recording
    // must therefore start with none held: shift from the first row may not appear in the second.
    recorder.record_hotkey();
    for (const Key& k : row.keys) {
      if (k.kind == '+') {
        recorder._rec_press({k.keysym, k.state});
      } else {
        recorder._rec_release({k.keysym, k.state});
      }
    }
    EXPECT_FALSE(recorder._recording()) << row.name;
    EXPECT_EQ(hotkey_var.get(), row.recorded) << row.name;
    EXPECT_EQ(status.back(), std::string("Recorded: ") + row.recorded) << row.name;
  }
}

TEST_F(RecorderTest, ARecordingTakesTheHotkeysAwayAndRestoresThem) {
  recorder.record_hotkey();
  EXPECT_TRUE(recorder._recording());
  EXPECT_EQ(button.get(), RECORD_BUTTON_ACTIVE);
  EXPECT_EQ(status, (Strings{STATUS_RECORD_START}));
  EXPECT_EQ(hotkeys.removals(), 1);
  EXPECT_EQ(routing, (Strings{"on:ctrl+alt+3"}));

  recorder._rec_press({"Control_L", 0});
  recorder._rec_press({"Alt_L", 0x4});
  // The set sorts by name, so alt comes first here; the recorded text still puts ctrl first.
  EXPECT_EQ(recorder._rec_mods(), (std::set<std::string>{"alt", "ctrl"}));
  // Holding modifiers must not bring the hotkeys back, or the final key could fire one.
  EXPECT_EQ(hotkeys.registrations(), 0);
  recorder._rec_press({"End", 0x4});
  EXPECT_EQ(hotkey_var.get(), "ctrl+alt+end");
  EXPECT_EQ(button.get(), RECORD_BUTTON_IDLE);
  EXPECT_EQ(hotkeys.registrations(), 1);
  // The "off" call already sees the new text, so the field is written before routing is switched
  // back.
  EXPECT_EQ(routing, (Strings{"on:ctrl+alt+3", "off:ctrl+alt+end"}));
  EXPECT_EQ(status.back(), "Recorded: ctrl+alt+end");
}

TEST_F(RecorderTest, OnlyModifiersRecordNothingAndEscapeCancels) {
  recorder.record_hotkey();
  for (const char* mod : {"Control_L", "Shift_R", "Win_L"}) recorder._rec_press({mod, 0});
  // Releasing every modifier leaves the recording open and empties the held set.
  for (const char* mod : {"Control_L", "Shift_R", "Win_L"}) recorder._rec_release({mod, 0});
  EXPECT_TRUE(recorder._recording());
  EXPECT_TRUE(recorder._rec_mods().empty());
  // The ctrl bit is set here, yet Escape still cancels instead of being recorded as a combination.
  recorder._rec_press({"Escape", 0x4});
  EXPECT_FALSE(recorder._recording());
  EXPECT_EQ(hotkey_var.get(), "ctrl+alt+3");
  EXPECT_EQ(button.get(), RECORD_BUTTON_IDLE);
  EXPECT_EQ(status.back(), STATUS_RECORD_CANCELLED);
  EXPECT_EQ(hotkeys.registrations(), 1);
  recorder._rec_press({"a", 0});  // after the end, keys are not recorded
  EXPECT_EQ(hotkey_var.get(), "ctrl+alt+3");
}

TEST_F(RecorderTest, ASecondRequestWhileRecordingIsIgnored) {
  Observable<std::string> overlay_field{"f8"}, overlay_button{RECORD_BUTTON_IDLE};
  recorder.record_hotkey(overlay_field, overlay_button);
  // Ignored as a whole: the second button stays idle, the hotkeys are not removed twice, and F7
  // still goes to the field of the first request.
  recorder.record_hotkey();
  EXPECT_EQ(button.get(), RECORD_BUTTON_IDLE);
  EXPECT_EQ(hotkeys.removals(), 1);
  recorder._rec_press({"F7", 0});
  EXPECT_EQ(overlay_field.get(), "f7");
  EXPECT_EQ(overlay_button.get(), RECORD_BUTTON_IDLE);
  EXPECT_EQ(hotkey_var.get(), "ctrl+alt+3");
}

TEST(RecorderWithoutHook, RecordsWithoutRemovingBindings) {
  // Passing false simulates a missing keyboard hook. Recording still works, but there are no
  // bindings to take away.
  sim::SimHotkeys none{false};
  Observable<std::string> field, button{RECORD_BUTTON_IDLE};
  HotkeyRecorder recorder(none, StatusLine{}, field, button);
  recorder.record_hotkey();
  EXPECT_EQ(none.removals(), 0);
  recorder._rec_press({"Tab", 0x1});
  EXPECT_EQ(field.get(), "shift+tab");
}

}  // namespace
}  // namespace ryx
