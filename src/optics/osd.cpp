/*
 * Runs the banners as a chain of timer steps per display. A request reads the display rectangles,
 * picks the target or all of them, places each banner and takes the first fade step directly; a
 * step then posts its successor until the banner is hidden. Two maps share the device name as key:
 * one owns the windows, the other holds the id of the step still to come. A new chain must cancel
 * the old one before it starts.
 */
#include "optics/osd.h"

#include <algorithm>
#include <cmath>

#include "core/quietly.h"
#include "core/settings.h"
#include "core/text.h"
#include "optics/ramp.h"

namespace ryx {

namespace {

// Upper case of a lower-case letter in the covered blocks; the letter itself otherwise.
char32_t upper_of(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c == 0xB5) return 0x39C;  // micro sign -> capital mu
  // 0xF7 is the division sign, which sits among the small letters but has no capital.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x131) return U'I';
    if (c == 0x17F) return U'S';
    // Capitals and small letters alternate here, but the parity flips between runs: 0x101 becomes
    // 0x100, while 0x13A becomes 0x139. 0x138 and 0x149 lie outside both runs and come back
    // unchanged.
    bool odd_lower = (c <= 0x137 && c != 0x130) || (c >= 0x14A && c <= 0x177);
    bool even_lower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (odd_lower && (c & 1)) return c - 1;
    if (even_lower && !(c & 1)) return c - 1;
    return c;
  }
  // Final sigma shares its capital with the ordinary one; subtracting 0x20 would give the
  // unassigned 0x3A2.
  if (c >= 0x3B1 && c <= 0x3CB) return c == 0x3C2 ? 0x3A3 : c - 0x20;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

}  // namespace

std::string _upper_text(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    if (b0 < 0x80) {
      out += static_cast<char>(b0 >= 'a' && b0 <= 'z' ? b0 - 0x20 : b0);
      ++i;
      continue;
    }
    // Only two-byte sequences hold letters of the covered blocks; everything else passes through.
    if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2 && i + 1 < utf8.size() &&
        (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      // Five bits of the lead byte, then six of the next: C3 A9 gives 0xE9, which upper_of turns
      // into 0xC9.
      char32_t cp =
          static_cast<char32_t>(((b0 & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
      if (cp == 0xDF) {
        out += "SS";
      } else {
        append_utf8(out, upper_of(cp));
      }
      i += 2;
      continue;
    }
    // Longer sequences are copied byte by byte: their continuation bytes fail the lead-byte test
    // as well.
    out += utf8[i];
    ++i;
  }
  return out;
}

Osd::Osd(EventLoop& loop, config::ConfigStore& cfg, platform::Displays& displays,
         BannerWindowFactory& factory)
    : loop_(loop), cfg_(cfg), displays_(displays), factory_(factory) {}

Osd::~Osd() {
  // Each pending step captures this, so none may fire once the object is gone.
  for (auto& [device, job] : osd_jobs_) loop_.cancel(job);
}

void Osd::show_osd(const std::string& text, const std::string& target) {
  if (!config::SettingsView(cfg_).show_osd()) return;
  std::vector<std::pair<std::string, platform::DisplayRect>> rects;
  try {
    rects = monitor_rects(displays_);
  } catch (...) {
    return;
  }
  if (rects.empty()) return;
  if (!target.empty() && target != config::ALL_MONITORS) {
    for (const auto& entry : rects) {
      if (entry.first == target) {
        quietly([&] { _osd_show_on(entry.first, entry.second, text); });
        return;
      }
    }
  }
  // No target, or one that is not attached: every display gets the banner.
  for (const auto& entry : rects) quietly([&] { _osd_show_on(entry.first, entry.second, text); });
}

std::unique_ptr<BannerWindow> Osd::_make_osd_win() { return factory_.make_banner(); }

void Osd::_osd_show_on(const std::string& device, const platform::DisplayRect& rect,
                       const std::string& text) {
  auto it = osd_.find(device);
  if (it == osd_.end()) {
    std::unique_ptr<BannerWindow> made = _make_osd_win();
    if (!made) return;  // tried again on the next banner
    it = osd_.emplace(device, std::move(made)).first;
  }
  BannerWindow* win = it->second.get();
  // The text goes in first because the requested size, and with it the centring, depends on it.
  win->set_text(_upper_text(text));
  const BannerSize size = win->requested_size();
  // Truncation toward zero, also for displays left of or above the primary one.
  const int x = static_cast<int>(std::trunc(rect.x + (rect.width - size.width) / 2.0));
  // A display at y = -1080 with height 1080 gives -961.2, hence -961.
  const int y = static_cast<int>(std::trunc(rect.y + rect.height * 0.11));
  quietly([&] { win->move(x, y); });
  // Opacity drops to 0 before the window is raised, so a banner still lit by an earlier fade does
  // not flash at its old strength.
  quietly([&] { win->set_opacity(0.0); });
  quietly([&] { win->show_on_top(); });
  quietly([&] { win->apply_minimal_click_through(); });
  // _osd_fade only forgets the recorded id. Without this cancel the old timer would still fire,
  // and two chains would fade the same banner.
  _cancel(device);
  _osd_fade(device, 0.0, +1);
}

void Osd::_osd_fade(const std::string& device, double alpha, int direction) {
  osd_jobs_.erase(device);
  auto it = osd_.find(device);
  if (it == osd_.end()) return;
  BannerWindow& win = *it->second;
  // Rising from 0 gives 0.18, 0.36, 0.54, 0.72, 0.90, then 1.08, which is capped at 0.92 and
  // starts the hold. Falling gives 0.74, 0.56, 0.38, 0.20, 0.02, then a negative value, which
  // hides the window and ends the chain.
  alpha += kOsdAlphaStep * direction;
  if (direction > 0 && alpha >= kOsdAlphaMax) {
    quietly([&] { win.set_opacity(kOsdAlphaMax); });
    _schedule(device, config::SettingsView(cfg_).osd_ms(kOsdHoldMsDefault), kOsdAlphaMax, -1);
    return;
  }
  if (direction < 0 && alpha <= 0.0) {
    quietly([&] { win.hide(); });
    return;
  }
  quietly([&] { win.set_opacity(std::clamp(alpha, 0.0, kOsdAlphaMax)); });
  _schedule(device, kOsdStepMs, alpha, direction);
}

void Osd::_schedule(const std::string& device, int64_t delay_ms, double alpha, int direction) {
  // The device name is captured by value, since the step runs long after the caller's reference
  // may have ended.
  TimerId id = loop_.post_after(
      delay_ms, [this, device, alpha, direction] { quietly([&] { _osd_fade(device, alpha, direction); }); });
  if (id != kNoTimer) osd_jobs_[device] = id;
}

void Osd::_cancel(const std::string& device) {
  auto it = osd_jobs_.find(device);
  if (it == osd_jobs_.end()) return;
  loop_.cancel(it->second);
  osd_jobs_.erase(it);
}

void Osd::destroy_all() {
  // Steps are cancelled before their windows are destroyed.
  for (auto& [device, job] : osd_jobs_) loop_.cancel(job);
  osd_jobs_.clear();
  for (auto& entry : osd_) quietly([&] { entry.second->destroy(); });
  osd_.clear();
}

TimerId Osd::pending_step(const std::string& device) const {
  auto it = osd_jobs_.find(device);
  return it == osd_jobs_.end() ? kNoTimer : it->second;
}

}  // namespace ryx
