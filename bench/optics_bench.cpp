// A fade frame rebuilds the whole ramp and loads it on every target display every 16 ms. The
// "frame_pct" counter is the time of one iteration as a percentage of that 16 ms frame; the goal
// for a whole apply is at most 1 %.
//
// BM_apply_gamma_x11 does the same apply on a real X screen through the RandR backend: on the
// display given with --x11-display=:N, else on an Xvfb of its own started on a free display
// number. Without either it is left out, with the reason on standard error.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "optics/ramp.h"
#include "platform/sim/sim_display_platform.h"

#if defined(RYX_BENCH_X11)
#include "platform/x11/x11_backends.h"
#include "xvfb_server.h"
#endif

namespace {

constexpr double kFrameSeconds = 0.016;

using Clock = std::chrono::steady_clock;

void report_frame_pct(benchmark::State& state, Clock::time_point started) {
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const double per_iteration =
      state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0.0;
  state.counters["frame_pct"] = per_iteration / kFrameSeconds * 100.0;
}

void BM_build_ramp(benchmark::State& state) {
  double gamma = 1.55;
  const auto started = Clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(gamma);
    benchmark::DoNotOptimize(ryx::_build_ramp(gamma, 0.08, 0.95, 10.0));
  }
  report_frame_pct(state, started);
}
BENCHMARK(BM_build_ramp);

// Build once, enumerate the outputs and load the ramp into each: one frame's gamma work.
void BM_apply_gamma(benchmark::State& state) {
  ryx::platform::sim::SimDisplays displays;
  displays.set_simple(static_cast<int>(state.range(0)));
  int64_t n = 0;
  const auto started = Clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ryx::apply_gamma(displays, 1.55, 0.08, 0.95, 10.0));
    // The sim records every load; keep that log short so memory growth does not skew the figure.
    if (++n % 1024 == 0) displays.clear_calls();
  }
  report_frame_pct(state, started);
}
BENCHMARK(BM_apply_gamma)->Arg(1)->Arg(3)->ArgName("outputs");

#if defined(RYX_BENCH_X11)
// The same frame on the X server: the backend enumerates the outputs, reads each one's CRTC and
// ramp size and loads the ramp, all in round trips to the server.
void BM_apply_gamma_x11(benchmark::State& state, const std::string& display) {
  ryx::platform::x11::X11Displays displays(display);
  if (!ryx::apply_gamma(displays, 1.55, 0.08, 0.95, 10.0)) {
    state.SkipWithError(("no output of " + display + " takes a ramp").c_str());
    return;
  }
  const auto started = Clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(ryx::apply_gamma(displays, 1.55, 0.08, 0.95, 10.0));
  report_frame_pct(state, started);
  state.counters["outputs"] = static_cast<double>(displays.enumerate().size());
}

// A final apply as the engine makes it: loaded, then read back at the CRTC's size (HDR is not
// asked on X11). Compared with BM_apply_gamma_x11 in the same run, the difference is what the
// read-back costs.
void BM_final_apply_x11(benchmark::State& state, const std::string& display) {
  ryx::platform::x11::X11Displays displays(display);
  const auto ramp = ryx::_build_ramp(1.55, 0.08, 0.95, 10.0);
  const ryx::RampLoad how{true, true};
  if (!ryx::_any_shown(ryx::_load_ramp(displays, ramp, ryx::config::ALL_MONITORS, how))) {
    state.SkipWithError(("no output of " + display + " holds a ramp").c_str());
    return;
  }
  const auto started = Clock::now();
  for (auto _ : state)
    benchmark::DoNotOptimize(ryx::_load_ramp(displays, ramp, ryx::config::ALL_MONITORS, how));
  report_frame_pct(state, started);
}

// One check of the gamma guard on one display: a read-back and nothing else when the ramp holds.
// The guard makes one every 2 s; "frame_pct" still counts against a 16 ms frame.
void BM_guard_check_x11(benchmark::State& state, const std::string& display) {
  ryx::platform::x11::X11Displays displays(display);
  const auto ramp = ryx::_build_ramp(1.55, 0.08, 0.95, 10.0);
  const auto devices = displays.enumerate();
  if (devices.empty() || !displays.set_gamma_ramp(devices[0].device_name, ramp)) {
    state.SkipWithError(("no output of " + display + " takes a ramp").c_str());
    return;
  }
  const std::string device = devices[0].device_name;
  const auto started = Clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(displays.holds_gamma_ramp(device, ramp));
  report_frame_pct(state, started);
}

// The X screen to measure on: the one given, else an Xvfb of our own (kept until the program
// ends); empty with the reason when there is none.
std::string x11_display(const std::string& given, std::unique_ptr<ryx::test::XvfbServer>& own,
                        std::string* why_not) {
  if (!given.empty()) return given;
  own = ryx::test::XvfbServer::start(why_not);
  return own ? own->display() : std::string();
}
#endif

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kDisplayFlag = "--x11-display=";
  std::string given_display;
  // Our flag is not Google Benchmark's; take it out before it sees the rest.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strncmp(argv[i], kDisplayFlag, std::strlen(kDisplayFlag)) == 0) {
      given_display = argv[i] + std::strlen(kDisplayFlag);
    } else {
      args.push_back(argv[i]);
    }
  }
  int bench_argc = static_cast<int>(args.size());
  benchmark::Initialize(&bench_argc, args.data());
  if (benchmark::ReportUnrecognizedArguments(bench_argc, args.data())) return 1;

#if defined(RYX_BENCH_X11)
  std::unique_ptr<ryx::test::XvfbServer> own_server;
  std::string why_not;
  const std::string display = x11_display(given_display, own_server, &why_not);
  if (display.empty()) {
    std::fprintf(stderr, "optics_bench: BM_apply_gamma_x11 skipped: %s\n", why_not.c_str());
  } else {
    benchmark::RegisterBenchmark("BM_apply_gamma_x11", BM_apply_gamma_x11, display);
    benchmark::RegisterBenchmark("BM_final_apply_x11", BM_final_apply_x11, display);
    benchmark::RegisterBenchmark("BM_guard_check_x11", BM_guard_check_x11, display);
  }
#else
  if (!given_display.empty()) std::fprintf(stderr, "optics_bench: this build has no X11 backend\n");
#endif
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
