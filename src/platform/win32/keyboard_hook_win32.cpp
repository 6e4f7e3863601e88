#include "platform/os.h"
#include "platform/win32/win32_backends.h"

namespace ryx::platform::win32 {

namespace {

// Posted to the hook thread when something fires.
constexpr UINT kFireMessage = WM_APP + 1;

// A low-level hook procedure gets no context of its own; it runs on the thread that installed it.
thread_local Win32KeyboardHook* t_hook = nullptr;

bool system_key_down(unsigned vk) { return (::GetAsyncKeyState(static_cast<int>(vk)) & 0x8000) != 0; }

}  // namespace

Win32KeyboardHook::Win32KeyboardHook() : tracker_(&system_key_down) {}

std::unique_ptr<Win32KeyboardHook> Win32KeyboardHook::start() {
  std::unique_ptr<Win32KeyboardHook> hook(new Win32KeyboardHook());
  std::promise<bool> installed;
  auto ready = installed.get_future();
  // The thread keeps the promise: setting it must not race with its destruction here.
  hook->thread_ = std::thread([h = hook.get(), p = std::move(installed)]() mutable { h->_run(&p); });
  if (!ready.get()) {
    hook->thread_.join();
    return nullptr;
  }
  return hook;
}

Win32KeyboardHook::~Win32KeyboardHook() {
  if (!thread_.joinable()) return;
  // A full queue refuses the message for a moment; a thread that has left its loop needs none.
  while (looping_.load() && !::PostThreadMessageW(thread_id_, WM_QUIT, 0, 0)) ::Sleep(5);
  thread_.join();
}

void Win32KeyboardHook::_run(std::promise<bool>* installed) {
  os::set_current_thread_name("keyboard hook");
  t_hook = this;
  thread_id_ = ::GetCurrentThreadId();
  MSG msg;
  // Gives the thread its message queue before anyone can post to it.
  ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  UniqueHook hook(
      ::SetWindowsHookExW(WH_KEYBOARD_LL, &Win32KeyboardHook::_hook_proc, ::GetModuleHandleW(nullptr), 0));
  looping_ = hook.valid();
  installed->set_value(hook.valid());
  if (!hook.valid()) return;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == nullptr && msg.message == kFireMessage) _run_firings();
  }
  looping_ = false;
}

LRESULT CALLBACK Win32KeyboardHook::_hook_proc(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION && t_hook != nullptr) {
    try {
      t_hook->_on_key(*reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam));
    } catch (...) {
      // A key we could not note is a hotkey that does not fire; the key itself must go on.
    }
  }
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

void Win32KeyboardHook::_on_key(const KBDLLHOOKSTRUCT& key) {
  KeyEvent event;
  event.code = key.vkCode;
  event.scan_code = key.scanCode;
  event.extended = (key.flags & LLKHF_EXTENDED) != 0;
  event.up = (key.flags & LLKHF_UP) != 0;
  auto press = tracker_.on_event(event);
  if (!press) return;
  Firing firing;
  {
    std::lock_guard lk(mu_);
    firing.generation = generation_.load();
    for (const auto& b : bindings_) {
      const bool hit =
          b.combination ? matches(*b.combination, *press) : matches_scan_code(b.scan_code, *press);
      if (hit) firing.callbacks.push_back(b.callback);
    }
  }
  if (firing.callbacks.empty()) return;
  firings_.push_back(std::move(firing));
  if (!::PostThreadMessageW(thread_id_, kFireMessage, 0, 0)) firings_.pop_back();
}

void Win32KeyboardHook::_run_firings() {
  while (!firings_.empty()) {
    Firing firing = std::move(firings_.front());
    firings_.pop_front();
    for (const auto& callback : firing.callbacks) {
      if (firing.generation != generation_.load()) break;
      try {
        (*callback)();
      } catch (...) {
        // The hook thread must outlive a failing action.
      }
    }
  }
}

Status Win32KeyboardHook::add_hotkey(const std::string& combination, Callback callback) {
  auto parsed = parse_combination(combination);
  if (!parsed) return Status::failure(parsed.error());
  std::lock_guard lk(mu_);
  bindings_.push_back({std::move(parsed.value()), -1, std::make_shared<const Callback>(std::move(callback))});
  return Status::success();
}

Status Win32KeyboardHook::add_scan_code(int scan_code, Callback callback) {
  if (scan_code <= 0 || scan_code > 0xFFFF)
    return Status::failure("bad scan code " + std::to_string(scan_code));
  std::lock_guard lk(mu_);
  bindings_.push_back({std::nullopt, scan_code, std::make_shared<const Callback>(std::move(callback))});
  return Status::success();
}

void Win32KeyboardHook::remove_all() {
  std::lock_guard lk(mu_);
  bindings_.clear();
  ++generation_;
}

}  // namespace ryx::platform::win32
