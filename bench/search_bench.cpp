// The type-ahead item search as a user types, over the fixture generator's full-size index (4,500
// items) and over copies of it twice and four times that size.
//
// Queries: every prefix of a few real item names and of a few short names, one character more at
// each keystroke, plus a few that match nothing. One query per iteration, in turn. Counters:
//   median_us, p99_us  per query (goals at 4x: <= 50 and <= 1000)
//   worst_us           the slowest query seen
//   items              the index's size
// BM_build reports the index's construction from its entries (made once per load and per patch of
// short names).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/text.h"
#include "data/dump_cache.h"
#include "data/item_detail.h"
#include "data/item_index.h"
#include "data/veldran_data.h"
#include "fixtures/veldran_fixtures.h"

namespace {

namespace vd = ryx::veldran_data;
using Clock = std::chrono::steady_clock;

// The typeahead's limit (market::kQueryLimit); the palette and quick search ask for fewer.
constexpr size_t kLimit = 14;

const std::vector<vd::ItemIndexEntry>& base_entries() {
  static const std::vector<vd::ItemIndexEntry> entries = [] {
    std::map<std::string, std::string, std::less<>> files;
    for (auto& f : ryx::fixtures::render_mode("regular", ryx::fixtures::full_size()))
      files.emplace(std::move(f.file_name), std::move(f.bytes));
    vd::VeldranData model("regular");
    const ryx::Status st = model.load([&](std::string_view mode, std::string_view name) {
      const auto it = files.find(std::string(mode) + "_" + std::string(name) + ".json");
      if (it == files.end()) return ryx::Result<vd::DumpPayload>::failure("no such dump");
      return vd::_parse_dump_json(it->second);
    });
    if (!st.ok()) {
      std::fprintf(stderr, "search_bench: %s\n", st.error().c_str());
      return std::vector<vd::ItemIndexEntry>{};
    }
    return model.item_index();
  }();
  return entries;
}

// The base entries, then copies with their own ids and a generation mark on names and short names,
// so that a larger index holds more of the same kinds of text rather than duplicates.
std::vector<vd::ItemIndexEntry> scaled_entries(size_t times) {
  const auto& base = base_entries();
  std::vector<vd::ItemIndexEntry> out = base;
  for (size_t copy = 1; copy < times; ++copy) {
    const std::string mark = "Gen" + std::to_string(copy + 1);
    for (const auto& e : base) {
      vd::ItemIndexEntry c = e;
      c.id += "-" + std::to_string(copy);
      c.name += " " + mark;
      c.short_name += " " + mark;
      out.push_back(std::move(c));
    }
  }
  return out;
}

const ryx::ItemIndex& index_of(size_t times) {
  static std::map<size_t, ryx::ItemIndex> built;
  auto it = built.find(times);
  if (it == built.end()) it = built.emplace(times, ryx::ItemIndex(scaled_entries(times))).first;
  return it->second;
}

const std::vector<std::string>& queries() {
  static const std::vector<std::string> out = [] {
    std::vector<std::string> q{"zz", "qqq", "nothing at all"};
    const auto& base = base_entries();
    auto typed = [&](const std::string& text) {
      const std::string lower = ryx::lower_ascii(text);
      for (size_t n = 1; n <= lower.size(); ++n) q.push_back(lower.substr(0, n));
    };
    // Spread over the index: names of every kind (ammunition, branded and plain gear, model codes).
    for (size_t i = 0; i < 12 && !base.empty(); ++i) typed(base[(i * 389 + 7) % base.size()].name);
    for (size_t i = 0; i < 6 && !base.empty(); ++i) typed(base[(i * 743 + 101) % base.size()].short_name);
    return q;
  }();
  return out;
}

void BM_search(benchmark::State& state) {
  const ryx::ItemIndex& index = index_of(static_cast<size_t>(state.range(0)));
  const auto& qs = queries();
  std::vector<double> samples_us;
  samples_us.reserve(1 << 16);
  size_t q = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto hits = index.search(qs[q], kLimit);
    samples_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    benchmark::DoNotOptimize(hits);
    q = (q + 1) % qs.size();
  }
  std::sort(samples_us.begin(), samples_us.end());
  auto at = [&](double f) {
    return samples_us[std::min(samples_us.size() - 1,
                               static_cast<size_t>(f * static_cast<double>(samples_us.size())))];
  };
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["worst_us"] = samples_us.back();
  state.counters["items"] = static_cast<double>(index.size());
  state.counters["queries"] = static_cast<double>(qs.size());
}
BENCHMARK(BM_search)->Arg(1)->Arg(2)->Arg(4)->ArgName("x")->Unit(benchmark::kMicrosecond);

// index_KiB: the heap the index holds beyond its entries (glibc's count of bytes in use).
void BM_build(benchmark::State& state) {
  const auto entries = scaled_entries(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    ryx::ItemIndex index(entries);
    benchmark::DoNotOptimize(index.size());
  }
  state.counters["items"] = static_cast<double>(entries.size());
  auto copy = entries;
  const size_t before = mallinfo2().uordblks;
  const ryx::ItemIndex index(std::move(copy));
  state.counters["index_KiB"] =
      (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before)) / 1024.0;
}
BENCHMARK(BM_build)->Arg(1)->Arg(4)->ArgName("x")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
