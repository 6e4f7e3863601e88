#pragma once
// The harness's HTTP surface: the bridge's operations under /api/, the pages under /ui/, and the
// /sim/ endpoints that script the simulated machine and read it back.
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/harness/http_server.h"
#include "app/harness/sim_machine.h"
#include "shell/api.h"

namespace ryx::harness {

// Engine idle: nothing due within this many milliseconds.
inline constexpr int64_t IDLE_HORIZON_MS = 50;

class Routes {
 public:
  // `quit` runs on the connection's thread once the answer to /sim/quit has been sent.
  Routes(SimMachine& machine, shell::Api& api, std::filesystem::path ui_root, std::function<void()> quit);

  // The port the harness serves on: only its own loopback addresses may call. Until it is set,
  // every request is refused.
  void serve_on(uint16_t port) { port_.store(port); }

  // Any worker thread.
  HttpResponse handle(const HttpRequest& request) const;

  shell::Json sim_state() const;
  bool engine_idle() const;

 private:
  // 403 for a Host or Origin that is not this harness, 415 for a POST that is not JSON.
  std::optional<HttpResponse> _refuse_caller(const HttpRequest& request) const;
  HttpResponse _api(const std::string& method, const std::string& name, const std::string& body) const;
  HttpResponse _sim(const std::string& method, const std::string& what, const std::string& body) const;

  SimMachine& machine_;
  shell::Api& api_;
  std::filesystem::path ui_root_;
  std::function<void()> quit_;
  std::atomic<uint16_t> port_{0};
};

}  // namespace ryx::harness
