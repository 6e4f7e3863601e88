#pragma once
// The on-screen display: a small banner per display that names what was applied, fades in, holds
// for `osd_ms` and fades out by itself. Banner windows are made per device name on first use and
// kept until quit. Engine thread only; the fade steps are engine-loop timers.
#include <map>
#include <memory>
#include <string>

#include "core/config_store.h"
#include "core/event_loop.h"
#include "optics/overlay_views.h"
#include "platform/displays.h"

namespace ryx {

inline constexpr double kOsdAlphaStep = 0.18;
inline constexpr double kOsdAlphaMax = 0.92;
inline constexpr int kOsdStepMs = 20;
inline constexpr int kOsdHoldMsDefault = 1300;

// The text in upper case: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters (with
// "ß" becoming "SS"); other characters and invalid UTF-8 bytes are kept as they are.
std::string _upper_text(const std::string& utf8);

class Osd {
 public:
  Osd(EventLoop& loop, config::ConfigStore& cfg, platform::Displays& displays, BannerWindowFactory& factory);
  ~Osd();
  Osd(const Osd&) = delete;
  Osd& operator=(const Osd&) = delete;

  // The banner on the target display when it is attached, else on every display; nothing when
  // `show_osd` is off or no display rectangle can be read. Failures are swallowed.
  void show_osd(const std::string& text, const std::string& target = config::ALL_MONITORS);

  // Places the display's banner, centred with its top at 11 % of the display's height, and starts
  // its fade from opacity 0 (the first step at once), replacing any fade in progress.
  void _osd_show_on(const std::string& device, const platform::DisplayRect& rect, const std::string& text);
  // One step of the display's banner fade; direction +1 rises, -1 falls.
  void _osd_fade(const std::string& device, double alpha, int direction);

  // The quit path: cancels every pending step and destroys every banner.
  void destroy_all();

  // The pending fade step of a display, or kNoTimer.
  TimerId pending_step(const std::string& device) const;

 private:
  // One new hidden banner window (borderless, top-most, opacity 0); nothing when it cannot be made.
  std::unique_ptr<BannerWindow> _make_osd_win();
  void _schedule(const std::string& device, int64_t delay_ms, double alpha, int direction);
  void _cancel(const std::string& device);

  EventLoop& loop_;
  config::ConfigStore& cfg_;
  platform::Displays& displays_;
  BannerWindowFactory& factory_;
  std::map<std::string, std::unique_ptr<BannerWindow>> osd_;
  std::map<std::string, TimerId> osd_jobs_;
};

}  // namespace ryx
