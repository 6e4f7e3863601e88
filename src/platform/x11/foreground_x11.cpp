#include "platform/x11/x11_backends.h"
// Xlib after our headers: it defines macros such as Status, None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/x11/x11_connection.h"

namespace ryx::platform::x11 {

namespace {

// How far below a top-level window its client may sit (a window manager's frame, a decoration
// inside it).
constexpr int kClientSearchDepth = 3;

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p != nullptr) XFree(p);
  }
};

// The first item of a 32-bit property of the given type; nothing when the window has no such
// property.
std::optional<unsigned long> property_item(Display* display, Window window, Atom property, Atom type) {
  Atom actual_type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actual_type, &format, &items, &after,
                         &raw) != Success) {
    return std::nullopt;
  }
  std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
  if (!data || actual_type != type || format != 32 || items < 1) return std::nullopt;
  // Xlib hands 32-bit items out as longs.
  return *reinterpret_cast<const unsigned long*>(data.get());
}

bool has_property(Display* display, Window window, Atom property) {
  Atom actual_type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  const bool read = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &actual_type,
                                       &format, &items, &after, &raw) == Success;
  if (raw != nullptr) XFree(raw);
  return read && actual_type != 0;
}

struct Tree {
  Window parent = 0;
  std::vector<Window> children;
};

std::optional<Tree> query_tree(Display* display, Window window) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
  Tree tree;
  tree.parent = parent;
  if (children != nullptr) {
    tree.children.assign(children, children + count);
    XFree(children);
  }
  return tree;
}

// A window below `window` that a window manager marked as a client (WM_STATE), or 0.
Window client_below(Display* display, Window window, Atom wm_state, int depth) {
  if (depth <= 0) return 0;
  auto tree = query_tree(display, window);
  if (!tree) return 0;
  // Top-most first: the children come bottom to top.
  for (auto it = tree->children.rbegin(); it != tree->children.rend(); ++it) {
    if (has_property(display, *it, wm_state)) return *it;
  }
  for (auto it = tree->children.rbegin(); it != tree->children.rend(); ++it) {
    if (Window found = client_below(display, *it, wm_state, depth - 1)) return found;
  }
  return 0;
}

// The application window that holds the input focus: the focused window itself or the first
// window above it that is a client; without a window manager's marks, the top-level window.
Window focused_client(Display* display, Window root) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == None || focus == PointerRoot || focus == root) return 0;
  const Atom wm_state = XInternAtom(display, "WM_STATE", False);
  Window window = focus;
  while (true) {
    if (has_property(display, window, wm_state)) return window;
    auto tree = query_tree(display, window);
    if (!tree || tree->parent == 0) return 0;
    if (tree->parent == root) break;
    window = tree->parent;
  }
  // The focus is on a top-level window without the mark: a window manager's frame holds its
  // client below it; a window without a window manager is its own client.
  if (Window client = client_below(display, window, wm_state, kClientSearchDepth)) return client;
  return window;
}

// The process of the client that made the window, as the server knows it (X-Resource 1.2).
long server_pid(Display* display, Window window) {
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XResQueryExtension(display, &event_base, &error_base) || !XResQueryVersion(display, &major, &minor) ||
      (major == 1 && minor < 2) || major < 1) {
    return 0;
  }
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success) return 0;
  long pid = 0;
  for (long i = 0; i < count && pid <= 0; ++i) {
    if (values[i].spec.mask == XRES_CLIENT_ID_PID_MASK) pid = XResGetClientPid(&values[i]);
  }
  XResClientIdsDestroy(count, values);
  return pid > 0 ? pid : 0;
}

// The numbers of the process in each pid namespace it is in, outermost first (NSpid of
// /proc/PID/status); empty when unreadable.
std::vector<long> namespace_pids(const std::filesystem::path& proc_root, long pid) {
  std::ifstream in(proc_root / std::to_string(pid) / "status");
  std::vector<long> out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("NSpid:", 0) != 0) continue;
    std::istringstream numbers(line.substr(6));
    for (long n = 0; numbers >> n;) out.push_back(n);
    break;
  }
  return out;
}

}  // namespace

long claimed_process(const std::filesystem::path& proc_root, long claimed, long made_by) {
  const auto pids = namespace_pids(proc_root, made_by);
  return pids.size() > 1 && pids.back() == claimed ? made_by : claimed;
}

X11Foreground::X11Foreground(std::optional<std::string> display_name, std::filesystem::path proc_root)
    : connection_(std::make_unique<Connection>(std::move(display_name))), proc_root_(std::move(proc_root)) {}

X11Foreground::~X11Foreground() = default;

long X11Foreground::foreground_pid() {
  std::lock_guard lk(mu_);
  long pid = 0;
  if (Display* display = connection_->get()) {
    try {
      ErrorTrap trap(display);
      const Window root = DefaultRootWindow(display);
      const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
      // A window manager that names the active window says so also when there is none (0, the
      // desktop); without one that does, the input focus tells.
      const auto named = property_item(display, root, active, XA_WINDOW);
      Window window = named ? *named : focused_client(display, root);
      if (window != 0 && !trap.failed_since_last_check()) {
        pid = static_cast<long>(
            property_item(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL)
                .value_or(0));
        // A window that is gone (the server would still name the client its id belonged to).
        if (trap.failed_since_last_check()) {
          pid = 0;
        } else {
          // The server knows who made the window: the answer when the claim is missing, and the
          // judge of a claim made from inside a container.
          const long made_by = server_pid(display, window);
          if (trap.failed_since_last_check()) {
            pid = 0;
          } else if (pid <= 0) {
            pid = made_by;
          } else if (made_by > 0 && made_by != pid) {
            pid = claimed_process(proc_root_, pid, made_by);
          }
        }
      }
    } catch (...) {
      pid = 0;
    }
  }
  connection_->forget_if_lost();
  return connection_->lost() ? 0 : pid;
}

std::string X11Foreground::foreground_executable() {
  try {
    const long pid = foreground_pid();
    return pid > 0 ? process_executable(proc_root_, pid) : std::string();
  } catch (...) {
    return {};
  }
}

}  // namespace ryx::platform::x11
