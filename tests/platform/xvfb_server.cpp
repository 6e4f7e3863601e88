/*
 * Starts a private Xvfb as a child process and gives tests a direct Xlib client with which to act
 * on its display and look at it. Starting forks, runs the server with a pipe on descriptor 3 and
 * reads back the display number written there; the resulting object then owns the pid until stop()
 * has reaped it. A connection's requests are followed by XSync where a test depends on the server
 * having carried them out. Key events queue on the connection that selected them and are removed
 * by reading, so create_window() or watch_raw_keys() has to come before the key is sent.
 */
#include "xvfb_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace ryx::test {

namespace {

// Bounds the whole wait for the display number, however many reads it takes.
constexpr int kReadyTimeoutMs = 10000;

// Walks PATH by hand because execv() takes a path and does not search. Empty entries are skipped:
// "/a::/b" tries /a/Xvfb, then /b/Xvfb.
std::optional<std::string> find_xvfb() {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= rest.size()) {
    size_t colon = rest.find(':', start);
    std::string dir = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/Xvfb";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return std::nullopt;
}

// The number the server writes to -displayfd once it listens; nothing on a time-out or an early exit.
std::optional<int> read_display_number(int fd) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyTimeoutMs);
  // The digits may arrive in pieces, say "9" and then "9\n", so nothing is parsed until the
  // newline shows that the number is complete.
  while (text.find('\n') == std::string::npos) {
    // Worked out again on each turn, so that interrupted polls and partial reads cannot stretch
    // the deadline.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char buf[32];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means end of file: the last write end was closed before a full line came, as when
    // the server exits early.
    if (n <= 0) return std::nullopt;
    text.append(buf, static_cast<size_t>(n));
  }
  try {
    // stoi stops at the newline, so "99\n" gives 99; text that does not start with a number throws
    // and becomes nothing.
    return std::stoi(text);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::unique_ptr<XvfbServer> XvfbServer::start(std::string* why_not, std::optional<int> number) {
  // Returns a plain nullptr, which converts to the empty unique_ptr at each return.
  auto fail = [&](std::string reason) {
    if (why_not != nullptr) *why_not = std::move(reason);
    return nullptr;
  };
  auto xvfb = find_xvfb();
  if (!xvfb) return fail("Xvfb is not installed (Debian package xvfb)");
  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the server, apart from the descriptor 3 that the
  // child sets up on purpose.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail("cannot make a pipe");

  std::vector<std::string> args = {*xvfb};
  if (number) args.push_back(":" + std::to_string(*number));
  for (const char* a : {"-displayfd", "3", "-screen", "0", "1280x1024x24", "-noreset", "-nolisten", "tcp"}) {
    args.emplace_back(a);
  }
  // These pointers lead into the strings of args, which must not change from here on. Both vectors
  // are built before the fork because the child may not allocate.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Taken before the fork, so that the child can tell whether its parent is still the same
  // process.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return fail("cannot fork");
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died before the prctl call would never trigger the signal; by then the child
    // has been given another parent, so it exits itself.
    if (::getppid() != parent) ::_exit(127);
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    // dup2 of a descriptor onto itself does nothing and would leave close-on-exec set, so the flag
    // is cleared by hand; a real duplicate starts without it.
    if (pipe_fds[1] == 3) {
      ::fcntl(3, F_SETFD, 0);
    } else {
      ::dup2(pipe_fds[1], 3);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // This process has closed its own write end by now; otherwise a server that died would cause a
  // full time-out here instead of an end of file.
  auto got = read_display_number(pipe_fds[0]);
  ::close(pipe_fds[0]);
  // Made even without a number, so that stop() can end and reap the child on the failure path too.
  std::unique_ptr<XvfbServer> server(new XvfbServer(pid, got.value_or(-1)));
  if (!got) {
    server->stop();
    return fail("Xvfb did not come up");
  }
  return server;
}

std::unique_ptr<XvfbServer> XvfbServer::start_on_a_quiet_number(std::string* why_not) {
  // Spread by process, so that test programs running at the same time (other builds) rarely meet.
  const auto base = static_cast<unsigned>(::getpid());
  for (unsigned attempt = 0; attempt < 5; ++attempt) {
    // Gives 500 to 4499. Process 1000 tries 7000 % 4000 + 500 = 3500 first, then 7613 % 4000 + 500
    // = 4113.
    const int number = 500 + static_cast<int>((base * 7 + attempt * 613) % 4000);
    // A failed attempt leaves its reason in why_not even when a later one succeeds, so the
    // returned pointer alone tells the outcome.
    if (auto server = start(why_not, number)) return server;
  }
  return nullptr;
}

XvfbServer::~XvfbServer() { stop(); }

// Can be called again at no cost, as the destructor does after an explicit stop: pid_ is -1 once
// the child is reaped. number_ stays, so display() still names the old display.
void XvfbServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Up to 500 waits of 10 ms, about 5 seconds, for a normal exit before SIGKILL.
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

// The static makes this a single attempt per program: a failed start is not repeated, and its
// stored reason goes to every later caller who asks.
XvfbServer* shared_xvfb(std::string* why_not) {
  static std::string reason;
  static std::unique_ptr<XvfbServer> server = XvfbServer::start(&reason);
  if (!server && why_not != nullptr) *why_not = reason;
  return server.get();
}

// A display that cannot be opened leaves display_ null. The RandR methods check for that; the
// window and key methods do not, so check get() before using them.
XConnection::XConnection(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XConnection::~XConnection() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

// A connected output that is switched off has CRTC 0, the same answer as for an unknown name.
unsigned long XConnection::crtc_of(const std::string& output) const {
  if (display_ == nullptr) return 0;
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(display_, DefaultRootWindow(display_));
  if (res == nullptr) return 0;
  unsigned long crtc = 0;
  for (int i = 0; i < res->noutput && crtc == 0; ++i) {
    XRROutputInfo* info = XRRGetOutputInfo(display_, res, res->outputs[i]);
    if (info != nullptr && info->connection == RR_Connected &&
        std::string(info->name, static_cast<size_t>(info->nameLen)) == output) {
      crtc = info->crtc;
    }
    if (info != nullptr) XRRFreeOutputInfo(info);
  }
  XRRFreeScreenResources(res);
  return crtc;
}

bool XConnection::set_output_on(const std::string& output, bool on) const {
  if (display_ == nullptr) return false;
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(display_, DefaultRootWindow(display_));
  if (res == nullptr) return false;
  bool done = false;
  for (int i = 0; i < res->noutput && !done; ++i) {
    RROutput id = res->outputs[i];
    XRROutputInfo* info = XRRGetOutputInfo(display_, res, id);
    if (info == nullptr) continue;
    const bool named = std::string(info->name, static_cast<size_t>(info->nameLen)) == output;
    if (named && info->ncrtc > 0 && info->nmode > 0) {
      // An output that is off has no current CRTC, so the first one it can use is taken to switch
      // it on again.
      const RRCrtc crtc = info->crtc != 0 ? info->crtc : info->crtcs[0];
      // Switching off means setting the CRTC to no mode and no outputs; switching on puts the
      // first mode at 0,0.
      const Status status =
          on ? XRRSetCrtcConfig(display_, res, crtc, CurrentTime, 0, 0, info->modes[0], RR_Rotate_0, &id, 1)
             : XRRSetCrtcConfig(display_, res, crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
      done = status == RRSetConfigSuccess;
    }
    XRRFreeOutputInfo(info);
  }
  XRRFreeScreenResources(res);
  XSync(display_, False);
  return done;
}

int XConnection::gamma_size(unsigned long crtc) const {
  return display_ != nullptr ? XRRGetCrtcGammaSize(display_, crtc) : 0;
}

std::optional<std::vector<std::vector<uint16_t>>> XConnection::crtc_gamma(unsigned long crtc) const {
  if (display_ == nullptr) return std::nullopt;
  XRRCrtcGamma* gamma = XRRGetCrtcGamma(display_, crtc);
  if (gamma == nullptr) return std::nullopt;
  const auto n = static_cast<size_t>(gamma->size);
  // Copied out before XRRFreeGamma releases the arrays; the order is red, green, blue.
  std::vector<std::vector<uint16_t>> out = {std::vector<uint16_t>(gamma->red, gamma->red + n),
                                            std::vector<uint16_t>(gamma->green, gamma->green + n),
                                            std::vector<uint16_t>(gamma->blue, gamma->blue + n)};
  XRRFreeGamma(gamma);
  return out;
}

std::optional<platform::GammaRamp> XConnection::crtc_ramp(unsigned long crtc) const {
  auto channels = crtc_gamma(crtc);
  // The three channels share one size, so checking red covers them all.
  if (!channels || (*channels)[0].size() != 256) return std::nullopt;
  platform::GammaRamp ramp;
  std::copy((*channels)[0].begin(), (*channels)[0].end(), ramp.red.begin());
  std::copy((*channels)[1].begin(), (*channels)[1].end(), ramp.green.begin());
  std::copy((*channels)[2].begin(), (*channels)[2].end(), ramp.blue.begin());
  return ramp;
}

unsigned long XConnection::create_window(std::optional<long> pid, unsigned long parent) const {
  const Window root = DefaultRootWindow(display_);
  const Window window = XCreateSimpleWindow(display_, parent != 0 ? parent : root, 10, 10, 200, 100, 0, 0, 0);
  XSelectInput(display_, window, KeyPressMask);
  if (pid) {
    // Xlib takes format 32 data as an array of longs, even where a long has 64 bits, hence the
    // unsigned long.
    const unsigned long value = static_cast<unsigned long>(*pid);
    XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
  }
  XMapWindow(display_, window);
  XSync(display_, False);
  return window;
}

void XConnection::destroy_window(unsigned long window) const {
  XDestroyWindow(display_, window);
  XSync(display_, False);
}

void XConnection::set_active_window(std::optional<unsigned long> window) const {
  const Window root = DefaultRootWindow(display_);
  const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  // Nothing passed deletes the property, while a value of 0 keeps it present and naming no window.
  if (window) {
    const unsigned long value = *window;
    XChangeProperty(display_, root, active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
  } else {
    XDeleteProperty(display_, root, active);
  }
  XSync(display_, False);
}

void XConnection::set_focus(unsigned long window) const {
  // The window must be viewable, or the server answers with an error. With RevertToNone, the focus
  // goes nowhere if that window later disappears.
  XSetInputFocus(display_, window != 0 ? window : None, RevertToNone, CurrentTime);
  XSync(display_, False);
}

unsigned long XConnection::focus() const {
  XSync(display_, False);
  Window focused = 0;
  int revert = 0;
  XGetInputFocus(display_, &focused, &revert);
  return focused;
}

std::vector<unsigned> XConnection::key_presses(unsigned long window) const {
  // Brings events the server has already sent into the local queue. The loop below removes them,
  // so a second call returns just the newer presses.
  XSync(display_, False);
  std::vector<unsigned> codes;
  XEvent event;
  while (XCheckWindowEvent(display_, window, KeyPressMask, &event)) codes.push_back(event.xkey.keycode);
  return codes;
}

unsigned XConnection::keycode(const std::string& keysym_name) const {
  return XKeysymToKeycode(display_, XStringToKeysym(keysym_name.c_str()));
}

void XConnection::set_keysym(unsigned keycode, const std::string& keysym_name) const {
  KeySym sym = XStringToKeysym(keysym_name.c_str());
  // One keysym per keycode replaces the key's whole list, shifted symbols included.
  XChangeKeyboardMapping(display_, static_cast<int>(keycode), 1, &sym, 1);
  XSync(display_, False);
}

void XConnection::key(unsigned keycode, bool down) const {
  XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
  XSync(display_, False);
}

void XConnection::tap(unsigned keycode) const {
  key(keycode, true);
  key(keycode, false);
}

void XConnection::watch_raw_keys() const {
  int major = 2;
  int minor = 2;
  // The client has to announce its XInput 2 version before it selects such events.
  XIQueryVersion(display_, &major, &minor);
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
  XSync(display_, False);
}

int XConnection::raw_key_presses(unsigned keycode) const {
  XSync(display_, False);
  int opcode = 0;
  int event_base = 0;
  int error_base = 0;
  if (!XQueryExtension(display_, "XInputExtension", &opcode, &event_base, &error_base)) return 0;
  int count = 0;
  XEvent event;
  // Takes every generic event off the queue, whatever its keycode. After keys A and B were
  // pressed, asking for A also discards B's presses.
  while (XCheckTypedEvent(display_, GenericEvent, &event)) {
    // Event data is held only after XGetEventData succeeds, so this path has nothing to free.
    if (event.xcookie.extension != opcode || !XGetEventData(display_, &event.xcookie)) continue;
    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    if (event.xcookie.evtype == XI_RawKeyPress && static_cast<unsigned>(raw->detail) == keycode) ++count;
    XFreeEventData(display_, &event.xcookie);
  }
  return count;
}

}  // namespace ryx::test
