/*
 * Builds the worlds that run the contract suites against the X11 build's real backends while
 * keeping their files in temporary folders. The lock and autostart factories are steered there
 * through environment variables that stay set as long as the world lives, and the secret box takes
 * its folder directly. Displays come from a private Xvfb server.
 */
#include <fstream>

#include "backends.h"
#include "platform/native.h"
#include "platform/x11/x11_backends.h"
#include "test_support.h"
#include "xvfb_server.h"

namespace fs = std::filesystem;

namespace ryx::test {

using namespace platform::x11;

namespace {

// The real factory, with the runtime folder pointed at a scratch one.
class X11LockWorld final : public LockWorld {
 public:
  // The factory takes no path, so the environment variable is the only way to redirect it.
  std::unique_ptr<platform::InstanceLock> make() override { return platform::make_native_instance_lock(); }

 private:
  TempDir runtime_;
  // Reads the path of runtime_, so it must be declared after it.
  ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
};

class X11AutostartWorld final : public AutostartWorld {
 public:
  std::unique_ptr<platform::Autostart> make(const std::string& entry_name) override {
    return platform::make_native_autostart(entry_name, sample_exe());
  }
  std::unique_ptr<platform::Autostart> make_unwritable(const std::string& entry_name) override {
    // A file where the folder should be: nothing can be created beneath it.
    std::ofstream(config_ / "blocked") << "x";
    // Built directly because the factory offers no way to choose the folder. A path beneath a
    // regular file fails even for root, which permission bits would not stop.
    return std::make_unique<X11Autostart>(entry_name, sample_exe(), config_ / "blocked" / "autostart");
  }

 private:
  TempDir config_;
  ScopedEnv env_{"XDG_CONFIG_HOME", config_.path().string()};
};

class X11SecretBoxWorld final : public SecretBoxWorld {
 public:
  std::unique_ptr<platform::SecretBox> make() override {
    // Each call names the same folder, so a later box can find the key of an earlier one.
    return platform::make_native_secret_box(dir_ / "mine");
  }
  std::unique_ptr<platform::SecretBox> make_foreign() override {
    auto other = platform::make_native_secret_box(dir_ / "theirs");
    // The other user's box needs a key of its own before it can open anything.
    (void)other->protect("x");
    return other;
  }
  std::unique_ptr<platform::SecretBox> make_broken() override {
    std::ofstream(dir_ / "blocked") << "x";
    return platform::make_native_secret_box(dir_ / "blocked" / "keys");
  }

 private:
  TempDir dir_;
};

// The outputs of a private Xvfb, read back through a connection of the test's own.
class X11DisplaysWorld final : public DisplaysWorld {
 public:
  // why_not_ has to be declared before server_, because its address is handed out while server_ is
  // being initialised.
  X11DisplaysWorld() : server_(shared_xvfb(&why_not_)) {
    if (server_ != nullptr) {
      displays_.emplace(server_->display());
      reader_.emplace(server_->display());
    }
  }
  std::string unavailable() const override { return why_not_; }
  // Needs a running server: without one the optional is empty and must not be dereferenced.
  platform::Displays& displays() override { return *displays_; }
  std::string no_gamma() override { return {}; }
  std::optional<platform::GammaRamp> read_ramp(const std::string& device_name) override {
    return reader_->crtc_ramp(reader_->crtc_of(device_name));
  }

 private:
  std::string why_not_;
  XvfbServer* server_;
  std::optional<X11Displays> displays_;
  // A second connection, so ramps are read from the server and not from the state of the backend
  // under test.
  std::optional<XConnection> reader_;
};

}  // namespace

// The two escaped bytes are the UTF-8 form of one non-ASCII letter.
fs::path sample_exe() { return fs::path("/opt/Ryx Helper/Zo\xc3\xab/ryx-helper"); }

Backend<LockWorld> native_lock_backend() {
  return {"x11", [] { return std::make_unique<X11LockWorld>(); }};
}
Backend<AutostartWorld> native_autostart_backend() {
  return {"x11", [] { return std::make_unique<X11AutostartWorld>(); }};
}
Backend<SecretBoxWorld> native_secret_box_backend() {
  return {"x11", [] { return std::make_unique<X11SecretBoxWorld>(); }};
}
Backend<DisplaysWorld> native_displays_backend() {
  return {"x11", [] { return std::make_unique<X11DisplaysWorld>(); }};
}

}  // namespace ryx::test
