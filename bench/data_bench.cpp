// Loading the game data from the dump cache, against the bare cost of parsing the same bytes.
//
// Baseline: RapidJSON parses each cache file's bytes (full precision, DOM) from memory. The cold
// load reads the seven cache files of one mode, parses them as the dump cache does on a hit, and
// joins them into VeldranData. Counters:
//   load_vs_parse  load time / time to parse all seven files' bytes, measured in pairs (goal <= 3)
//   peak_vs_bytes  peak memory growth / total bytes of the seven files (goal <= 3)
//   peak_MiB       the peak growth itself
// Peak memory is the growth of ru_maxrss in a fresh process per measurement (this program run
// again with --peak-child): allocator counting would miss RapidJSON's malloc and the pages glibc
// keeps, and a process that already ran other benchmarks would hide the load's peak under theirs.
//
// The fixture is the generator's full-size set, written to a temporary folder (or taken from
// --fixture-dir=<folder>, which is then left in place). --mode=pve measures the pve files.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "data/dump_cache.h"
#include "data/item_detail.h"
#include "data/item_index.h"
#include "data/veldran_data.h"
#include "data/views.h"
#include "fixtures/veldran_fixtures.h"
#include "platform/os.h"

namespace {

namespace fs = std::filesystem;
namespace vd = ryx::veldran_data;
using Clock = std::chrono::steady_clock;

std::string g_mode = "regular";  // --mode=pve measures the other game mode's files

struct Fixture {
  fs::path dir;
  std::vector<std::string> names;  // dump names, in load order
  std::vector<std::string> bytes;  // the cache files' contents
  std::size_t total_bytes = 0;
  long parse_peak_kib = -1;  // peak growth when parsing all seven and keeping the documents
  long load_peak_kib = -1;
};
Fixture g_fx;

fs::path dump_path(const fs::path& dir, std::string_view name) {
  return dir / (g_mode + "_" + std::string(name) + ".json");
}

bool parse_bytes(const std::string& text, rapidjson::Document& doc) {
  doc.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
  return !doc.HasParseError();
}

vd::DumpSource file_source(const fs::path& dir) {
  return [dir](std::string_view mode, std::string_view name) -> ryx::Result<vd::DumpPayload> {
    auto text = ryx::os::read_file(dir / (std::string(mode) + "_" + std::string(name) + ".json"));
    if (!text) return ryx::Result<vd::DumpPayload>::failure(text.error());
    return vd::_parse_dump_json(text.value());
  };
}

// The peak resident set of this process image. Not getrusage's ru_maxrss: Linux carries that
// across exec from the forked parent, whose peak (the generator, the fixture bytes) would mask ours.
long maxrss_kib() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  long kib = -1;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) {
      kib = std::strtol(line + 6, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kib;
}

// Child side: do the work once, print the growth of the peak resident set in KiB.
int peak_child(const std::string& what, const fs::path& dir) {
  const long before = maxrss_kib();
  if (what == "parse") {
    std::vector<std::unique_ptr<rapidjson::Document>> docs;
    for (std::string_view name : ryx::fixtures::DUMP_NAMES) {
      auto text = ryx::os::read_file(dump_path(dir, name));
      if (!text) return 1;
      docs.push_back(std::make_unique<rapidjson::Document>());
      if (!parse_bytes(text.value(), *docs.back())) return 1;
    }
    std::printf("%ld\n", maxrss_kib() - before);
    return 0;
  }
  if (what == "load") {
    vd::VeldranData data(g_mode);
    if (!data.load(file_source(dir)).ok()) return 1;
    std::printf("%ld\n", maxrss_kib() - before);
    return 0;
  }
  return 2;
}

// Parent side: run this program again as a child and read its figure; -1 when that failed.
long measure_peak(const char* self, const std::string& what) {
  int out[2];
  if (pipe(out) != 0) return -1;
  const std::string arg_what = "--peak-child=" + what;
  const std::string arg_dir = "--fixture-dir=" + g_fx.dir.string();
  const std::string arg_mode = "--mode=" + g_mode;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(self, self, arg_what.c_str(), arg_dir.c_str(), arg_mode.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[64];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) return -1;
  return std::strtol(text.c_str(), nullptr, 10);
}

// Both -1 when the child could not measure.
double peak_ratio(long kib) {
  return kib < 0 ? -1.0 : static_cast<double>(kib) * 1024.0 / static_cast<double>(g_fx.total_bytes);
}
double peak_mib(long kib) { return kib < 0 ? -1.0 : static_cast<double>(kib) / 1024.0; }

// Baseline, per dump: the bytes already in memory, as the cache has them after reading the file.
void BM_raw_parse(benchmark::State& state) {
  const std::string& text = g_fx.bytes[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    rapidjson::Document doc;
    if (!parse_bytes(text, doc)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc.IsObject());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_raw_parse_all(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& b : g_fx.bytes) {
      rapidjson::Document doc;
      if (!parse_bytes(b, doc)) state.SkipWithError("parse failed");
      benchmark::DoNotOptimize(doc.IsObject());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_fx.total_bytes));
  state.counters["peak_vs_bytes"] = peak_ratio(g_fx.parse_peak_kib);
  state.counters["peak_MiB"] = peak_mib(g_fx.parse_peak_kib);
}

// Cold load: a new instance each time, reading the seven files and joining them. Each load is
// paired with a baseline parse of the same bytes right after it, so that a busy machine slows
// both sides of the ratio alike.
void BM_load(benchmark::State& state) {
  const vd::DumpSource source = file_source(g_fx.dir);
  double load_s = 0;
  double parse_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto data = std::make_unique<vd::VeldranData>(g_mode);
    const ryx::Status st = data->load(source);
    load_s += std::chrono::duration<double>(Clock::now() - t0).count();
    if (!st.ok()) {
      state.SkipWithError(st.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(data->items.size());
    state.PauseTiming();
    state.counters["items"] = static_cast<double>(data->items.size());
    data.reset();  // tearing the model down is not part of a load
    const auto t1 = Clock::now();
    for (const auto& b : g_fx.bytes) {
      rapidjson::Document doc;
      parse_bytes(b, doc);
      benchmark::DoNotOptimize(doc.IsObject());
    }
    parse_s += std::chrono::duration<double>(Clock::now() - t1).count();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_fx.total_bytes));
  state.counters["load_vs_parse"] = parse_s > 0 ? load_s / parse_s : -1.0;
  state.counters["peak_vs_bytes"] = peak_ratio(g_fx.load_peak_kib);
  state.counters["peak_MiB"] = peak_mib(g_fx.load_peak_kib);
}

// The views on one loaded instance, as the pages ask for them after the load.
const vd::VeldranData& loaded_model() {
  static const std::unique_ptr<vd::VeldranData> model = [] {
    auto m = std::make_unique<vd::VeldranData>(g_mode);
    if (!m->load(file_source(g_fx.dir)).ok()) m.reset();
    return m;
  }();
  return *model;
}

template <class F>
void view_bench(benchmark::State& state, F view) {
  const vd::VeldranData& model = loaded_model();
  for (auto _ : state) {
    auto result = view(model);
    benchmark::DoNotOptimize(result);
  }
}

// The palette's and typeahead's item search over the full-size index, one query per iteration.
// Queries are pieces of real names (2 to 6 characters from varied places, lower-cased) plus a few
// that match nothing. Counters: median_us and p99_us per query (goals: <= 100 and <= 1000).
void BM_index_search(benchmark::State& state) {
  static const ryx::ItemIndex index(loaded_model().item_index());
  static const std::vector<std::string> queries = [] {
    std::vector<std::string> out{"zz", "qqq", "nothing at all"};
    const auto& entries = index.entries();
    for (size_t i = 0; i < entries.size() && out.size() < 200;
         i += std::max<size_t>(1, entries.size() / 197)) {
      std::string name = ryx::lower_ascii(entries[i].name);
      size_t len = 2 + i % 5;
      size_t at = name.size() > len ? (i * 7) % (name.size() - len) : 0;
      out.push_back(name.substr(at, len));
    }
    return out;
  }();
  std::vector<double> samples_us;
  size_t q = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto hits = index.search(queries[q], 8);
    samples_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    benchmark::DoNotOptimize(hits);
    q = (q + 1) % queries.size();
  }
  std::sort(samples_us.begin(), samples_us.end());
  auto at = [&](double f) {
    return samples_us[std::min(samples_us.size() - 1, size_t(f * samples_us.size()))];
  };
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["items"] = static_cast<double>(index.size());
}

void register_views() {
  benchmark::RegisterBenchmark("BM_index_search", BM_index_search)->Unit(benchmark::kMicrosecond);
  using M = const vd::VeldranData&;
  auto add = [](const char* name, auto view) {
    benchmark::RegisterBenchmark(name, [view](benchmark::State& st) {
      view_bench(st, view);
    })->Unit(benchmark::kMillisecond);
  };
  add("BM_view/item_index", [](M m) { return m.item_index(); });
  add("BM_view/quest_needs", [](M m) { return m.quest_needs(); });
  add("BM_view/tasks", [](M m) { return m.tasks_legacy(); });
  add("BM_view/hideout", [](M m) { return m.hideout_legacy(); });
  add("BM_view/ammo", [](M m) { return m.ammo_legacy(); });
  add("BM_view/maps", [](M m) { return m.maps_legacy(); });
  add("BM_view/bosses", [](M m) { return m.bosses_legacy(); });
  add("BM_view/traders_img", [](M m) { return m.traders_img(); });
  // One item card's detail, over the first hundred items.
  add("BM_view/item_detail_x100", [](M m) {
    size_t n = 0;
    for (auto it = m.items.begin(); it != m.items.end() && n < 100; ++it, ++n) {
      auto d = m.item_detail(it->name.GetString());
      benchmark::DoNotOptimize(d);
    }
    return n;
  });
}

std::string flag_value(int argc, char** argv, std::string_view flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], flag.data(), flag.size()) == 0) return argv[i] + flag.size();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string child = flag_value(argc, argv, "--peak-child=");
  const std::string given_dir = flag_value(argc, argv, "--fixture-dir=");
  if (const std::string mode = flag_value(argc, argv, "--mode="); !mode.empty()) g_mode = mode;
  if (!child.empty()) return peak_child(child, given_dir);

  // Our own flags are not Google Benchmark's; take them out before it sees the rest.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i == 0 ||
        (std::strncmp(argv[i], "--fixture-dir=", 14) != 0 && std::strncmp(argv[i], "--mode=", 7) != 0)) {
      args.push_back(argv[i]);
    }
  }
  int bench_argc = static_cast<int>(args.size());

  // Removes the generated folder on every way out.
  struct GeneratedDir {
    fs::path path;
    ~GeneratedDir() {
      std::error_code ec;
      if (!path.empty()) fs::remove_all(path, ec);
    }
  } generated;
  if (given_dir.empty()) {
    g_fx.dir = fs::temp_directory_path() / ("ryx-data-bench-" + std::to_string(getpid()));
    generated.path = g_fx.dir;
    const auto written = ryx::fixtures::write_fixtures(g_fx.dir, ryx::fixtures::full_size());
    if (!written) {
      std::fprintf(stderr, "data_bench: %s\n", written.error().c_str());
      return 1;
    }
  } else {
    g_fx.dir = given_dir;
  }
  for (std::string_view name : ryx::fixtures::DUMP_NAMES) {
    auto text = ryx::os::read_file(dump_path(g_fx.dir, name));
    if (!text) {
      std::fprintf(stderr, "data_bench: %s\n", text.error().c_str());
      return 1;
    }
    g_fx.names.emplace_back(name);
    g_fx.total_bytes += text.value().size();
    g_fx.bytes.push_back(std::move(text).value());
  }
  // Warm the allocator once: the first documents pay for fresh pages that later ones reuse, which
  // would otherwise be charged to whichever benchmark happens to run first.
  for (const auto& b : g_fx.bytes) {
    rapidjson::Document doc;
    parse_bytes(b, doc);
  }
  g_fx.parse_peak_kib = measure_peak("/proc/self/exe", "parse");
  g_fx.load_peak_kib = measure_peak("/proc/self/exe", "load");

  for (int d = 0; d < static_cast<int>(g_fx.names.size()); ++d) {
    benchmark::RegisterBenchmark(("BM_raw_parse/" + g_fx.names[static_cast<std::size_t>(d)]).c_str(),
                                 BM_raw_parse)
        ->Arg(d)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_raw_parse_all", BM_raw_parse_all)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_load", BM_load)->Unit(benchmark::kMillisecond)->MinTime(2.0);
  register_views();

  benchmark::Initialize(&bench_argc, args.data());
  if (benchmark::ReportUnrecognizedArguments(bench_argc, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
