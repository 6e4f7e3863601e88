// Stand-ins for the outside services on 127.0.0.1, for demos: the game-data dump service, serving
// the deterministic fixtures at <base>/<mode>/<dump> as the real one does ({"data": payload}).
//   ryx-demo-services [--port N] [--small] [--fixtures DIR]
// --fixtures serves a folder written by gen_veldran_fixtures (<mode>_<dump>.json) instead of
// rendering the set in memory. Prints one line "demo services listening on http://127.0.0.1:PORT".
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/harness/http_server.h"
#include "fixtures/veldran_fixtures.h"

namespace {

using ryx::harness::HttpRequest;
using ryx::harness::HttpResponse;

const char* const USAGE = "usage: ryx-demo-services [--port N] [--small] [--fixtures DIR]\n";

std::string wrap(const std::string& payload) { return "{\"data\":" + payload + "}"; }

// Request path "/<mode>/<dump>" -> response body.
using Dumps = std::map<std::string, std::string>;

bool load_folder(const std::string& dir, Dumps& out) {
  for (auto mode : ryx::fixtures::GAME_MODES) {
    for (auto name : ryx::fixtures::DUMP_NAMES) {
      const std::string file = dir + "/" + std::string(mode) + "_" + std::string(name) + ".json";
      std::ifstream in(file, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "ryx-demo-services: cannot read %s\n", file.c_str());
        return false;
      }
      std::ostringstream bytes;
      bytes << in.rdbuf();
      out["/" + std::string(mode) + "/" + std::string(name)] = wrap(bytes.str());
    }
  }
  return true;
}

void render(bool small, Dumps& out) {
  const auto size = small ? ryx::fixtures::small_size() : ryx::fixtures::full_size();
  for (auto mode : ryx::fixtures::GAME_MODES) {
    auto files = ryx::fixtures::render_mode(mode, size);
    for (size_t i = 0; i < files.size() && i < ryx::fixtures::DUMP_NAMES.size(); ++i)
      out["/" + std::string(mode) + "/" + std::string(ryx::fixtures::DUMP_NAMES[i])] = wrap(files[i].bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  long port = 0;
  bool small = false;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) {
        std::fputs(USAGE, stderr);
        return 2;
      }
    } else if (arg == "--small") {
      small = true;
    } else if (arg == "--fixtures" && i + 1 < argc) {
      folder = argv[++i];
    } else {
      std::fputs(USAGE, arg == "--help" ? stdout : stderr);
      return arg == "--help" ? 0 : 2;
    }
  }
  Dumps dumps;
  if (!folder.empty()) {
    if (!load_folder(folder, dumps)) return 1;
  } else {
    render(small, dumps);
  }

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  ryx::harness::HttpServer server([&dumps](const HttpRequest& r) -> HttpResponse {
    if (r.method != "GET") return ryx::harness::error_response(405, "method not allowed");
    const std::string path = r.target.substr(0, r.target.find('?'));
    auto it = dumps.find(path);
    if (it == dumps.end()) return ryx::harness::error_response(404, "not found");
    return ryx::harness::json_response(200, it->second);
  });
  std::string error;
  auto bound = server.start(static_cast<uint16_t>(port), &error);
  if (!bound) {
    std::fprintf(stderr, "ryx-demo-services: cannot listen on 127.0.0.1:%ld: %s\n", port, error.c_str());
    return 1;
  }
  std::printf("demo services listening on http://127.0.0.1:%u\n", static_cast<unsigned>(*bound));
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop_signals, &sig);
  server.stop();
  return 0;
}
