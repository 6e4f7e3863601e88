// The XInput 2 keyboard hook against a private Xvfb, with keys pressed through XTest as a
// keyboard would press them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "platform/native.h"
#include "platform/x11/x11_backends.h"
#include "test_support.h"
#include "xvfb_server.h"

namespace ryx::test {
namespace {

using platform::x11::X11KeyboardHook;

// What the callbacks saw, for the test thread to wait on.
class Recorder {
 public:
  platform::KeyboardHook::Callback callback(const std::string& name) {
    return [this, name] {
      std::lock_guard lk(mu_);
      ++counts_[name];
      threads_.insert(std::this_thread::get_id());
      cv_.notify_all();
    };
  }
  bool wait_for(const std::string& name, int count) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, std::chrono::seconds(10), [&] { return counts_[name] >= count; });
  }
  int count(const std::string& name) {
    std::lock_guard lk(mu_);
    return counts_[name];
  }
  std::set<std::thread::id> threads() {
    std::lock_guard lk(mu_);
    return threads_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, int> counts_;
  std::set<std::thread::id> threads_;
};

class X11KeyboardHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = shared_xvfb(&why_not_);
    if (server_ == nullptr) GTEST_SKIP() << why_not_;
    x_.emplace(server_->display());
    ASSERT_NE(x_->get(), nullptr);
    hook_ = X11KeyboardHook::start(server_->display());
    ASSERT_NE(hook_, nullptr);
    ASSERT_TRUE(hook_->add_hotkey("pause", recorder_.callback("sync")).ok());
  }
  void TearDown() override {
    if (x_ && x_->get() != nullptr) {
      for (const char* k : {"Control_L", "Alt_L", "Shift_L", "a", "F5"}) x_->key(code(k), false);
    }
  }
  unsigned code(const std::string& keysym) {
    const unsigned c = x_->keycode(keysym);
    EXPECT_NE(c, 0u) << keysym;
    return c;
  }
  void press(std::initializer_list<const char*> keysyms) {
    for (const char* k : keysyms) x_->key(code(k), true);
  }
  void release(std::initializer_list<const char*> keysyms) {
    for (const char* k : keysyms) x_->key(code(k), false);
  }
  // Keys reach the hook in order: once Pause has fired, everything sent before it has been seen.
  void sync() {
    const int before = recorder_.count("sync");
    x_->tap(code("Pause"));
    ASSERT_TRUE(recorder_.wait_for("sync", before + 1)) << "the hook saw no keys";
  }

  std::string why_not_;
  XvfbServer* server_ = nullptr;
  std::optional<XConnection> x_;
  Recorder recorder_;
  std::unique_ptr<X11KeyboardHook> hook_;
};

TEST_F(X11KeyboardHookTest, ACombinationFiresOnceOnTheHookThreadAndTheKeysGoOn) {
  // Not Ctrl+Alt with a function key: the server itself takes that (switching terminals).
  for (const char* combination : {"ctrl+alt+a", "alt+a", "a", "ctrl+alt+shift+a"})
    ASSERT_TRUE(hook_->add_hotkey(combination, recorder_.callback(combination)).ok());
  const auto window = x_->create_window();
  x_->set_focus(window);
  x_->watch_raw_keys();

  // A held key's repeats: more presses without a release.
  press({"Control_L", "Alt_L", "a", "a", "a"});
  release({"a", "Alt_L", "Control_L"});
  sync();

  EXPECT_EQ(recorder_.count("ctrl+alt+a"), 1);
  EXPECT_EQ(recorder_.count("alt+a"), 0);
  EXPECT_EQ(recorder_.count("a"), 0);
  EXPECT_EQ(recorder_.count("ctrl+alt+shift+a"), 0);
  EXPECT_EQ(recorder_.threads(), std::set<std::thread::id>{hook_->thread_id()});
  EXPECT_NE(hook_->thread_id(), std::this_thread::get_id());
  EXPECT_EQ(x_->raw_key_presses(code("a")), 3) << "raw events repeat";
  // Nothing grabbed or consumed: the focused window had every key (the server passes on a
  // repeat only as its own auto-repeat).
  EXPECT_EQ(x_->key_presses(window),
            (std::vector<unsigned>{code("Control_L"), code("Alt_L"), code("a"), code("Pause")}));
}

TEST_F(X11KeyboardHookTest, OtherKeysAndOtherModifiersDoNotFire) {
  ASSERT_TRUE(hook_->add_hotkey("ctrl+a", recorder_.callback("ctrl+a")).ok());
  press({"Control_L", "a"});
  release({"a"});
  press({"a"});
  release({"a", "Control_L"});
  press({"a", "Shift_L"});
  release({"a", "Shift_L"});
  press({"Control_L", "Shift_L", "a"});
  release({"a", "Shift_L"});
  press({"b"});
  release({"b", "Control_L"});
  sync();
  EXPECT_EQ(recorder_.count("ctrl+a"), 2);
}

TEST_F(X11KeyboardHookTest, ScanCodesFireForTheKeypadKeysOnly) {
  ASSERT_TRUE(hook_->add_scan_code(78, recorder_.callback("num+")).ok());
  ASSERT_TRUE(hook_->add_scan_code(74, recorder_.callback("num-")).ok());
  for (const char* k : {"equal", "minus", "KP_Add", "KP_Subtract"}) x_->tap(code(k));
  press({"Control_L", "KP_Add"});
  release({"KP_Add", "Control_L"});
  sync();
  EXPECT_EQ(recorder_.count("num+"), 1);
  EXPECT_EQ(recorder_.count("num-"), 1);
  EXPECT_FALSE(hook_->add_scan_code(0, recorder_.callback("none")).ok());
}

TEST_F(X11KeyboardHookTest, RemoveAllStopsEverythingAndACallbackMayRebind) {
  ASSERT_TRUE(hook_->add_hotkey("f2", recorder_.callback("f2")).ok());
  hook_->remove_all();
  ASSERT_TRUE(hook_->add_hotkey("pause", recorder_.callback("sync")).ok());
  ASSERT_TRUE(hook_->add_hotkey("f3", recorder_.callback("f3")).ok());
  // Dropping every binding and binding again from inside a callback, as a hotkey that starts a
  // recording does.
  auto rebound = recorder_.callback("f4");
  ASSERT_TRUE(hook_
                  ->add_hotkey("f4",
                               [this, rebound] {
                                 hook_->remove_all();
                                 // Checked by the recorded callbacks below.
                                 (void)hook_->add_hotkey("pause", recorder_.callback("sync"));
                                 rebound();
                               })
                  .ok());
  for (const char* k : {"F2", "F3", "F4"}) x_->tap(code(k));
  sync();
  for (const char* k : {"F3", "F4"}) x_->tap(code(k));
  sync();
  EXPECT_EQ(recorder_.count("f2"), 0);
  EXPECT_EQ(recorder_.count("f3"), 1);
  EXPECT_EQ(recorder_.count("f4"), 1);

  Status bad = hook_->add_hotkey("ctrl+xyz", recorder_.callback("bad"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "unknown key 'xyz'");
}

TEST_F(X11KeyboardHookTest, AKeyboardMapChangedLaterBindsItsKeys) {
  // Xvfb's keyboard has no F13: the binding waits for a map that has it, as for a layout that the
  // session sets after the program started.
  ASSERT_EQ(x_->keycode("F13"), 0u);
  ASSERT_TRUE(hook_->add_hotkey("ctrl+f13", recorder_.callback("ctrl+f13")).ok());
  const unsigned spare = code("XF86Tools");
  x_->set_keysym(spare, "F13");
  press({"Control_L"});
  x_->tap(spare);
  release({"Control_L"});
  sync();
  EXPECT_EQ(recorder_.count("ctrl+f13"), 1);
}

TEST(X11KeyboardHookStart, NoHookWithoutADisplay) {
  EXPECT_EQ(X11KeyboardHook::start(":65127"), nullptr);
  ScopedEnv env("DISPLAY", std::nullopt);
  EXPECT_EQ(platform::make_native_keyboard_hook(), nullptr) << "global hotkeys are then unavailable";
}

TEST(X11KeyboardHookServerLoss, TheHookComesBackWithTheServer) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "on the way back from a lost connection libX11 unlocks the display's lock a second time, "
                  "which ThreadSanitizer reports";
#endif
  std::string why_not;
  auto server = XvfbServer::start_on_a_quiet_number(&why_not);
  if (server == nullptr) GTEST_SKIP() << why_not;
  const int number = server->number();
  auto hook = X11KeyboardHook::start(server->display());
  ASSERT_NE(hook, nullptr);
  Recorder recorder;
  ASSERT_TRUE(hook->add_hotkey("f6", recorder.callback("f6")).ok());
  {
    XConnection x(server->display());
    x.tap(x.keycode("F6"));
    ASSERT_TRUE(recorder.wait_for("f6", 1));
  }
  server->stop();
  auto again = XvfbServer::start(&why_not, number);
  if (again == nullptr) GTEST_SKIP() << "display :" << number << " was taken meanwhile: " << why_not;
  XConnection x(again->display());
  // The hook connects again within its retry period; until then keys are missed.
  for (int i = 0; i < 50 && recorder.count("f6") < 2; ++i) {
    x.tap(x.keycode("F6"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GE(recorder.count("f6"), 2);
}

}  // namespace
}  // namespace ryx::test
