/*
 * Holds the overlay's open state and preset choice and drives its window, when there is one,
 * through `OverlayView`. The constructor hooks into the optics and the editor, and the destructor
 * replaces those hooks because they capture this object. The first show or toggle marks the
 * overlay built; until then preset names are not mirrored. A pick in the overlay goes the other
 * way, through the editor's selection to a fade and a banner.
 */
#include "classic/overlay.h"

#include <cmath>
#include <cstdio>

#include "core/quietly.h"

namespace ryx::classic {

std::string slider_text(SliderFormat format, double value) {
  char buf[32];
  switch (format) {
    case SliderFormat::two_decimals:
      std::snprintf(buf, sizeof buf, "%.2f", value);
      break;
    case SliderFormat::signed_two_decimals:
      std::snprintf(buf, sizeof buf, "%+.2f", value + 0.0);  // no "-0.00" for a negative zero
      break;
    case SliderFormat::whole:
      std::snprintf(buf, sizeof buf, "%.0f", value);
      break;
    case SliderFormat::percent:
      // The doubled sign prints one percent sign: 85 gives "85%".
      std::snprintf(buf, sizeof buf, "%.0f%%", value);
      break;
  }
  return buf;
}

Overlay::Overlay(RyxHelperApp& app, OverlayView* view) : app_(app), view_(view) {
  app_.optics.set_overlay_choice = [this](const std::string& name) {
    if (built_) ov_preset_var.set(name);
  };
  app_.editor.set_overlay_open_probe([this] { return open_; });
}

Overlay::~Overlay() {
  quietly([&] {
    app_.optics.set_overlay_choice = {};
    app_.editor.set_overlay_open_probe([] { return false; });
  });
}

void Overlay::_build() {
  if (built_) return;
  built_ = true;
  _refresh_overlay_presets();
}

void Overlay::toggle_overlay() {
  _build();
  if (open_)
    hide_overlay();
  else
    show_overlay();
}

void Overlay::show_overlay() {
  _build();
  _refresh_overlay_presets();
  if (view_ != nullptr) {
    quietly([&] {
      if (!placed_) {
        // A 1920 pixel screen and a 401 pixel window leave 1519, so x is 759; if 101 pixels are
        // lacking, x is -51, where integer division would give -50.
        const int free = view_->primary_screen_width() - view_->requested_width();
        // Halved and rounded down, also when the window is wider than the screen.
        const int x = static_cast<int>(std::floor(free / 2.0));
        view_->move(x, OVERLAY_FIRST_Y);
        placed_ = true;
      }
      view_->show();
    });
  }
  open_ = true;
  app_._set_status(STATUS_OVERLAY_ON);
}

void Overlay::hide_overlay() {
  if (view_ != nullptr && built_) quietly([&] { view_->hide(); });
  open_ = false;
  app_._set_status(STATUS_OVERLAY_OFF);
}

void Overlay::_refresh_overlay_presets() {
  if (!built_) return;
  std::vector<std::string> names;
  for (const auto& e : app_.editor.entries()) names.push_back(e.name);
  ov_presets_var.set(names);
  const std::optional<int> sel = app_.editor._selected_index();
  // With no selected row the previous choice stays as it is.
  if (sel && *sel >= 0 && *sel < static_cast<int>(names.size()))
    ov_preset_var.set(names[static_cast<size_t>(*sel)]);
}

void Overlay::_overlay_pick_preset(const std::string& name) {
  const auto& entries = app_.editor.entries();
  // The first entry with the name wins when names repeat; an unknown name changes nothing.
  int idx = -1;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].name == name) {
      idx = static_cast<int>(i);
      break;
    }
  if (idx < 0) return;
  {
    // The editor's own selection handler stays out of it; the flag is cleared on every path.
    struct Suppress {
      bool& flag;
      explicit Suppress(bool& f) : flag(f) { flag = true; }
      ~Suppress() { flag = false; }
    } suppress(app_.editor._suppress_select);
    app_.editor.select(idx);
  }
  // Comes after the selection, because the fade and the banner's target are taken from the editor.
  app_.optics._fade_to_editor();
  app_.optics.show_osd(name, app_.editor._current_target());
}

void Overlay::next_preset() { app_.optics.ab_toggle(); }
void Overlay::save() { app_.library.save_current(); }
void Overlay::reset() { app_.optics.reset_display(); }
void Overlay::open_app() {
  if (app_.actions.show_window) app_.actions.show_window();
}

}  // namespace ryx::classic
