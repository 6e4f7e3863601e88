#pragma once
// The engine's update component: the check (automatic once after start, or asked for), the
// published release info, and the installation (download, verification, hand-over, quit).
// Engine thread unless a method says otherwise.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/config_store.h"
#include "core/event_loop.h"
#include "core/published.h"
#include "core/status_line.h"
#include "core/views.h"
#include "net/http_client.h"
#include "platform/launcher.h"
#include "platform/trust_check.h"
#include "update/update_check.h"

namespace ryx::update {

inline constexpr int64_t AUTO_CHECK_DELAY_MS = 2500;
inline constexpr const char* SETUP_FILE_NAME = "RyxHelper_setup_new.exe";
inline constexpr const char* NEW_EXE_FILE_NAME = "RyxHelper_new.exe";
inline constexpr const char* BATCH_SCRIPT_NAME = "_update.bat";
inline constexpr const char* SHELL_SCRIPT_NAME = "_update.sh";
inline constexpr std::chrono::milliseconds SETUP_DOWNLOAD_TIMEOUT{120'000};
inline constexpr std::chrono::milliseconds EXE_DOWNLOAD_TIMEOUT{60'000};
inline constexpr std::chrono::milliseconds SIGNATURE_TIMEOUT{30'000};
inline constexpr size_t DOWNLOAD_MAX_BYTES = size_t{256} << 20;
inline constexpr size_t SIGNATURE_MAX_BYTES = 1024;
inline constexpr size_t FAILURE_TEXT_CHARS = 50;
// A one-file launcher's private variables that children must not inherit. This build has no
// such launcher.
inline const std::vector<std::string> LAUNCHER_PRIVATE_VARS = {};

struct UpdateServices {
  platform::TrustCheck* trust_check = nullptr;  // none: every download fails verification
  platform::Launcher* launcher = nullptr;       // none: nothing can be started
  UpdateView* view = nullptr;                   // none: no banner, no tray item
  std::filesystem::path exe_path;               // empty: the running executable
  std::optional<bool> release_build;            // empty: the build setting
  std::string releases_page_base;               // empty: the build setting
  std::string github_api_base;                  // empty: RYX_GITHUB_API or the build setting
};

// The restart script of a Windows install: CR LF lines for cmd, in UTF-8. When a path is not
// ASCII, "chcp 65001 >nul" follows "@echo off" so that cmd reads the rest as UTF-8.
std::string batch_restart_script(const std::filesystem::path& exe_dir, const std::string& exe_name,
                                 const std::vector<std::string>& env_vars);
// The POSIX shell equivalent: waits for process old_pid to end, renames the new executable over
// the old one (one folder, so the replacement is atomic), starts it and deletes itself.
std::string shell_restart_script(const std::filesystem::path& exe_dir, const std::string& exe_name,
                                 long old_pid);

class Updater {
 public:
  Updater(EventLoop& loop, config::ConfigStore& cfg, StatusLine status,
          std::function<net::HttpClient*()> http, std::string running_version,
          std::function<void()> refresh_tray, std::function<void()> quit, UpdateServices services);

  // Arms the automatic check when update_check is on and a source is configured.
  void arm_automatic_check(int64_t delay_ms = AUTO_CHECK_DELAY_MS);
  void _check_update(bool manual);
  void do_update();
  void _run_installer(const std::filesystem::path& setup);
  void _swap_and_restart(const std::filesystem::path& exedir, const std::filesystem::path& newexe);

  // `_update_info`: none, or the complete info. Any thread.
  std::shared_ptr<const std::optional<ReleaseInfo>> _update_info() const { return info_.get(); }
  std::optional<std::string> update_version() const;
  bool downloading() const { return downloading_; }

 private:
  void _found(const ReleaseInfo& info);
  void _download(const std::string& url, const std::filesystem::path& target,
                 std::chrono::milliseconds timeout, bool installer);
  std::filesystem::path _exe_path() const;

  EventLoop& loop_;
  config::ConfigStore& cfg_;
  StatusLine status_;
  std::function<net::HttpClient*()> http_;
  std::string running_;
  std::function<void()> refresh_tray_;
  std::function<void()> quit_;
  UpdateServices services_;
  Published<std::optional<ReleaseInfo>> info_;
  bool downloading_ = false;
};

}  // namespace ryx::update
