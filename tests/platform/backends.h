#pragma once
// One "world" per backend for the contract suites: it makes backend objects that share one
// machine's state (the sim's shared stores; the real system pointed at scratch places) and cleans
// up after itself.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/autostart.h"
#include "platform/displays.h"
#include "platform/instance_lock.h"
#include "platform/secret_box.h"

namespace ryx::test {

class LockWorld {
 public:
  virtual ~LockWorld() = default;
  virtual std::unique_ptr<platform::InstanceLock> make() = 0;
};

class AutostartWorld {
 public:
  virtual ~AutostartWorld() = default;
  virtual std::unique_ptr<platform::Autostart> make(const std::string& entry_name) = 0;
  // One whose store refuses every write.
  virtual std::unique_ptr<platform::Autostart> make_unwritable(const std::string& entry_name) = 0;
};

class SecretBoxWorld {
 public:
  virtual ~SecretBoxWorld() = default;
  // Boxes of one user, as in two runs of the program.
  virtual std::unique_ptr<platform::SecretBox> make() = 0;
  // A box of another user or machine; nullptr where the backend cannot tell users apart here.
  virtual std::unique_ptr<platform::SecretBox> make_foreign() = 0;
  // A box whose key store is unusable; nullptr where that cannot be arranged.
  virtual std::unique_ptr<platform::SecretBox> make_broken() = 0;
};

// The outputs of one machine: the sim's scripted ones, a private X server, or the desktop.
class DisplaysWorld {
 public:
  virtual ~DisplaysWorld() = default;
  // Why this backend cannot run here (no X server could be started), or empty.
  virtual std::string unavailable() const { return {}; }
  virtual platform::Displays& displays() = 0;
  // Why this machine's outputs take no ramps, or empty.
  virtual std::string no_gamma() = 0;
  // The ramp the output holds as the system reports it; nothing where it cannot be read.
  virtual std::optional<platform::GammaRamp> read_ramp(const std::string& device_name) = 0;
  // How far a read-back entry may be from what was loaded (systems that keep 8 bits per entry).
  virtual int readback_tolerance() const { return 0; }
};

template <class World>
struct Backend {
  std::string name;
  std::function<std::unique_ptr<World>()> make_world;
};

// The backends each suite runs against: the sim and this build's native one.
std::vector<Backend<LockWorld>> lock_backends();
std::vector<Backend<AutostartWorld>> autostart_backends();
std::vector<Backend<SecretBoxWorld>> secret_box_backends();
std::vector<Backend<DisplaysWorld>> displays_backends();

// Factories of the two halves, defined in backends_sim.cpp and backends_<native>.cpp.
Backend<LockWorld> sim_lock_backend();
Backend<LockWorld> native_lock_backend();
Backend<AutostartWorld> sim_autostart_backend();
Backend<AutostartWorld> native_autostart_backend();
Backend<SecretBoxWorld> sim_secret_box_backend();
Backend<SecretBoxWorld> native_secret_box_backend();
Backend<DisplaysWorld> sim_displays_backend();
Backend<DisplaysWorld> native_displays_backend();

// An executable path with a space and a non-ASCII letter, in this OS's form.
std::filesystem::path sample_exe();

template <class World>
void PrintTo(const Backend<World>& b, std::ostream* os) {
  *os << b.name;
}

// For INSTANTIATE_TEST_SUITE_P: names the cases after the backend.
struct BackendNamer {
  template <class Info>
  std::string operator()(const Info& info) const {
    return info.param.name;
  }
};

}  // namespace ryx::test
