// Writes the game-data fixture set (both game modes, cache-file names) into a folder:
//   gen_veldran_fixtures [--small] [--scale=N] [--seed=N] <folder>
// --scale=N makes N times the records that grow with the game (see fixtures::scaled).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fixtures/veldran_fixtures.h"

int main(int argc, char** argv) {
  bool small = false;
  int scale = 1;
  std::uint64_t seed = ryx::fixtures::DEFAULT_SEED;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--small") {
      small = true;
    } else if (arg.substr(0, 8) == "--scale=") {
      scale = std::atoi(argv[i] + 8);
    } else if (arg.substr(0, 7) == "--seed=") {
      seed = std::strtoull(argv[i] + 7, nullptr, 0);
    } else if (!arg.empty() && arg[0] != '-' && dir.empty()) {
      dir = arg;
    } else {
      std::fprintf(stderr, "usage: gen_veldran_fixtures [--small] [--scale=N] [--seed=N] <folder>\n");
      return 2;
    }
  }
  if (dir.empty() || scale < 1) {
    std::fprintf(stderr, "usage: gen_veldran_fixtures [--small] [--scale=N] [--seed=N] <folder>\n");
    return 2;
  }
  const auto size =
      ryx::fixtures::scaled(small ? ryx::fixtures::small_size() : ryx::fixtures::full_size(), scale);
  const auto written = ryx::fixtures::write_fixtures(dir, size, seed);
  if (!written) {
    std::fprintf(stderr, "gen_veldran_fixtures: %s\n", written.error().c_str());
    return 1;
  }
  for (const auto& p : written.value()) std::printf("%s\n", p.string().c_str());
  return 0;
}
