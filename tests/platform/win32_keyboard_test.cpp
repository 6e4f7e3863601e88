// The low-level keyboard hook: key names, the matching rules on scripted key events, and the real
// hook fed by SendInput.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "platform/win32/win32_backends.h"
#include "platform/win32/win32_keys.h"

namespace ryx::test {
namespace {

using namespace platform::win32;

// ---- names ---------------------------------------------------------------------------------

TEST(Win32KeyNames, NamesBecomeModifiersAndKeys) {
  // One row of the table: the text to parse and what must come out of it.
  struct Case {
    const char* text;
    uint8_t modifiers;
    unsigned vk;  // the last key's first virtual key; 0: modifiers only
  };
  // The rows also cover upper and lower case, spaces around a name, and two spellings of one
  // modifier ("ctrl" and "CONTROL", "win" and "windows"). The key for "=" is VK_OEM_PLUS, because
  // Windows names that key after its shifted character.
  const Case cases[] = {
      {"ctrl+alt+1", kModCtrl | kModAlt, '1'},
      {"Ctrl+Alt+A", kModCtrl | kModAlt, 'A'},
      {"CONTROL+win+e", kModCtrl | kModWindows, 'E'},
      {"windows+shift+F24", kModWindows | kModShift, VK_F24},
      {"f8", 0, VK_F8},
      {"ctrl+ page down ", kModCtrl, VK_NEXT},
      {"page up", 0, VK_PRIOR},
      {"ctrl+-", kModCtrl, VK_OEM_MINUS},
      {"alt+=", kModAlt, VK_OEM_PLUS},
      {"ctrl+`", kModCtrl, VK_OEM_3},
      {"shift+\\", kModShift, VK_OEM_5},
      {"space", 0, VK_SPACE},
      {"enter", 0, VK_RETURN},
      {"esc", 0, VK_ESCAPE},
      {"tab", 0, VK_TAB},
      {"backspace", 0, VK_BACK},
      {"delete", 0, VK_DELETE},
      {"insert", 0, VK_INSERT},
      {"home", 0, VK_HOME},
      {"end", 0, VK_END},
      {"ctrl+alt+end", kModCtrl | kModAlt, VK_END},
      {"up", 0, VK_UP},
      {"down", 0, VK_DOWN},
      {"left", 0, VK_LEFT},
      {"right", 0, VK_RIGHT},
      {"caps_lock", 0, VK_CAPITAL},
      {"print", 0, VK_SNAPSHOT},
      {"kp_7", 0, VK_NUMPAD7},
      {"ctrl+shift", kModCtrl | kModShift, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_combination(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->modifiers, c.modifiers);
    // Zero marks a row without an ordinary key, such as "ctrl+shift": the modifiers are set and
    // the key list stays empty.
    if (c.vk == 0) {
      EXPECT_TRUE(parsed->keys.empty());
    } else {
      ASSERT_EQ(parsed->keys.size(), 1u);
      // A name may stand for several virtual keys; only the first is compared. at() throws on an
      // empty list instead of reading past its end.
      EXPECT_EQ(parsed->keys[0].alternatives.at(0).code, c.vk);
    }
  }
}

TEST(Win32KeyNames, WhatCannotBeParsedSaysWhy) {
  // The texts are compared in full. A name is quoted as it was typed, so "Ctrl+Hyper" reports
  // 'Hyper' with its capital.
  const std::pair<const char*, const char*> cases[] = {
      {"xyz", "unknown key 'xyz'"},
      {"ctrl+alt+num", "unknown key 'num'"},
      {"Ctrl+Hyper", "unknown key 'Hyper'"},
      {"f25", "unknown key 'f25'"},
      {"f0", "unknown key 'f0'"},
      {"", "empty hotkey"},
      {"  ", "empty hotkey"},
      {"ctrl+", "empty key name in 'ctrl+'"},
      {"a++b", "empty key name in 'a++b'"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    auto parsed = parse_combination(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), error);
  }
}

// ---- matching ------------------------------------------------------------------------------

enum class Act { kDown, kUp, kLostUp };

// One scripted event. A scan code of 0 and extended = false are enough for steps where only the
// virtual key counts.
struct Step {
  unsigned vk;
  Act act = Act::kDown;
  unsigned scan = 0;
  bool extended = false;
};

Step down(unsigned vk, unsigned scan = 0, bool extended = false) { return {vk, Act::kDown, scan, extended}; }
Step up(unsigned vk, unsigned scan = 0, bool extended = false) { return {vk, Act::kUp, scan, extended}; }
// The system saw the key go up; the hook never did (a locked session, Ctrl+Alt+Del).
Step lost_up(unsigned vk) { return {vk, Act::kLostUp}; }

// Plays the steps through a tracker whose system key state follows them the way Windows does:
// the hook sees each event before the key state changes. Returns how often each binding fired
// ("scan:N" for scan codes).
std::map<std::string, int> play(const std::vector<Step>& steps, const std::vector<std::string>& bindings) {
  // Plays the part of the system's key state. The tracker's lambda refers to it, so it has to be
  // declared first and live longer.
  std::bitset<256> system_down;
  KeyTracker tracker([&](unsigned vk) { return system_down.test(vk); });
  std::map<std::string, int> fired;
  // Each binding starts with an entry of 0, so one that never fires still shows up when the result
  // is compared with the expected map.
  for (const auto& b : bindings) fired[b] = 0;
  for (const auto& s : steps) {
    if (s.act == Act::kLostUp) {
      // Only the system's state changes and the tracker is told nothing, so it can find out only
      // by asking through its lambda. In the scenario, Ctrl is lost this way before 'A' goes down:
      // "a" fires and "ctrl+a" does not.
      system_down.reset(s.vk);
      continue;
    }
    // Must come before the state change below, or the tracker would find the new key already down
    // in the system's state.
    auto press = tracker.on_event({s.vk, s.scan, s.extended, s.act == Act::kUp});
    system_down.set(s.vk, s.act == Act::kDown);
    // An empty result means this event completes nothing, so no binding is tried.
    if (!press) continue;
    for (const auto& b : bindings) {
      bool hit = false;
      if (b.rfind("scan:", 0) == 0) {
        // The number starts after the five characters of "scan:", so "scan:78" gives 78.
        hit = matches_scan_code(std::stoi(b.substr(5)), *press);
      } else {
        auto combination = parse_combination(b);
        // An ASSERT would not compile in a function that returns a value, so the next line checks
        // ok() again before it uses the combination.
        EXPECT_TRUE(combination.ok()) << b;
        hit = combination.ok() && matches(*combination, *press);
      }
      if (hit) ++fired[b];
    }
  }
  return fired;
}

TEST(Win32KeyMatching, Scenarios) {
  struct Scenario {
    const char* name;
    std::vector<Step> steps;
    std::map<std::string, int> fired;
  };
  // Two of them traced: in the auto-repeat case the first 'A' with Ctrl held fires, the next two
  // are repeats, and the press after the key-up makes it 2. In the two-key case "a+b" fires at the
  // first B, at the second B, and when A goes down again while B is held, so 3 times; "b" counts
  // only the presses of B, so 2.
  const Scenario scenarios[] = {
      {"the held modifiers must be exactly the combination's",
       {down(VK_LCONTROL), down(VK_LMENU), down('1'), up('1'), up(VK_LMENU), up(VK_LCONTROL)},
       {{"ctrl+alt+1", 1}, {"alt+1", 0}, {"ctrl+1", 0}, {"1", 0}, {"ctrl+alt+shift+1", 0}}},
      {"auto-repeat fires once; a new press fires again",
       {down(VK_LCONTROL), down('A'), down('A'), down('A'), up('A'), down('A')},
       {{"ctrl+a", 2}}},
      {"either side's modifier counts, and the generic code",
       {down(VK_RCONTROL), down('A'), up('A'), up(VK_RCONTROL), down(VK_CONTROL), down('A')},
       {{"ctrl+a", 2}}},
      {"other keys held at the same time do not matter",
       {down('W'), down(VK_F8), up(VK_F8), down('W'), down(VK_LSHIFT), down(VK_F8)},
       {{"f8", 1}, {"shift+f8", 1}}},
      {"a modifier pressed last completes nothing",
       {down('1'), down(VK_LCONTROL), down(VK_LMENU), up('1'), down('1')},
       {{"ctrl+alt+1", 1}, {"1", 1}}},
      {"a key-up the hook missed is noticed at the next key-down",
       {down(VK_LCONTROL), lost_up(VK_LCONTROL), down('A'), lost_up('A'), down('A')},
       {{"a", 2}, {"ctrl+a", 0}}},
      {"keypad digits are digits; kp_enter is only the keypad's Enter",
       {down(VK_NUMPAD7), up(VK_NUMPAD7), down(VK_RETURN), up(VK_RETURN), down(VK_RETURN, 28, true),
        up(VK_RETURN, 28, true)},
       {{"7", 1}, {"kp_7", 1}, {"enter", 2}, {"kp_enter", 1}}},
      {"scan codes fire for the keypad's keys, without modifiers",
       {down(VK_ADD, 78), up(VK_ADD, 78), down(VK_OEM_PLUS, 13), up(VK_OEM_PLUS, 13), down(VK_SUBTRACT, 74),
        up(VK_SUBTRACT, 74), down(VK_LCONTROL), down(VK_ADD, 78)},
       {{"scan:78", 1}, {"scan:74", 1}}},
      {"modifiers only: when the last one goes down",
       {down(VK_LCONTROL), down(VK_LSHIFT), down(VK_LSHIFT), up(VK_LSHIFT), down(VK_RSHIFT)},
       {{"ctrl+shift", 2}, {"ctrl", 1}}},
      {"two keys: the second completes it (and \"b\" fires too: held keys do not matter)",
       {down('A'), down('B'), up('B'), down('B'), up('A'), down('A')},
       {{"a+b", 3}, {"b", 2}}},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    std::vector<std::string> bindings;
    // The expected map also says which bindings to play, so a count of 0 there checks that a
    // binding stays silent.
    for (const auto& [b, n] : s.fired) bindings.push_back(b);
    // Comparing whole maps catches a binding that fired too often as well as one that did not
    // fire.
    EXPECT_EQ(play(s.steps, bindings), s.fired);
  }
}

// ---- the real hook -------------------------------------------------------------------------

// What the callbacks saw, for the test thread to wait on.
class Recorder {
 public:
  // The returned function keeps a pointer to this recorder, so the recorder must outlive every
  // hook it is given to.
  platform::KeyboardHook::Callback callback(const std::string& name) {
    return [this, name] {
      std::lock_guard lk(mu_);
      ++counts_[name];
      // Kept so that a test can tell on which thread the callbacks ran.
      threads_.insert(::GetCurrentThreadId());
      cv_.notify_all();
    };
  }
  bool wait_for(const std::string& name, int count) {
    std::unique_lock lk(mu_);
    // Asks for at least this count, so extra calls do not make the wait hang; tests check the
    // exact number afterwards. Returns false after 10 seconds. The count is tested under the lock,
    // so a call that came before the wait is not missed.
    return cv_.wait_for(lk, std::chrono::seconds(10), [&] { return counts_[name] >= count; });
  }
  int count(const std::string& name) {
    std::lock_guard lk(mu_);
    // operator[] adds a 0 for a name not seen yet, which is why this method is not const.
    return counts_[name];
  }
  std::set<DWORD> threads() {
    std::lock_guard lk(mu_);
    // Returns a copy made under the lock, so the caller can read it while callbacks go on.
    return threads_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, int> counts_;
  std::set<DWORD> threads_;
};

// One injected key event: a press unless up is set. A scan code of 0 has send() look up the one
// belonging to the virtual key.
struct Key {
  WORD vk;
  bool up = false;
  WORD scan = 0;
};

// Injects all the keys in one SendInput() call, which keeps other input from getting in between
// them. A failed assertion here only leaves send(), and the calling test goes on.
void send(std::initializer_list<Key> keys) {
  std::vector<INPUT> inputs;
  for (const auto& k : keys) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = k.vk;
    // A code given by the test wins over the looked-up one, so a test can choose exactly what the
    // scan code matching gets to see.
    in.ki.wScan = k.scan != 0 ? k.scan : static_cast<WORD>(::MapVirtualKeyW(k.vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = k.up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(in);
  }
  ASSERT_EQ(::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
}

// Injected keys reach every hook of the desktop, and the key state they leave is shared: test
// programs that run at the same time take turns.
class Win32KeyboardHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The turn is taken before the hook starts, so the hook does not see keys that another test
    // program injects during its own turn.
    turn_ = ::CreateMutexW(nullptr, FALSE, L"RyxHelperTest-KeyboardInput");
    ASSERT_NE(turn_, nullptr);
    const DWORD got = ::WaitForSingleObject(turn_, 120000);
    // An abandoned mutex means its last holder ended without releasing it; the wait has still made
    // us the owner.
    ASSERT_TRUE(got == WAIT_OBJECT_0 || got == WAIT_ABANDONED);
    hook_ = Win32KeyboardHook::start();
    ASSERT_NE(hook_, nullptr) << "the system refused the keyboard hook";
    // F24 is set aside for sync(). A test that calls remove_all() has to bind it again, or sync()
    // would wait in vain.
    ASSERT_TRUE(hook_->add_hotkey("f24", recorder_.callback("sync")).ok());
  }
  void TearDown() override {
    // Nothing stays held for the next test, whatever failed.
    send({{VK_F13, true}, {VK_MENU, true}, {VK_CONTROL, true}, {VK_SHIFT, true}});
    // The hook goes before the mutex is released, so it cannot meet the keys of the next program.
    // TearDown also runs after a failed SetUp, when hook_ and turn_ may still be null.
    hook_.reset();
    if (turn_ != nullptr) {
      ::ReleaseMutex(turn_);
      ::CloseHandle(turn_);
    }
  }
  // Keys reach the hook in order: once F24 has fired, everything sent before it has been seen.
  void sync() {
    // Read before sending, so that each call waits for its own F24 and is not satisfied by an
    // earlier one.
    const int before = recorder_.count("sync");
    send({{VK_F24}, {VK_F24, true}});
    ASSERT_TRUE(recorder_.wait_for("sync", before + 1)) << "the hook saw no keys";
  }

  HANDLE turn_ = nullptr;
  // Declared before hook_ and so destroyed after it, because the hook's callbacks point into the
  // recorder.
  Recorder recorder_;
  std::unique_ptr<Win32KeyboardHook> hook_;
};

TEST_F(Win32KeyboardHookTest, ACombinationFiresOnceOnTheHookThreadAndTheKeyGoesOn) {
  // All three bindings end in F13, but only the first names exactly the modifiers held below.
  ASSERT_TRUE(hook_->add_hotkey("ctrl+alt+f13", recorder_.callback("ctrl+alt+f13")).ok());
  ASSERT_TRUE(hook_->add_hotkey("alt+f13", recorder_.callback("alt+f13")).ok());
  ASSERT_TRUE(hook_->add_hotkey("f13", recorder_.callback("f13")).ok());

  // The second F13 without a key-up between them acts as an auto-repeat, which must not fire
  // again. F13 stays down so that its state can be read below.
  send({{VK_CONTROL}, {VK_MENU}, {VK_F13}, {VK_F13}});
  ASSERT_TRUE(recorder_.wait_for("ctrl+alt+f13", 1));
  // A consumed key would never reach the system's key state.
  bool passed_on = false;
  // Tries for about 5 seconds (500 times 10 ms), since the system may update the key state only
  // after the callback has run. The top bit, 0x8000, says that the key is down now.
  for (int i = 0; i < 500 && !passed_on; ++i) {
    passed_on = (::GetAsyncKeyState(VK_F13) & 0x8000) != 0;
    if (!passed_on) ::Sleep(10);
  }
  EXPECT_TRUE(passed_on) << "the hook kept the key from the system";
  send({{VK_F13, true}, {VK_MENU, true}, {VK_CONTROL, true}});
  // A count of 0 proves something only once every key has been seen, so sync() has to come before
  // the checks.
  sync();

  EXPECT_EQ(recorder_.count("ctrl+alt+f13"), 1);
  EXPECT_EQ(recorder_.count("alt+f13"), 0);
  EXPECT_EQ(recorder_.count("f13"), 0);
  // The set has one member although two callbacks ran, the combination's and that of sync(), so
  // both came on the hook's thread.
  EXPECT_EQ(recorder_.threads(), std::set<DWORD>{hook_->thread_id()});
  EXPECT_NE(hook_->thread_id(), ::GetCurrentThreadId());
}

TEST_F(Win32KeyboardHookTest, ScanCodesFireForTheKeypadKeysOnly) {
  ASSERT_TRUE(hook_->add_scan_code(78, recorder_.callback("num+")).ok());
  ASSERT_TRUE(hook_->add_scan_code(74, recorder_.callback("num-")).ok());
  // These are the plus and minus keys of the main block, with scan codes 13 and 12. They come
  // first, so if they fired as well the counts below would be 2.
  send({{VK_OEM_PLUS, false, 13},
        {VK_OEM_PLUS, true, 13},
        {VK_OEM_MINUS, false, 12},
        {VK_OEM_MINUS, true, 12}});
  send({{VK_ADD, false, 78}, {VK_ADD, true, 78}, {VK_SUBTRACT, false, 74}, {VK_SUBTRACT, true, 74}});
  sync();
  EXPECT_EQ(recorder_.count("num+"), 1);
  EXPECT_EQ(recorder_.count("num-"), 1);
  // Zero is refused when it is bound and not just left without a match.
  EXPECT_FALSE(hook_->add_scan_code(0, recorder_.callback("none")).ok());
}

TEST_F(Win32KeyboardHookTest, RemoveAllStopsEverythingAndACallbackMayRebind) {
  ASSERT_TRUE(hook_->add_hotkey("f14", recorder_.callback("f14")).ok());
  hook_->remove_all();
  // remove_all() has also dropped the F24 binding from SetUp, which sync() needs.
  ASSERT_TRUE(hook_->add_hotkey("f24", recorder_.callback("sync")).ok());
  ASSERT_TRUE(hook_->add_hotkey("f15", recorder_.callback("f15")).ok());
  // Dropping every binding and binding again from inside a callback, as a hotkey that starts a
  // recording does.
  auto rebound = recorder_.callback("f16");
  ASSERT_TRUE(hook_
                  ->add_hotkey("f16",
                               [this, rebound] {
                                 // Runs inside the callback of a binding that this very call
                                 // removes, so the hook must neither deadlock on itself nor
                                 // destroy the function while it is running.
                                 hook_->remove_all();
                                 // Checked by the recorded callbacks below.
                                 (void)hook_->add_hotkey("f24", recorder_.callback("sync"));
                                 // Called last, so once the test sees "f16" counted, the old
                                 // bindings are gone and F24 is bound again.
                                 rebound();
                               })
                  .ok());

  // F14 was removed before and must stay silent; F15 fires once, and F16 then drops both F15 and
  // itself.
  send({{VK_F14}, {VK_F14, true}, {VK_F15}, {VK_F15, true}, {VK_F16}, {VK_F16, true}});
  // Keys that arrive before the callback has run would meet the old bindings.
  ASSERT_TRUE(recorder_.wait_for("f16", 1));
  sync();
  // The same keys again, now with only F24 bound: the counts of "f15" and "f16" must stay at 1.
  send({{VK_F15}, {VK_F15, true}, {VK_F16}, {VK_F16, true}});
  sync();
  EXPECT_EQ(recorder_.count("f14"), 0);
  EXPECT_EQ(recorder_.count("f15"), 1);
  EXPECT_EQ(recorder_.count("f16"), 1);

  // The parser's reason has to come through add_hotkey() unchanged.
  Status bad = hook_->add_hotkey("ctrl+xyz", recorder_.callback("bad"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "unknown key 'xyz'");
}

}  // namespace
}  // namespace ryx::test
