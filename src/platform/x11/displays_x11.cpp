#include "platform/x11/x11_backends.h"
// Xlib after our headers: it defines macros such as Status, None and Bool.
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>

#include "platform/x11/x11_connection.h"

namespace ryx::platform::x11 {

namespace {

using Output = RandrOutput;

template <class T, void (*Free)(T*)>
struct RandrFree {
  void operator()(T* p) const {
    if (p != nullptr) Free(p);
  }
};
using Resources = std::unique_ptr<XRRScreenResources, RandrFree<XRRScreenResources, XRRFreeScreenResources>>;
using OutputInfo = std::unique_ptr<XRROutputInfo, RandrFree<XRROutputInfo, XRRFreeOutputInfo>>;
using CrtcInfo = std::unique_ptr<XRRCrtcInfo, RandrFree<XRRCrtcInfo, XRRFreeCrtcInfo>>;
using ProviderResources =
    std::unique_ptr<XRRProviderResources, RandrFree<XRRProviderResources, XRRFreeProviderResources>>;
using ProviderInfo = std::unique_ptr<XRRProviderInfo, RandrFree<XRRProviderInfo, XRRFreeProviderInfo>>;

// RandR 1.3 for the current resources without a probe (a probe can take a second per call);
// CRTC gamma is 1.2.
bool has_randr(Display* display) {
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  return XRRQueryExtension(display, &event_base, &error_base) && XRRQueryVersion(display, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= 3));
}

// Provider names by CRTC (RandR 1.4; a server without providers has none).
std::vector<std::pair<RRCrtc, std::string>> provider_names(Display* display, Window root,
                                                           XRRScreenResources* resources) {
  std::vector<std::pair<RRCrtc, std::string>> out;
  int major = 0;
  int minor = 0;
  if (!XRRQueryVersion(display, &major, &minor) || (major == 1 && minor < 4)) return out;
  ProviderResources providers(XRRGetProviderResources(display, root));
  if (!providers) return out;
  for (int p = 0; p < providers->nproviders; ++p) {
    ProviderInfo info(XRRGetProviderInfo(display, resources, providers->providers[p]));
    if (!info || info->name == nullptr) continue;
    for (int c = 0; c < info->ncrtcs; ++c)
      out.emplace_back(info->crtcs[c], std::string(info->name, info->nameLen));
  }
  return out;
}

std::vector<Output> read_outputs(Display* display) {
  std::vector<Output> out;
  ErrorTrap trap(display);
  if (!has_randr(display)) return out;
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  Resources resources(XRRGetScreenResourcesCurrent(display, root));
  if (!resources) return out;
  const auto providers = provider_names(display, root, resources.get());
  for (int i = 0; i < resources->noutput; ++i) {
    OutputInfo info(XRRGetOutputInfo(display, resources.get(), resources->outputs[i]));
    if (!info || info->connection != RR_Connected) continue;
    Output o;
    o.name.assign(info->name, static_cast<size_t>(info->nameLen));
    o.adapter = "X screen " + std::to_string(screen);
    if (info->crtc != 0) {
      CrtcInfo crtc(XRRGetCrtcInfo(display, resources.get(), info->crtc));
      // A CRTC without a mode is switched off.
      if (crtc && crtc->mode != 0) {
        o.crtc = info->crtc;
        o.rect = DisplayRect{crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
        o.gamma_size = XRRGetCrtcGammaSize(display, info->crtc);
      }
    }
    for (const auto& [crtc, name] : providers) {
      if (o.crtc != 0 && crtc == o.crtc) o.adapter = name;
    }
    out.push_back(std::move(o));
  }
  // An output that vanished between the calls makes them fail: the list is then not to be trusted.
  if (trap.failed_since_last_check()) return {};
  return out;
}

}  // namespace

std::vector<uint16_t> resample_channel(const std::array<uint16_t, 256>& channel, size_t size) {
  std::vector<uint16_t> out(size);
  const uint64_t span = size > 1 ? size - 1 : 1;
  for (size_t j = 0; j < size; ++j) {
    const uint64_t pos = j * 255;
    const uint64_t i = pos / span;
    const uint64_t frac = pos % span;
    if (i >= 255) {
      out[j] = channel[255];
      continue;
    }
    const uint64_t value = (channel[i] * (span - frac) + channel[i + 1] * frac + span / 2) / span;
    out[j] = static_cast<uint16_t>(value);
  }
  return out;
}

namespace {

// Loads the ramp into one CRTC of that ramp size; true when the server took it.
bool load_ramp_into_crtc(Display* display, RRCrtc crtc, int size, const GammaRamp& ramp) {
  if (size <= 0) return false;
  ErrorTrap trap(display);
  XRRCrtcGamma* gamma = XRRAllocGamma(size);
  if (gamma == nullptr) return false;
  const auto n = static_cast<size_t>(size);
  const auto red = resample_channel(ramp.red, n);
  const auto green = resample_channel(ramp.green, n);
  const auto blue = resample_channel(ramp.blue, n);
  std::copy(red.begin(), red.end(), gamma->red);
  std::copy(green.begin(), green.end(), gamma->green);
  std::copy(blue.begin(), blue.end(), gamma->blue);
  XRRSetCrtcGamma(display, crtc, gamma);
  XRRFreeGamma(gamma);
  return !trap.failed_since_last_check();
}

// Whether one CRTC holds what load_ramp_into_crtc wrote for the ramp; nothing when it cannot be
// read or its size is not the one the outputs were read with (when one is given).
std::optional<bool> crtc_holds_ramp_at(Display* display, RRCrtc crtc, std::optional<int> size,
                                       const GammaRamp& ramp) {
  if (size && *size <= 0) return std::nullopt;
  // The guard reads every 2 s and each final apply reads back: one round trip, not three.
  ErrorTrap trap(display, true);
  XRRCrtcGamma* gamma = XRRGetCrtcGamma(display, crtc);
  if (gamma == nullptr) return std::nullopt;
  std::optional<bool> holds;
  if (!trap.failed_so_far() && gamma->size > 0 && gamma->size == size.value_or(gamma->size)) {
    const auto n = static_cast<size_t>(gamma->size);
    holds = channel_matches(resample_channel(ramp.red, n), gamma->red) &&
            channel_matches(resample_channel(ramp.green, n), gamma->green) &&
            channel_matches(resample_channel(ramp.blue, n), gamma->blue);
  }
  XRRFreeGamma(gamma);
  return holds;
}

int crtc_gamma_size(Display* display, RRCrtc crtc) {
  ErrorTrap trap(display);
  const int size = XRRGetCrtcGammaSize(display, crtc);
  return trap.failed_since_last_check() ? 0 : size;
}

}  // namespace

std::optional<bool> crtc_holds_ramp(_XDisplay* display, unsigned long crtc, const GammaRamp& ramp) {
  if (display == nullptr) return std::nullopt;
  return crtc_holds_ramp_at(display, crtc, std::nullopt, ramp);
}

bool load_ramp_into_crtcs(_XDisplay* display, const std::vector<unsigned long>& crtcs,
                          const GammaRamp& ramp) {
  if (display == nullptr) return false;
  bool any = false;
  for (unsigned long crtc : crtcs) {
    if (load_ramp_into_crtc(display, crtc, crtc_gamma_size(display, crtc), ramp)) any = true;
  }
  return any;
}

// Reading the outputs takes a dozen round trips to the server, which every fade frame would pay
// several times over; they are kept instead until RandR reports a change. The connection selects
// RandR's screen, CRTC and output notices on the root window and nothing else, so any event that
// arrives on it means the outputs may have changed. XPending only looks at what has arrived: no
// round trip.
const std::vector<Output>& X11Displays::outputs(Display* display) {
  if (outputs_ && outputs_display_ == display) {
    if (XPending(display) == 0) return *outputs_;
    XEvent event;
    while (XPending(display) > 0) XNextEvent(display, &event);
  }
  forget_outputs();
  bool selected = false;
  {
    ErrorTrap trap(display);
    if (has_randr(display)) {
      XRRSelectInput(display, RootWindow(display, DefaultScreen(display)),
                     RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
      selected = !trap.failed_since_last_check();
    }
  }
  // Read after selecting, so that a change during the read has a notice.
  outputs_ = read_outputs(display);
  // Nothing connected, or a read that failed half-way, is not kept: the next call looks again.
  if (selected && !outputs_->empty()) outputs_display_ = display;
  return *outputs_;
}

void X11Displays::forget_outputs() {
  outputs_.reset();
  outputs_display_ = nullptr;
}

X11Displays::X11Displays(std::optional<std::string> display_name)
    : connection_(std::make_unique<Connection>(std::move(display_name))) {}

X11Displays::~X11Displays() = default;

std::vector<DisplayDevice> X11Displays::enumerate() {
  std::lock_guard lk(mu_);
  std::vector<DisplayDevice> out;
  if (Display* display = connection_->get()) {
    for (const auto& o : outputs(display)) out.push_back({o.name, o.adapter, o.crtc != 0});
  }
  if (connection_->forget_if_lost()) forget_outputs();
  if (connection_->lost()) out.clear();
  return out;
}

std::optional<DisplayRect> X11Displays::current_settings(const std::string& device_name) {
  std::lock_guard lk(mu_);
  std::optional<DisplayRect> rect;
  if (Display* display = connection_->get()) {
    for (const auto& o : outputs(display)) {
      if (o.name == device_name && o.rect) {
        rect = o.rect;
        break;
      }
    }
  }
  if (connection_->forget_if_lost()) forget_outputs();
  if (connection_->lost()) rect.reset();
  return rect;
}

bool X11Displays::set_gamma_ramp(const std::string& device_name, const GammaRamp& ramp) {
  std::lock_guard lk(mu_);
  bool taken = false;
  if (Display* display = connection_->get()) {
    bool tried = false;
    for (const auto& o : outputs(display)) {
      if (o.name != device_name || o.crtc == 0) continue;
      tried = true;
      if (load_ramp_into_crtc(display, o.crtc, o.gamma_size, ramp)) taken = true;
    }
    // A CRTC that refused may have changed before its notice came: read the outputs anew next time.
    if (tried && !taken) forget_outputs();
  }
  if (connection_->forget_if_lost()) forget_outputs();
  return taken && !connection_->lost();
}

std::optional<bool> X11Displays::holds_gamma_ramp(const std::string& device_name, const GammaRamp& ramp) {
  std::lock_guard lk(mu_);
  std::optional<bool> holds;
  if (Display* display = connection_->get()) {
    for (const auto& o : outputs(display)) {
      if (o.name != device_name || o.crtc == 0) continue;
      const auto crtc = crtc_holds_ramp_at(display, o.crtc, o.gamma_size, ramp);
      if (crtc) holds = holds.value_or(true) && *crtc;
    }
  }
  if (connection_->forget_if_lost()) forget_outputs();
  if (connection_->lost()) holds.reset();
  return holds;
}

DisplayRect X11Displays::virtual_screen() {
  std::lock_guard lk(mu_);
  DisplayRect rect;
  if (Display* display = connection_->get()) {
    ErrorTrap trap(display);
    // Asked of the server: Xlib's screen record keeps the size the screen had when we connected.
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (XGetGeometry(display, RootWindow(display, DefaultScreen(display)), &root, &x, &y, &width, &height,
                     &border, &depth) &&
        !trap.failed_since_last_check()) {
      rect = {0, 0, static_cast<int>(width), static_cast<int>(height)};
    }
  }
  connection_->forget_if_lost();
  if (connection_->lost()) rect = {};
  return rect;
}

}  // namespace ryx::platform::x11
