/*
 * Listens for key events of an X server on a thread of its own and runs the callbacks bound to key
 * combinations or scan codes. start() connects and selects the events, then _run drains them: raw
 * key events pass through _on_key to the tracker and the bindings, while layout changes pass
 * through _use_key_map, which parses the bindings again. A lost server is retried and set up
 * afresh. mu_ guards bindings_ and each replacement of key_map_, because hotkeys can be added or
 * removed from other threads while the hook runs.
 */
#include "platform/x11/x11_backends.h"
// Xlib after our headers: it defines macros such as Status, None and Bool.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os.h"
#include "platform/x11/x11_connection.h"

// Xlib's Status is a macro for int; ours is the result type of the hook's interface.
#undef Status

namespace ryx::platform::x11 {

namespace {

// How often a hook without a server tries to connect again.
constexpr int kReconnectMs = 1000;

// XInput 2.1 delivers raw events also while another client has grabbed the keyboard (a game in
// full screen often does); 2.0 would not. 2.2 is what every server of the last decade speaks.
constexpr int kXiMajor = 2;
constexpr int kXiMinor = 2;

KeyMap core_key_map(Display* display) {
  KeyMap map;
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(display, &min_code, &max_code);
  int per_code = 0;
  KeySym* syms =
      XGetKeyboardMapping(display, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
  if (syms == nullptr) return map;
  for (int code = min_code; code <= max_code; ++code) {
    // The table is flat, with per_code entries for each key code: with min_code 8 and per_code 7,
    // the row of code 10 starts at index 14.
    const KeySym* row = syms + static_cast<ptrdiff_t>(code - min_code) * per_code;
    // The core map lists group 1's two levels, then group 2's, then any further levels.
    std::vector<std::vector<uint32_t>> groups(2);
    for (int i = 0; i < per_code; ++i) {
      // Indexes 2 and 3 go to group 2, all others to group 1, so a row "a A b B" becomes {a, A}
      // and {b, B}. Empty slots are left out.
      if (row[i] != NoSymbol) groups[i == 2 || i == 3 ? 1 : 0].push_back(static_cast<uint32_t>(row[i]));
    }
    if (groups[1].empty()) groups.pop_back();
    map.set(static_cast<unsigned>(code), std::move(groups));
  }
  XFree(syms);
  return map;
}

// Prefers XKB, which tells the real number of groups and levels of each key, and falls back to the
// core map when XKB is absent or gives no map. Unlike the core path, it keeps NoSymbol entries, so
// an index in levels is the key's shift level.
KeyMap read_key_map(Display* display, bool have_xkb) {
  if (!have_xkb) return core_key_map(display);
  XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (xkb == nullptr) return core_key_map(display);
  KeyMap map;
  for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
    std::vector<std::vector<uint32_t>> groups;
    for (int group = 0; group < XkbKeyNumGroups(xkb, code); ++group) {
      std::vector<uint32_t> levels;
      for (int level = 0; level < XkbKeyGroupWidth(xkb, code, group); ++level)
        levels.push_back(static_cast<uint32_t>(XkbKeySymEntry(xkb, code, level, group)));
      groups.push_back(std::move(levels));
    }
    map.set(static_cast<unsigned>(code), std::move(groups));
  }
  XkbFreeKeyboard(xkb, 0, True);
  return map;
}

}  // namespace

// The tracker's function holds this and reads key_map_ at the time of the call, so it follows
// later layout changes, and the hook must stay at one address.
X11KeyboardHook::X11KeyboardHook(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)),
      tracker_([this](unsigned code) { return key_map_.modifier_of(code); }) {}

// Returns null when there is no server, the set-up fails, or the eventfd or thread cannot be made.
// The thread comes last: until then nothing else touches the hook, and _run needs both the
// connection and wake_fd_. On an early return the destructor copes with a hook that has no thread.
std::unique_ptr<X11KeyboardHook> X11KeyboardHook::start(std::optional<std::string> display_name) {
  auto connection = std::make_unique<Connection>(std::move(display_name));
  Display* display = connection->get();
  if (display == nullptr) return nullptr;
  std::unique_ptr<X11KeyboardHook> hook(new X11KeyboardHook(std::move(connection)));
  if (!hook->_set_up(display)) return nullptr;
  hook->wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (hook->wake_fd_ < 0) return nullptr;
  try {
    hook->thread_ = std::thread([h = hook.get()] { h->_run(); });
  } catch (const std::exception&) {
    return nullptr;
  }
  return hook;
}

X11KeyboardHook::~X11KeyboardHook() {
  // Set before the write, so that the woken thread finds it. Nothing reads the eventfd, so it
  // stays readable and the wake-up is not lost if the thread was just about to poll. The
  // descriptor is closed only after the join, as the thread polls it.
  stopping_ = true;
  if (thread_.joinable()) {
    const uint64_t one = 1;
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

// Runs in start() for the first connection and on the hook's thread for later ones. All state tied
// to the server, such as the opcode and event base, is set again here, since another connection
// may number its extensions differently.
bool X11KeyboardHook::_set_up(Display* display) {
  ErrorTrap trap(display);
  int event_base = 0;
  int error_base = 0;
  if (!XQueryExtension(display, "XInputExtension", &xi_opcode_, &event_base, &error_base)) return false;
  int major = kXiMajor;
  int minor = kXiMinor;
  if (XIQueryVersion(display, &major, &minor) != Success || major < 2) return false;

  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  // Master devices only: selecting all devices would report a press once for the physical keyboard
  // and once more for its master.
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);

  int xkb_opcode = 0;
  int xkb_major = XkbMajorVersion;
  int xkb_minor = XkbMinorVersion;
  // Stays -1 on a server without XKB, which makes _run ignore XKB events and read_key_map use the
  // core map.
  xkb_event_base_ = -1;
  if (XkbQueryExtension(display, &xkb_opcode, &event_base, &error_base, &xkb_major, &xkb_minor)) {
    xkb_event_base_ = event_base;
    constexpr unsigned kChanges = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, kChanges, kChanges);
  }
  if (trap.failed_since_last_check()) return false;
  // Read after the change events were selected: a layout change in between leaves an event in the
  // queue, and the map is then read again.
  _use_key_map(read_key_map(display, xkb_event_base_ >= 0));
  tracker_.clear();
  return !trap.failed_since_last_check();
}

void X11KeyboardHook::_run() {
  os::set_current_thread_name("keyboard hook");
  bool ready = true;  // start() set the first connection up
  while (!stopping_) {
    Display* display = connection_->get();
    if (display != nullptr && !ready) {
      ready = _set_up(display);
      if (!ready) connection_->close();
    }
    if (display == nullptr || !ready) {
      connection_->forget_if_lost();
      ready = false;
      _wait_for_wake(kReconnectMs);
      continue;
    }
    // Empties Xlib's own queue before polling: events already read from the socket would not wake
    // poll. XPending also flushes requests that are still waiting to be sent.
    while (!stopping_ && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type == GenericEvent && cookie->extension == xi_opcode_) {
        // The cookie carries no data until it is fetched, and what was fetched must be freed.
        // _on_key runs before that, callbacks included, so a slow callback delays the events
        // behind it.
        if (XGetEventData(display, cookie)) {
          if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            _on_key(static_cast<unsigned>(raw->detail), cookie->evtype == XI_RawKeyRelease);
          }
          XFreeEventData(display, cookie);
        }
      } else if (xkb_event_base_ >= 0 && event.type == xkb_event_base_) {
        // XKB uses a single event number for all its events; xkb_type tells them apart.
        const int kind = reinterpret_cast<const XkbAnyEvent*>(&event)->xkb_type;
        if (kind == XkbMapNotify || kind == XkbNewKeyboardNotify) {
          ErrorTrap trap(display);
          _use_key_map(read_key_map(display, true));
        }
      } else if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        ErrorTrap trap(display);
        _use_key_map(read_key_map(display, xkb_event_base_ >= 0));
      }
    }
    if (connection_->forget_if_lost()) {
      // Keys that went up while there was no server would stay held.
      tracker_.clear();
      ready = false;
      continue;
    }
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // A signal just leads to another round. Any other poll error would return at once each time,
    // so the pause keeps the loop from spinning.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) _wait_for_wake(kReconnectMs);
  }
}

// Ends early when the destructor writes to wake_fd_, so a hook waiting for a server does not hold
// up shutdown for the full second.
void X11KeyboardHook::_wait_for_wake(int timeout_ms) {
  pollfd fd{wake_fd_, POLLIN, 0};
  ::poll(&fd, 1, timeout_ms);
}

void X11KeyboardHook::_use_key_map(KeyMap key_map) {
  // Can be compared without the lock, since only the hook's thread, or start() before it exists,
  // replaces key_map_. One layout change may arrive as several events, and the repeats end here.
  if (key_map == key_map_) return;
  std::lock_guard lk(mu_);
  key_map_ = std::move(key_map);
  const keys::KeyCodes codes = [this](const keys::KeyName& name) { return key_map_.codes_of(name); };
  for (Binding& b : bindings_) {
    if (b.text.empty()) continue;
    auto parsed = keys::parse_combination(b.text, codes);
    // A combination the new layout cannot express is kept without a value: it matches nothing, but
    // its text is parsed again at the next change and may work once more.
    b.combination = parsed.ok() ? std::optional<keys::Combination>(std::move(parsed).value()) : std::nullopt;
  }
}

// Passes releases to the tracker too, so that it knows which keys are held. The matching callbacks
// are collected under the lock but run without it, so a callback may itself add or remove hotkeys.
// The shared pointers keep them alive if bindings_ is cleared meanwhile.
void X11KeyboardHook::_on_key(unsigned code, bool up) {
  auto press = tracker_.on_event({code, key_map_.scan_code_of(code), false, up});
  if (!press) return;
  uint64_t generation = 0;
  std::vector<std::shared_ptr<const Callback>> callbacks;
  {
    std::lock_guard lk(mu_);
    generation = generation_.load();
    for (const auto& b : bindings_) {
      const bool hit = b.combination ? keys::matches(*b.combination, *press)
                                     : b.text.empty() && keys::matches_scan_code(b.scan_code, *press);
      if (hit) callbacks.push_back(b.callback);
    }
  }
  for (const auto& callback : callbacks) {
    // If a press hits two bindings and the first callback calls remove_all, the generation goes
    // from, say, 4 to 5 and the second is skipped.
    if (generation != generation_.load()) break;
    try {
      (*callback)();
    } catch (...) {
      // The hook's thread must outlive a failing action.
    }
  }
}

// Parses under the lock because the hook's thread may be replacing key_map_. Duplicates are not
// refused: the same combination added twice runs both callbacks, in the order added.
Status X11KeyboardHook::add_hotkey(const std::string& combination, Callback callback) {
  std::lock_guard lk(mu_);
  auto parsed = keys::parse_combination(
      combination, [this](const keys::KeyName& name) { return key_map_.codes_of(name); });
  if (!parsed) return Status::failure(parsed.error());
  // A text that parses is never empty: an empty one marks a scan-code binding.
  bindings_.push_back(
      {combination, std::move(parsed).value(), -1, std::make_shared<const Callback>(std::move(callback))});
  return Status::success();
}

// Accepts 1 to 65535. The binding's text stays empty, so _on_key compares its scan code and layout
// changes leave it alone.
Status X11KeyboardHook::add_scan_code(int scan_code, Callback callback) {
  if (scan_code <= 0 || scan_code > 0xFFFF)
    return Status::failure("bad scan code " + std::to_string(scan_code));
  std::lock_guard lk(mu_);
  bindings_.push_back({{}, std::nullopt, scan_code, std::make_shared<const Callback>(std::move(callback))});
  return Status::success();
}

void X11KeyboardHook::remove_all() {
  std::lock_guard lk(mu_);
  bindings_.clear();
  // Raised under the same lock as the clearing, so the generation _on_key reads belongs to the
  // bindings it copies.
  ++generation_;
}

}  // namespace ryx::platform::x11
