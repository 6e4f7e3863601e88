#pragma once
// The classic overlay's model: whether it is open, where it first appears, its preset choice and
// what its buttons do. Its sliders are the editor's own fields; while it is open the editor
// previews every change even with live preview off. Engine thread.
#include <string>
#include <vector>

#include "core/observable.h"
#include "engine/ryx_helper_app.h"

namespace ryx::classic {

inline constexpr const char* STATUS_OVERLAY_ON = "// overlay ON  (mouse freed)";
inline constexpr const char* STATUS_OVERLAY_OFF = "// overlay OFF";
inline constexpr int OVERLAY_FIRST_Y = 120;

// The overlay window as the model drives it. The host queues each call onto its GUI thread; the
// two sizes are read from the engine thread and must be safe to read from there.
class OverlayView {
 public:
  virtual ~OverlayView() = default;
  // Shows the window, raises it, keeps it on top, takes the foreground from the game (freeing a
  // confined pointer) and gives it the keyboard focus.
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void move(int x, int y) = 0;
  virtual int requested_width() const = 0;
  virtual int primary_screen_width() const = 0;
};

// The slider values as the overlay and the Optics tab show them.
enum class SliderFormat { two_decimals, signed_two_decimals, whole, percent };
std::string slider_text(SliderFormat format, double value);

class Overlay {
 public:
  // view: none when this host has no classic overlay (then showing only changes the state).
  Overlay(RyxHelperApp& app, OverlayView* view);
  ~Overlay();
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  void toggle_overlay();
  void show_overlay();
  void hide_overlay();
  bool _overlay_open() const { return open_; }

  // The preset names in library order; the editor's selected row becomes the choice.
  void _refresh_overlay_presets();
  // The choice made in the overlay: selects, loads and fades to it with its banner.
  void _overlay_pick_preset(const std::string& name);
  // The user dragged the window: it reopens where it was left.
  void user_placed() { placed_ = true; }

  // The buttons.
  void next_preset();
  void save();
  void reset();
  void open_app();

  Observable<std::vector<std::string>> ov_presets_var;
  Observable<std::string> ov_preset_var;

 private:
  void _build();

  RyxHelperApp& app_;
  OverlayView* view_;
  bool built_ = false;
  bool open_ = false;
  bool placed_ = false;
};

}  // namespace ryx::classic
