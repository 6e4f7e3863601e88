// A fade frame rebuilds the whole ramp and loads it on every target display every 16 ms. The
// "frame_pct" counter is the time of one iteration as a percentage of that 16 ms frame; the goal
// for a whole apply is at most 1 %.
#include <benchmark/benchmark.h>

#include <chrono>

#include "optics/ramp.h"
#include "platform/sim/sim_display_platform.h"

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

}  // namespace

BENCHMARK_MAIN();
