#include "platform/x11/x11_connection.h"

#include <atomic>
#include <mutex>
#include <set>

namespace ryx::platform::x11 {

namespace {

// X protocol errors go to one process-wide handler whose default ends the process. Ours counts
// the errors of the connection that the calling thread is checking, drops the other errors of
// our own connections (a late error of a request nobody waits for) and hands every other error
// to the handler installed before it, so a toolkit's own handling stays as it was. A lost
// connection goes to another process-wide handler, whose default also ends the process: ours
// returns for our own connections (their exit handler then marks them lost) and hands the others on.
thread_local ErrorTrap* t_trap = nullptr;
std::mutex g_handler_mutex;
std::atomic<XErrorHandler> g_previous_error_handler{nullptr};
std::atomic<XIOErrorHandler> g_previous_io_handler{nullptr};
// A multiset: a closed connection's address can come back for a new one before the old one's
// entry is gone.
std::multiset<Display*> g_own_connections;  // under g_handler_mutex

bool is_own(Display* display) {
  std::lock_guard lk(g_handler_mutex);
  return g_own_connections.count(display) != 0;
}

int on_x_error(Display* display, XErrorEvent* event) {
  for (ErrorTrap* trap = t_trap; trap != nullptr; trap = trap->outer()) {
    if (trap->display() == display) {
      trap->count();
      return 0;
    }
  }
  if (is_own(display)) return 0;
  XErrorHandler previous = g_previous_error_handler.load();
  return previous != nullptr ? previous(display, event) : 0;
}

int on_io_error(Display* display) {
  if (is_own(display)) return 0;
  XIOErrorHandler previous = g_previous_io_handler.load();
  return previous != nullptr ? previous(display) : 0;
}

// Installed again before each use: a handler set after ours (a toolkit starting up) would
// otherwise receive our errors. Under g_handler_mutex.
void install_handlers() {
  XErrorHandler previous = XSetErrorHandler(&on_x_error);
  if (previous != &on_x_error) g_previous_error_handler = previous;
  XIOErrorHandler previous_io = XSetIOErrorHandler(&on_io_error);
  if (previous_io != &on_io_error) g_previous_io_handler = previous_io;
}

}  // namespace

ErrorTrap::ErrorTrap(Display* display, bool replies_only)
    : display_(display), outer_(t_trap), replies_only_(replies_only) {
  {
    std::lock_guard lk(g_handler_mutex);
    install_handlers();
  }
  t_trap = this;
}

ErrorTrap::~ErrorTrap() {
  // Errors of requests without a reply arrive late: collect them while still trapped.
  if (!replies_only_) XSync(display_, False);
  t_trap = outer_;
}

bool ErrorTrap::failed_since_last_check() {
  XSync(display_, False);
  return failed_so_far();
}

bool ErrorTrap::failed_so_far() {
  const bool failed = errors_ != checked_;
  checked_ = errors_;
  return failed;
}

Connection::Connection(std::optional<std::string> display_name) : display_name_(std::move(display_name)) {}

Connection::~Connection() { close(); }

void Connection::on_lost(Display* /*display*/, void* self) {
  // Returning instead of exiting leaves the connection dead; every later request on it is a no-op.
  static_cast<Connection*>(self)->lost_ = true;
}

Display* Connection::get() {
  if (display_ == nullptr) {
    {
      std::lock_guard lk(g_handler_mutex);
      install_handlers();
    }
    // Not under the handler mutex: a connection that breaks at once calls on_io_error, which takes it.
    display_ = XOpenDisplay(display_name_ ? display_name_->c_str() : nullptr);
    if (display_ != nullptr) {
      {
        std::lock_guard lk(g_handler_mutex);
        g_own_connections.insert(display_);
      }
      lost_ = false;
      XSetIOErrorExitHandler(display_, &Connection::on_lost, this);
    }
  }
  return lost_ ? nullptr : display_;
}

bool Connection::forget_if_lost() {
  if (display_ == nullptr || !lost_) return false;
  close();
  return true;
}

void Connection::close() {
  if (display_ == nullptr) return;
  {
    std::lock_guard lk(g_handler_mutex);
    install_handlers();
  }
  XCloseDisplay(display_);
  {
    std::lock_guard lk(g_handler_mutex);
    g_own_connections.erase(g_own_connections.find(display_));
  }
  display_ = nullptr;
}

}  // namespace ryx::platform::x11
