/*
 * Finds, downloads and installs a newer release. A check reads the update source from the
 * settings, loads the release info in a background task and publishes it, which do_update needs
 * before it does anything. In a release build do_update downloads the setup or the bare executable
 * next to the running one, has it verified, and then starts either the setup or a script that
 * swaps the executables once this process has ended. The program is asked to quit only after that
 * start succeeded; a failure before it leaves the program running.
 */
#include "update/updater.h"

#include <stdexcept>
#include <system_error>

#include "core/background.h"
#include "core/engine_thread.h"
#include "core/settings.h"
#include "core/text.h"
#include "net/service_urls.h"
#include "platform/os.h"
#include "ryx/build_config.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace ryx::update {

namespace {

bool _is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// cmd expands %NAME% inside a batch file, even between quotes; a doubled % is a literal one.
std::string _batch_literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

// Between single quotes the shell expands nothing, so only the quote itself needs work: it closes
// the text, adds an escaped quote and opens the text again. The text it's becomes 'it'\''s'.
std::string _sh_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string _failure(const char* prefix, const std::string& error) {
  return std::string(prefix) + first_chars(error, FAILURE_TEXT_CHARS);
}

}  // namespace

std::string batch_restart_script(const fs::path& exe_dir, const std::string& exe_name,
                                 const std::vector<std::string>& env_vars) {
  std::string dir = os::path_to_utf8(exe_dir);
  std::vector<std::string> lines;
  lines.push_back("@echo off");
  if (!_is_ascii(dir) || !_is_ascii(exe_name)) lines.push_back("chcp 65001 >nul");
  lines.push_back("cd /d \"" + _batch_literal(dir) + "\"");
  for (const auto& var : env_vars) lines.push_back("set \"" + var + "=\"");
  lines.push_back(":retry");
  // Windows does not let a running executable be overwritten, so the move fails until this process
  // has ended. The two pings make a pause of about one second between attempts, and the loop has
  // no limit.
  lines.push_back(std::string("move /y \"") + NEW_EXE_FILE_NAME + "\" \"" + _batch_literal(exe_name) +
                  "\" >nul 2>&1");
  lines.push_back("if errorlevel 1 ( ping -n 2 127.0.0.1 >nul & goto retry )");
  // start takes its first quoted argument as the window title; without the empty one, the
  // program's name would be read as the title.
  lines.push_back("start \"\" \"" + _batch_literal(exe_name) + "\"");
  // Must stay last: cmd reads a batch file while running it, so lines after this one could no
  // longer be read.
  lines.push_back("del \"%~f0\"");
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

std::string shell_restart_script(const fs::path& exe_dir, const std::string& exe_name, long old_pid) {
  std::string out = "#!/bin/sh\n";
  // Without the exit, a failed cd would let the relative names below act on some other folder.
  out += "cd " + _sh_quote(os::path_to_utf8(exe_dir)) + " || exit 1\n";
  // Signal 0 delivers nothing and only tests whether the process exists.
  out += "while kill -0 " + std::to_string(old_pid) + " 2>/dev/null; do sleep 1; done\n";
  out += "until mv -f " + _sh_quote(NEW_EXE_FILE_NAME) + " " + _sh_quote(exe_name) + "; do sleep 1; done\n";
  out += "./" + _sh_quote(exe_name) + " </dev/null >/dev/null 2>&1 &\n";
  out += "rm -f -- \"$0\"\n";
  return out;
}

Updater::Updater(EventLoop& loop, config::ConfigStore& cfg, StatusLine status,
                 std::function<net::HttpClient*()> http, std::string running_version,
                 std::function<void()> refresh_tray, std::function<void()> quit, UpdateServices services)
    : loop_(loop),
      cfg_(cfg),
      status_(std::move(status)),
      http_(std::move(http)),
      running_(std::move(running_version)),
      refresh_tray_(std::move(refresh_tray)),
      quit_(std::move(quit)),
      services_(std::move(services)) {}

std::optional<std::string> Updater::update_version() const {
  auto info = info_.get();
  if (!*info) return std::nullopt;
  return (*info)->version;
}

void Updater::arm_automatic_check(int64_t delay_ms) {
  config::SettingsView settings(cfg_);
  if (!settings.update_check()) return;
  if (trim_ascii(settings.update_repo()).empty() && trim_ascii(settings.update_manifest_url()).empty()) {
    return;
  }
  // _check_update reads the settings again when the delay is over. The callback holds this, so the
  // updater must still exist then.
  loop_.post_after(delay_ms, [this] { _check_update(false); });
}

void Updater::_check_update(bool manual) {
  RYX_ASSERT_ENGINE_THREAD(loop_);
  config::SettingsView settings(cfg_);
  std::string manifest(trim_ascii(settings.update_manifest_url()));
  std::string repo(trim_ascii(settings.update_repo()));
  if (manifest.empty() && repo.empty()) {
    if (manual) status_.set_now("// set an update source in Settings first");
    return;
  }
  if (manual) status_.set_now("// checking for updates...");
  // A missing client is not reported here: the loader throws for it, so it takes the same path as
  // other failures and stays quiet in an automatic check.
  net::HttpClient* http = http_ ? http_() : nullptr;
  std::string api = services_.github_api_base.empty() ? net::github_api_base() : services_.github_api_base;
  // Captures values and the client pointer, not this. The manifest wins when both sources are set.
  std::function<std::optional<ReleaseInfo>()> loader = [http, manifest, repo, api, running = running_] {
    if (http == nullptr) throw std::runtime_error("no HTTP client");
    if (!manifest.empty()) return check_update_manifest(*http, manifest, running);
    return check_update(*http, api, repo, running);
  };
  ryx::_bg<std::optional<ReleaseInfo>>(
      loop_, std::move(loader),
      [this, manual](std::optional<std::optional<ReleaseInfo>> result, std::optional<std::string> error) {
        if (error) {
          if (manual) status_.set_now(_failure("// update check failed: ", *error));
          return;
        }
        // The outer optional says that the loader returned a result, the inner one whether that
        // result is a newer release.
        if (result && *result) {
          _found(**result);
        } else if (manual) {
          status_.set_now("// up to date (v" + running_ + ")");
        }
      });
}

void Updater::_found(const ReleaseInfo& info) {
  // Published before the view is told, so a do_update set off by the banner finds the info.
  info_.set(std::optional<ReleaseInfo>(info));
  status_.set_now("// update v" + info.version + " available");
  if (services_.view) {
    // Exceptions from the view are dropped: the release is already published and the tray must
    // still be refreshed.
    try {
      services_.view->show_update_banner(info.version);
      services_.view->set_tray_update_item(info.version);
    } catch (...) {
    }
  }
  if (refresh_tray_) refresh_tray_();
}

fs::path Updater::_exe_path() const {
  return services_.exe_path.empty() ? os::executable_path() : services_.exe_path;
}

void Updater::do_update() {
  auto info_ptr = info_.get();
  if (!*info_ptr) return;
  const ReleaseInfo info = **info_ptr;
  bool release = services_.release_build.value_or(build::kReleaseBuild);
  if (!release) {
    std::string base =
        services_.releases_page_base.empty() ? build::kReleasesPage : services_.releases_page_base;
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string repo(trim_ascii(config::SettingsView(cfg_).update_repo()));
    std::string page = repo.empty() ? base : base + "/" + repo + "/releases/latest";
    // Best effort: without a browser there is nothing else this build can offer.
    if (services_.launcher) (void)services_.launcher->open_url(page);
    status_.set_now("// dev mode: opened releases page");
    return;
  }
  // Both downloads would write the same file; the one under way finishes first.
  if (downloading_) {
    status_.set_now("// update download already in progress");
    return;
  }
  status_.set_now("// downloading v" + info.version + "...");
  // The download lands in the running executable's folder, which lets the restart scripts use bare
  // file names and makes their move a rename inside one folder.
  const fs::path dir = _exe_path().parent_path();
  if (!info.installer_url.empty()) {
    _download(info.installer_url, dir / SETUP_FILE_NAME, SETUP_DOWNLOAD_TIMEOUT, true);
  } else {
    _download(info.url, dir / NEW_EXE_FILE_NAME, EXE_DOWNLOAD_TIMEOUT, false);
  }
}

void Updater::_download(const std::string& url, const fs::path& target, std::chrono::milliseconds timeout,
                        bool installer) {
  net::HttpClient* http = http_ ? http_() : nullptr;
  platform::TrustCheck* trust = services_.trust_check;
  std::function<std::string()> loader = [http, trust, url, target, timeout]() -> std::string {
    // These three checks come before any request, so without an HTTPS URL, a client or a signature
    // check nothing is downloaded.
    if (lower_ascii(std::string_view(url).substr(0, 8)) != "https://")
      throw std::runtime_error(net::kErrNotHttps);
    if (http == nullptr) throw std::runtime_error("no HTTP client");
    if (trust == nullptr) throw std::runtime_error("no signature check");
    net::HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", "RyxHelper"}};
    request.total_timeout = timeout;
    request.max_body_bytes = DOWNLOAD_MAX_BYTES;
    request.https_only = true;
    auto response = http->fetch(request);
    if (!response) throw std::runtime_error(response.error());
    std::string signature;
    // Fetched before the file is written, so a failure here leaves no new file behind. The copied
    // request keeps the headers and https_only; the URL, the time limit and the size cap differ.
    if (trust->wants_detached_signature()) {
      net::HttpRequest sig = request;
      sig.url = url + ".sig";
      sig.total_timeout = SIGNATURE_TIMEOUT;
      sig.max_body_bytes = SIGNATURE_MAX_BYTES;
      auto sig_response = http->fetch(sig);
      if (!sig_response) throw std::runtime_error("signature: " + sig_response.error());
      signature = std::move(sig_response.value().body);
    }
    if (auto written = os::replace_file_atomically(target, response->body); !written) {
      throw std::runtime_error(written.error());
    }
    // verify is given a path, so the file is written first and deleted again when it is rejected.
    // The removal's own error is ignored so that the verdict's text is the one reported.
    if (auto verdict = trust->verify(target, signature); !verdict) {
      std::error_code ec;
      fs::remove(target, ec);
      throw std::runtime_error(verdict.error());
    }
#ifndef _WIN32
    // A rename keeps the mode bits, so the execute bit set here still holds when the shell script
    // starts the program under its final name. A failure to set it is ignored.
    std::error_code ec;
    fs::permissions(target, fs::perms::owner_exec, fs::perm_options::add, ec);
#endif
    return os::path_to_utf8(target);
  };
  // Set before the task starts and cleared first in the callback, on success and failure alike, so
  // that a later do_update can try again.
  downloading_ = true;
  ryx::_bg<std::string>(loop_, std::move(loader),
                        [this, installer](std::optional<std::string> path, std::optional<std::string> error) {
                          downloading_ = false;
                          if (error) {
                            status_.set_now(_failure("// download failed: ", *error));
                            return;
                          }
                          fs::path file = os::path_from_utf8(*path);
                          if (installer) {
                            _run_installer(file);
                          } else {
                            _swap_and_restart(file.parent_path(), file);
                          }
                        });
}

void Updater::_run_installer(const fs::path& setup) {
  status_.set_now("// installing update...");
  // A missing launcher becomes a failed Status, so it shares the error path of a start that
  // failed.
  Status started = services_.launcher
                       ? services_.launcher->start_detached(
                             setup, {"/VERYSILENT", "/NORESTART", "/SUPPRESSMSGBOXES", "/relaunch=1"},
                             setup.parent_path(), LAUNCHER_PRIVATE_VARS)
                       : Status::failure("no way to start programs");
  if (!started) {
    status_.set_now(_failure("// update launch failed: ", started.error()));
    return;
  }
  if (quit_) quit_();
}

void Updater::_swap_and_restart(const fs::path& exedir, const fs::path& newexe) {
  (void)newexe;  // the script names it by its fixed file name, relative to exedir
  // The file name alone is enough, because both scripts change to exedir first.
  const std::string exe_name = os::path_to_utf8(_exe_path().filename());
#ifdef _WIN32
  const fs::path script = exedir / BATCH_SCRIPT_NAME;
  const std::string text = batch_restart_script(exedir, exe_name, LAUNCHER_PRIVATE_VARS);
#else
  const fs::path script = exedir / SHELL_SCRIPT_NAME;
  // The shell script waits for this very process by its id; the batch script takes no id and
  // retries its move instead.
  const std::string text = shell_restart_script(exedir, exe_name, static_cast<long>(::getpid()));
#endif
  if (auto written = os::replace_file_atomically(script, text); !written) {
    status_.set_now(_failure("// update launch failed: ", written.error()));
    return;
  }
  status_.set_now("// installing update...");
  Status started = services_.launcher
                       ? services_.launcher->start_script(script, exedir, LAUNCHER_PRIVATE_VARS)
                       : Status::failure("no way to start programs");
  if (!started) {
    status_.set_now(_failure("// update launch failed: ", started.error()));
    return;
  }
  // The script's wait ends only when this process does, so quitting is what lets the swap go on.
  if (quit_) quit_();
}

}  // namespace ryx::update
