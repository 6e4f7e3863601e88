/*
 * Supplies the simulated half of the contract suites' backends and the lists that pair it with the
 * native half. Each backend carries a function that builds a fresh world, so objects made by one
 * world can share state while separate worlds do not. The native factories and sample_exe() are
 * resolved at link time, so a build must link exactly one native source.
 */
#include "backends.h"
#include "platform/sim/sim_display_platform.h"
#include "platform/sim/sim_platform.h"

namespace ryx::test {

using namespace platform::sim;

namespace {

class SimLockWorld final : public LockWorld {
 public:
  std::unique_ptr<platform::InstanceLock> make() override {
    return std::make_unique<SimInstanceLock>(table_);
  }

 private:
  // Passed to every lock this world makes, so they contend like programs on one machine.
  std::shared_ptr<SimMutexTable> table_ = std::make_shared<SimMutexTable>();
};

class SimAutostartWorld final : public AutostartWorld {
 public:
  std::unique_ptr<platform::Autostart> make(const std::string& entry_name) override {
    return std::make_unique<SimAutostart>(entry_name, sample_exe(), store_);
  }
  std::unique_ptr<platform::Autostart> make_unwritable(const std::string& entry_name) override {
    // The failing store is a separate one, so entries from make() keep working.
    auto broken = std::make_shared<SimAutostartStore>();
    broken->set_fail_writes(true);
    return std::make_unique<SimAutostart>(entry_name, sample_exe(), broken);
  }

 private:
  std::shared_ptr<SimAutostartStore> store_ = std::make_shared<SimAutostartStore>();
};

class SimSecretBoxWorld final : public SecretBoxWorld {
 public:
  // Boxes from make() carry the same user name, as two runs by one user would; make_foreign()
  // differs only in that name.
  std::unique_ptr<platform::SecretBox> make() override { return std::make_unique<SimSecretBox>("alice"); }
  std::unique_ptr<platform::SecretBox> make_foreign() override {
    return std::make_unique<SimSecretBox>("bob");
  }
  std::unique_ptr<platform::SecretBox> make_broken() override {
    // The same user as make(), so a failure comes from the two switches and not from a foreign
    // key.
    auto box = std::make_unique<SimSecretBox>("alice");
    box->set_fail_protect(true);
    box->set_fail_unprotect(true);
    return box;
  }
};

class SimDisplaysWorld final : public DisplaysWorld {
 public:
  SimDisplaysWorld() {
    // Two attached displays side by side, the second starting at x = 2560 where the first ends and
    // 200 lower, plus a detached one without a rectangle.
    displays_.set_outputs({
        {{"\\\\.\\DISPLAY1", "Sim Graphics Adapter", true}, platform::DisplayRect{0, 0, 2560, 1440}, false},
        {{"\\\\.\\DISPLAY2", "Sim Graphics Adapter", true},
         platform::DisplayRect{2560, 200, 1920, 1080},
         false},
        {{"\\\\.\\DISPLAY3", "Sim Graphics Adapter", false}, std::nullopt, false},
    });
  }
  platform::Displays& displays() override { return displays_; }
  std::string no_gamma() override { return {}; }
  std::optional<platform::GammaRamp> read_ramp(const std::string& device_name) override {
    // Empty until the display has accepted a ramp.
    return displays_.current_ramp(device_name);
  }

 private:
  SimDisplays displays_;
};

}  // namespace

Backend<LockWorld> sim_lock_backend() {
  return {"sim", [] { return std::make_unique<SimLockWorld>(); }};
}
Backend<AutostartWorld> sim_autostart_backend() {
  return {"sim", [] { return std::make_unique<SimAutostartWorld>(); }};
}
Backend<SecretBoxWorld> sim_secret_box_backend() {
  return {"sim", [] { return std::make_unique<SimSecretBoxWorld>(); }};
}

Backend<DisplaysWorld> sim_displays_backend() {
  return {"sim", [] { return std::make_unique<SimDisplaysWorld>(); }};
}

std::vector<Backend<LockWorld>> lock_backends() { return {sim_lock_backend(), native_lock_backend()}; }
std::vector<Backend<AutostartWorld>> autostart_backends() {
  return {sim_autostart_backend(), native_autostart_backend()};
}
std::vector<Backend<SecretBoxWorld>> secret_box_backends() {
  return {sim_secret_box_backend(), native_secret_box_backend()};
}
std::vector<Backend<DisplaysWorld>> displays_backends() {
  return {sim_displays_backend(), native_displays_backend()};
}

}  // namespace ryx::test
