#pragma once
// In-memory, scriptable backends for tests and the harness. Each "machine-wide" store (the named
// mutexes, the autostart entries) is an object of its own that several backend objects share, the
// way two processes share the real system; a test scripts the store and reads what was done.
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/autostart.h"
#include "platform/instance_lock.h"
#include "platform/launcher.h"
#include "platform/secret_box.h"
#include "platform/trust_check.h"

namespace ryx::platform::sim {

// The named mutexes of one simulated desktop session.
class SimMutexTable {
 public:
  // Makes "another instance" hold (or let go of) a name.
  void hold_by_other(const std::string& name);
  void release_by_other(const std::string& name);
  // While set, every acquire answers kFailed, as when the system refuses to create the mutex.
  void set_fail(bool fail);
  bool held(const std::string& name) const;

 private:
  friend class SimInstanceLock;
  mutable std::mutex mutex_;
  std::multiset<std::string> holders_;
  bool fail_ = false;
};

class SimInstanceLock final : public InstanceLock {
 public:
  explicit SimInstanceLock(std::shared_ptr<SimMutexTable> table);
  ~SimInstanceLock() override;
  SimInstanceLock(const SimInstanceLock&) = delete;
  SimInstanceLock& operator=(const SimInstanceLock&) = delete;

  LockOutcome acquire(const std::string& name) override;

 private:
  std::shared_ptr<SimMutexTable> table_;
  std::vector<std::string> held_;
};

// The per-user autostart entries of one simulated user: entry name -> the command it starts.
class SimAutostartStore {
 public:
  // While set, writes and removals fail and change nothing.
  void set_fail_writes(bool fail);
  // The stored command line of an entry, or empty when there is none.
  std::string value(const std::string& entry_name) const;
  bool has(const std::string& entry_name) const;
  int write_count() const;

 private:
  friend class SimAutostart;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::string> entries_;
  bool fail_writes_ = false;
  int writes_ = 0;
};

class SimAutostart final : public Autostart {
 public:
  SimAutostart(std::string entry_name, std::filesystem::path exe,
               std::shared_ptr<SimAutostartStore> store = std::make_shared<SimAutostartStore>());

  bool enabled() override;
  // On stores the executable path in double quotes, as the Windows entry does.
  Status set(bool on) override;

  SimAutostartStore& store() { return *store_; }

 private:
  std::string entry_name_;
  std::filesystem::path exe_;
  std::shared_ptr<SimAutostartStore> store_;
};

// Reversible protection bound to an owner: boxes of the same owner open each other's blobs, like
// one user on one machine; a box of another owner, or any blob it did not make, is refused. The
// blob is tagged and hex-encoded, so the plain text never appears in it, and carries a check
// value, so a changed blob is refused.
class SimSecretBox final : public SecretBox {
 public:
  explicit SimSecretBox(std::string owner = "sim-user");

  Result<std::string> protect(std::string_view plain) override;
  Result<std::string> unprotect(std::string_view blob) override;

  void set_fail_protect(bool fail);
  void set_fail_unprotect(bool fail);

 private:
  std::string prefix() const;
  std::string owner_;
  mutable std::mutex mutex_;
  bool fail_protect_ = false;
  bool fail_unprotect_ = false;
};

struct SimMessageBox {
  std::string caption;
  std::string text;
  MessageIcon icon;
};

class SimLauncher final : public Launcher {
 public:
  Status message_box(std::string_view caption, std::string_view text, MessageIcon icon) override;

  // Every box asked for, including those that were made to fail.
  std::vector<SimMessageBox> message_boxes() const;
  void set_fail(bool fail);

  struct Started {
    std::filesystem::path program;  // the script, for start_script
    std::vector<std::string> args;
    std::filesystem::path working_dir;
    std::vector<std::string> env_remove;
    bool script = false;
  };
  Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::filesystem::path& working_dir,
                        const std::vector<std::string>& env_remove) override;
  Status start_script(const std::filesystem::path& script, const std::filesystem::path& working_dir,
                      const std::vector<std::string>& env_remove) override;
  Status open_url(std::string_view url) override;
  // Every start asked for, including refused ones; set_fail_start makes starts fail with the text.
  std::vector<Started> started() const;
  std::vector<std::string> opened_urls() const;
  void set_fail_start(std::string error);

 private:
  mutable std::mutex mutex_;
  std::vector<SimMessageBox> boxes_;
  bool fail_ = false;
  std::vector<Started> started_;
  std::vector<std::string> urls_;
  std::string start_error_;
};

// Trusts a file when its whole content is one of the trusted contents and, when signatures are
// wanted, the detached signature is "sig:" followed by that content.
class SimTrustCheck final : public TrustCheck {
 public:
  explicit SimTrustCheck(bool wants_signature = false) : wants_signature_(wants_signature) {}
  bool wants_detached_signature() const override { return wants_signature_; }
  Status verify(const std::filesystem::path& file, std::string_view detached_signature) override;

  void trust(std::string content);
  std::vector<std::filesystem::path> verified() const;

 private:
  bool wants_signature_;
  mutable std::mutex mutex_;
  std::set<std::string> trusted_;
  std::vector<std::filesystem::path> verified_;
};

}  // namespace ryx::platform::sim
