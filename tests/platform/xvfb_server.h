#pragma once
// A private X server for the X11 tests, and a few direct Xlib reads to check what a backend did.
// Xlib itself stays in the .cpp: its macros (Status, None, Bool) clash with our code and gtest's.
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/displays.h"

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreserved-identifier"  // Xlib's name, not one of ours
#endif
struct _XDisplay;
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace ryx::test {

// `Xvfb :N -screen 0 1280x1024x24 -noreset`, ended by its pid when the object goes (and by the
// system if this process dies first). -noreset: otherwise the server drops every ramp when its
// last client disconnects.
class XvfbServer {
 public:
  // On a free display number, or on `number`; returns once the server takes connections. nullptr
  // with the reason in why_not when there is no Xvfb or it does not come up.
  static std::unique_ptr<XvfbServer> start(std::string* why_not, std::optional<int> number = std::nullopt);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // On a number far above those that servers pick for themselves (the first free one), so that
  // none takes it while this one is stopped and started again on it.
  static std::unique_ptr<XvfbServer> start_on_a_quiet_number(std::string* why_not);

  std::string display() const { return ":" + std::to_string(number_); }
  int number() const { return number_; }
  // Ends the server now and waits for it.
  void stop();

 private:
  XvfbServer(pid_t pid, int number) : pid_(pid), number_(number) {}
  pid_t pid_;
  int number_;
};

// One server for the whole test program, started on first use; nullptr (with the reason) when
// none can run here.
XvfbServer* shared_xvfb(std::string* why_not);

// A connection of the test's own to an X display.
class XConnection {
 public:
  explicit XConnection(const std::string& display);
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  _XDisplay* get() const { return display_; }
  // The CRTC that the connected output of that name drives, or 0.
  unsigned long crtc_of(const std::string& output) const;
  int gamma_size(unsigned long crtc) const;
  // Switches the named output's CRTC off, or on again at the output's first mode, as a display
  // settings tool would; true when the server took it.
  bool set_output_on(const std::string& output, bool on) const;
  // The CRTC's ramp as the server holds it (one channel after the other), at its own size.
  std::optional<std::vector<std::vector<uint16_t>>> crtc_gamma(unsigned long crtc) const;
  // The same for a CRTC of ramp size 256.
  std::optional<platform::GammaRamp> crtc_ramp(unsigned long crtc) const;

  // A mapped top-level window (or a child of parent) that reports its key presses to this
  // connection; with pid, its _NET_WM_PID says so.
  unsigned long create_window(std::optional<long> pid = std::nullopt, unsigned long parent = 0) const;
  void destroy_window(unsigned long window) const;
  // The root's _NET_ACTIVE_WINDOW as a window manager keeps it; nothing removes the property.
  void set_active_window(std::optional<unsigned long> window) const;
  // 0: no focus.
  void set_focus(unsigned long window) const;
  // The window with the input focus (0 for none, 1 for the pointer root).
  unsigned long focus() const;
  // Key presses that reached the window so far, by keycode.
  std::vector<unsigned> key_presses(unsigned long window) const;

  // The first keycode with that keysym (an X keysym name, "KP_Add"), or 0.
  unsigned keycode(const std::string& keysym_name) const;
  // Gives the keycode that one keysym, as a change of layout does.
  void set_keysym(unsigned keycode, const std::string& keysym_name) const;
  // A key pressed or released through XTest, as a keyboard would.
  void key(unsigned keycode, bool down) const;
  // Presses and releases the key.
  void tap(unsigned keycode) const;
  // From now on, counts the XInput 2 raw key presses of the root window, as a keyboard hook sees them.
  void watch_raw_keys() const;
  // The raw presses of the keycode seen since watch_raw_keys().
  int raw_key_presses(unsigned keycode) const;

 private:
  _XDisplay* display_ = nullptr;
};

}  // namespace ryx::test
