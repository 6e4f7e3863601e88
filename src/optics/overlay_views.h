#pragma once
// The two kinds of window that lie over the game: the screen dimmer and the per-display banner.
// The engine decides what they show; the host's windows (or the sims) carry it out. Calls come
// from the engine thread. The click-through answers must reflect the window's real extended style
// read back after the change: a top-most window that takes input would trap the mouse.
#include <memory>
#include <string>

#include "platform/displays.h"

namespace ryx {

class DimmerWindow {
 public:
  virtual ~DimmerWindow() = default;
  // Creates the window hidden: borderless, black, top-most, opacity 0, covering the rectangle,
  // with its native window made. False when it could not be created.
  virtual bool create(const platform::DisplayRect& rect) = 0;
  // Adds the full click-through set (layered, transparent, tool window, no-activate) to the window
  // and to its parent when that is not the desktop, with a frame change. True only when the
  // transparent style is confirmed set afterwards on at least one of them.
  virtual bool apply_click_through() = 0;
  virtual void set_opacity(double opacity) = 0;
  // Shows, raises and makes top-most again.
  virtual void show_on_top() = 0;
  virtual void hide() = 0;
  virtual void destroy() = 0;
  // Whether this system can keep the window out of screen captures and recordings. Any thread.
  virtual bool capture_exclusion_available() const { return false; }
  // Keeps the existing window out of captures, or lets them see it again; a new window starts
  // seen. True when the system took it.
  virtual bool set_capture_excluded(bool excluded) {
    (void)excluded;
    return false;
  }
};

struct BannerSize {
  int width = 0;
  int height = 0;
};

// One display's banner: frame in accent, panel, upper-case label (the engine passes the text
// already upper-cased).
class BannerWindow {
 public:
  virtual ~BannerWindow() = default;
  virtual void set_text(const std::string& text) = 0;
  // The size the toolkit asks for with the current text.
  virtual BannerSize requested_size() = 0;
  virtual void move(int x, int y) = 0;
  virtual void set_opacity(double opacity) = 0;
  // Shows, raises and makes top-most.
  virtual void show_on_top() = 0;
  // Adds only the transparent and no-activate styles: neither the layered style again nor a frame
  // change, since either wipes the toolkit's transparency and the banner paints solid black.
  virtual void apply_minimal_click_through() = 0;
  virtual void hide() = 0;
  virtual void destroy() = 0;
};

class BannerWindowFactory {
 public:
  virtual ~BannerWindowFactory() = default;
  // A new hidden banner: borderless, top-most, opacity 0. Nothing when it could not be made.
  virtual std::unique_ptr<BannerWindow> make_banner() = 0;
};

}  // namespace ryx
