#pragma once
// Connections of the backends' own to the X server, and the X errors on them kept away from the
// process's error handlers. Internal to the X11 backends: this header brings in Xlib.
#include <X11/Xlib.h>

#include <optional>
#include <string>

namespace ryx::platform::x11 {

// Counts the X errors of one connection on the calling thread while it lives, instead of letting
// them reach the process-wide handler (whose default ends the process). Traps nest.
class ErrorTrap {
 public:
  // replies_only: every request made under the trap waits for its reply. Xlib handles a
  // request's error before it returns, so nothing is left to wait for at the end: no round trip.
  explicit ErrorTrap(Display* display, bool replies_only = false);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits until the server has handled everything sent so far; true when any of it failed since
  // the last call.
  bool failed_since_last_check();
  // The same without waiting: enough after requests that waited for their replies.
  bool failed_so_far();

  Display* display() const { return display_; }
  ErrorTrap* outer() const { return outer_; }
  void count() { ++errors_; }

 private:
  Display* display_;
  ErrorTrap* outer_;
  int errors_ = 0;
  int checked_ = 0;
  bool replies_only_ = false;
};

// One connection, made on first use and made again after the server went away. A lost server
// never ends the process: the connection goes dead and every request on it does nothing. Not
// thread-safe: the owner serialises calls.
class Connection {
 public:
  // display_name: as for XOpenDisplay; nothing means $DISPLAY.
  explicit Connection(std::optional<std::string> display_name);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The connection, made now when there is none; nullptr without a server or once it was lost.
  Display* get();
  // After a call: lets go of a connection that broke during it, so that the next get() connects
  // anew. True when it did.
  bool forget_if_lost();
  // Whether the last connection broke (until a new one is made).
  bool lost() const { return lost_; }
  // Closes the connection now; the next get() makes a new one.
  void close();

 private:
  static void on_lost(Display* display, void* self);

  std::optional<std::string> display_name_;
  Display* display_ = nullptr;
  bool lost_ = false;
};

}  // namespace ryx::platform::x11
