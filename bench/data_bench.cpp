// The cold load of the game data from the dump cache, against its peers on the same files in the
// same run.
//
// The load is the program's own path: VeldranData over _fetch_dump, whose cache files (the
// fixture set) are fresh, so each dump is read from its file and parsed as the model reads it.
// Peers, each over the same seven files of one mode:
//   raw parse   RapidJSON parses each file's bytes (full precision, DOM) from memory
//   simdjson    simdjson On-Demand reads each file and touches what the model keeps: every value
//               of the six small dumps, and of each item its id and the members the model reads
//               (when the bench was built with simdjson)
//   python      load_reference.py: json.load of each file and dicts by item id, timed inside the
//               interpreter (its start is not counted)
// BM_load's counters:
//   load_ms           median cold load
//   load_vs_parse     load / raw parse of the seven files' bytes, median of pairs
//   load_vs_simdjson  load / simdjson, median of pairs (goal <= 3)
//   peak_vs_bytes     peak memory growth / total bytes of the seven files (goal <= 1.5)
//   peak_MiB, retained_MiB  the peak growth, and the heap the loaded model keeps
// BM_load_vs_python pairs one Python load with one of ours, five times: python_vs_load is the
// median of the pairs' ratios (goal >= 10), python_peak_MiB the interpreter's peak growth.
// Peak memory is the growth of the peak resident set in a fresh process per measurement (this
// program run again with --peak-child): allocator counting would miss the pages glibc keeps, and
// a process that already ran other benchmarks would hide the load's peak under theirs.
// BM_load_growth/N loads N times the data (fixtures::scaled); ns_per_byte against /1 (vs_1x) says
// whether the cost is linear, and load_vs_simdjson whether a peer on the same bytes grows alike.
//
// The fixture is the generator's full-size set, written to a temporary folder (or taken from
// --fixture-dir=<folder>, which is then left in place). --mode=pve measures the pve files;
// --no-growth leaves out the 2x and 4x sets.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifdef RYX_HAVE_SIMDJSON
#include <simdjson.h>
#endif

#include "core/text.h"
#include "data/dump_cache.h"
#include "data/item_detail.h"
#include "data/item_index.h"
#include "data/model_fields.h"
#include "data/veldran_data.h"
#include "data/views.h"
#include "fixtures/veldran_fixtures.h"
#include "net/fake_http_client.h"
#include "platform/os.h"

namespace {

namespace fs = std::filesystem;
namespace vd = ryx::veldran_data;
using Clock = std::chrono::steady_clock;

std::string g_mode = "regular";  // --mode=pve measures the other game mode's files
std::string g_self;              // this program, for the peak children and the reference script

struct Fixture {
  fs::path dir;
  std::vector<std::string> names;  // dump names, in load order
  std::vector<std::string> bytes;  // the cache files' contents
  std::size_t total_bytes = 0;
  long parse_peak_kib = -1;  // peak growth when parsing all seven and keeping the documents
  long load_peak_kib = -1;
  long load_retained_kib = -1;
  long simdjson_peak_kib = -1;
};
Fixture g_fx;
std::map<int, fs::path> g_growth_dirs;       // factor -> fixture folder
std::map<int, double> g_growth_ns_per_byte;  // factor -> measured cost

fs::path dump_path(const fs::path& dir, std::string_view name) {
  return dir / (g_mode + "_" + std::string(name) + ".json");
}

bool parse_bytes(const std::string& text, rapidjson::Document& doc) {
  doc.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
  return !doc.HasParseError();
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Points the dump cache at `dir`: APPDATA becomes a fresh folder whose RyxHelper/vdev is a link to
// it. Returns that folder, for removal.
fs::path use_as_dump_cache(const fs::path& dir) {
  const fs::path home = fs::temp_directory_path() / ("ryx-data-bench-home-" + std::to_string(getpid()));
  std::error_code ec;
  fs::create_directories(home / "RyxHelper", ec);
  fs::create_directory_symlink(fs::absolute(dir), home / "RyxHelper" / "vdev", ec);
  setenv("APPDATA", home.c_str(), 1);
  return home;
}

// The program's dump source. No service is reachable: an older --fixture-dir is served as the
// stale copy after a refused request, through the same read.
vd::DumpSource cache_source() {
  static ryx::net::FakeHttpClient offline;
  return [](std::string_view mode, std::string_view name) {
    return vd::_fetch_dump(offline, "http://127.0.0.1:9", mode, name);
  };
}

// The files of another folder (the growth sets), read as the dump cache reads its copies: mapped,
// not copied into a fresh string. Past malloc's mapping threshold (32 MiB) every such string is
// new memory to fault in and zero, which is a cost of the copy, not of the load.
vd::DumpSource file_source(const fs::path& dir) {
  return [dir](std::string_view mode, std::string_view name) -> ryx::Result<vd::DumpPayload> {
    auto bytes = ryx::os::read_file_bytes(dir / (std::string(mode) + "_" + std::string(name) + ".json"));
    if (!bytes) return ryx::Result<vd::DumpPayload>::failure(bytes.error());
    return vd::_parse_model_dump(name, bytes->view());
  };
}

#ifdef RYX_HAVE_SIMDJSON
namespace od = simdjson::ondemand;

// Touches every scalar below v; the sum only keeps the compiler from dropping the reads.
simdjson::error_code touch(od::value v, std::size_t& sum) {
  od::json_type type;
  if (auto e = v.type().get(type)) return e;
  switch (type) {
    case od::json_type::object: {
      od::object o;
      if (auto e = v.get_object().get(o)) return e;
      for (auto field : o) {
        std::string_view key;
        if (auto e = field.unescaped_key().get(key)) return e;
        sum += key.size();
        od::value child;
        if (auto e = field.value().get(child)) return e;
        if (auto e = touch(child, sum)) return e;
      }
      return simdjson::SUCCESS;
    }
    case od::json_type::array: {
      od::array a;
      if (auto e = v.get_array().get(a)) return e;
      for (auto element : a) {
        od::value child;
        if (auto e = element.get(child)) return e;
        if (auto e = touch(child, sum)) return e;
      }
      return simdjson::SUCCESS;
    }
    case od::json_type::string: {
      std::string_view s;
      if (auto e = v.get_string().get(s)) return e;
      sum += s.size();
      return simdjson::SUCCESS;
    }
    case od::json_type::number: {
      od::number n;
      if (auto e = v.get_number().get(n)) return e;
      sum += static_cast<std::size_t>(n.get_number_type());
      return simdjson::SUCCESS;
    }
    case od::json_type::boolean: {
      bool b = false;
      if (auto e = v.get_bool().get(b)) return e;
      sum += b;
      return simdjson::SUCCESS;
    }
    case od::json_type::null:
      sum += v.is_null();
      return simdjson::SUCCESS;
  }
  return simdjson::SUCCESS;
}

// The items: each record's id into a table, and the members the model keeps touched.
simdjson::error_code touch_items(od::document& doc, std::size_t& sum) {
  const vd::RecordFields& fields = *vd::model_fields("items");
  od::object root;
  if (auto e = doc.get_object().get(root)) return e;
  for (auto table : root) {
    std::string_view name;
    if (auto e = table.unescaped_key().get(name)) return e;
    od::value value;
    if (auto e = table.value().get(value)) return e;
    if (name != "items") {
      if (auto e = touch(value, sum)) return e;
      continue;
    }
    std::unordered_map<std::string, std::size_t> by_id;
    od::object items;
    if (auto e = value.get_object().get(items)) return e;
    for (auto item : items) {
      std::string_view id;
      if (auto e = item.unescaped_key().get(id)) return e;
      by_id.emplace(std::string(id), by_id.size());
      od::object record;
      if (auto e = item.value().get_object().get(record)) return e;
      for (auto m : record) {
        std::string_view key;
        if (auto e = m.unescaped_key().get(key)) return e;
        if (std::find(fields.kept.begin(), fields.kept.end(), key) == fields.kept.end()) continue;
        od::value kept;
        if (auto e = m.value().get(kept)) return e;
        if (auto e = touch(kept, sum)) return e;
      }
    }
    sum += by_id.size();
  }
  return simdjson::SUCCESS;
}

// One cold read of the seven files; false when one failed.
bool simdjson_load(const fs::path& dir, std::size_t& sum) {
  od::parser parser;
  for (std::string_view name : ryx::fixtures::DUMP_NAMES) {
    simdjson::padded_string text;
    if (simdjson::padded_string::load(dump_path(dir, name).string()).get(text)) return false;
    od::document doc;
    if (parser.iterate(text).get(doc)) return false;
    if (name == "items") {
      if (touch_items(doc, sum)) return false;
    } else {
      od::value root;
      if (doc.get_value().get(root) || touch(root, sum)) return false;
    }
  }
  return true;
}
#endif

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

long heap_in_use_kib() { return static_cast<long>(mallinfo2().uordblks / 1024); }

// Child side: do the work once, print the growth of the peak resident set in KiB (and for the
// load, the heap the model keeps).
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
    const fs::path home = use_as_dump_cache(dir);
    const vd::DumpSource source = cache_source();
    const long heap_before = heap_in_use_kib();
    const long peak_before = maxrss_kib();
    vd::VeldranData data(g_mode);
    const bool ok = data.load(source).ok();
    std::printf("%ld %ld\n", maxrss_kib() - peak_before, heap_in_use_kib() - heap_before);
    std::error_code ec;
    fs::remove_all(home, ec);
    return ok ? 0 : 1;
  }
#ifdef RYX_HAVE_SIMDJSON
  if (what == "simdjson") {
    std::size_t sum = 0;
    if (!simdjson_load(dir, sum)) return 1;
    std::printf("%ld\n", maxrss_kib() - before);
    return 0;
  }
#endif
  return 2;
}

// Runs a command and returns its standard output; empty when it failed.
std::string run_for_output(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return text;
}

// Parent side: run this program again as a child and read its figures; -1 when that failed.
std::vector<long> measure_peak(const std::string& what) {
  const std::string text = run_for_output(
      {g_self, "--peak-child=" + what, "--fixture-dir=" + g_fx.dir.string(), "--mode=" + g_mode});
  std::vector<long> out;
  const char* p = text.c_str();
  for (char* end = nullptr;; p = end) {
    const long v = std::strtol(p, &end, 10);
    if (end == p) break;
    out.push_back(v);
  }
  if (out.empty()) out.push_back(-1);
  return out;
}

// One Python load, in ms (and its peak growth in KiB); -1 when the script could not run.
double python_load_ms(long& peak_kib) {
  const fs::path script = fs::path(RYX_BENCH_SOURCE_DIR) / "load_reference.py";
  const std::string text = run_for_output({"python3", script.string(), g_fx.dir.string(), g_mode, "1"});
  double ms = -1;
  if (text.empty() || std::sscanf(text.c_str(), "%lf %ld", &ms, &peak_kib) != 2) return -1;
  return ms;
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

double raw_parse_all_s() {
  const auto t0 = Clock::now();
  for (const auto& b : g_fx.bytes) {
    rapidjson::Document doc;
    parse_bytes(b, doc);
    benchmark::DoNotOptimize(doc.IsObject());
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_raw_parse_all(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(raw_parse_all_s());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_fx.total_bytes));
  state.counters["peak_vs_bytes"] = peak_ratio(g_fx.parse_peak_kib);
  state.counters["peak_MiB"] = peak_mib(g_fx.parse_peak_kib);
}

// The parse alone, as the model gets it (members it never reads skipped), from the bytes in memory.
void BM_model_parse_all(benchmark::State& state) {
  for (auto _ : state) {
    for (std::size_t d = 0; d < g_fx.bytes.size(); ++d) {
      auto doc = vd::_parse_model_dump(g_fx.names[d], g_fx.bytes[d]);
      if (!doc) state.SkipWithError(doc.error().c_str());
      benchmark::DoNotOptimize(doc.ok());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_fx.total_bytes));
}

#ifdef RYX_HAVE_SIMDJSON
double simdjson_s() {
  std::size_t sum = 0;
  const auto t0 = Clock::now();
  const bool ok = simdjson_load(g_fx.dir, sum);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  benchmark::DoNotOptimize(sum);
  return ok ? s : -1;
}

void BM_simdjson_ondemand(benchmark::State& state) {
  for (auto _ : state) {
    if (simdjson_s() < 0) state.SkipWithError("simdjson failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_fx.total_bytes));
  state.counters["peak_vs_bytes"] = peak_ratio(g_fx.simdjson_peak_kib);
  state.counters["peak_MiB"] = peak_mib(g_fx.simdjson_peak_kib);
}
#endif

// One cold load: a new instance reading the seven files and joining them. Seconds, or -1.
double load_s(const vd::DumpSource& source, benchmark::State& state) {
  const auto t0 = Clock::now();
  auto data = std::make_unique<vd::VeldranData>(g_mode);
  const ryx::Status st = data->load(source);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!st.ok()) {
    state.SkipWithError(st.error().c_str());
    return -1;
  }
  benchmark::DoNotOptimize(data->items.size());
  state.PauseTiming();
  state.counters["items"] = static_cast<double>(data->items.size());
  data.reset();  // tearing the model down is not part of a load
  state.ResumeTiming();
  return s;
}

// Each load is paired with the peers on the same bytes right after it, so that a busy machine
// slows both sides of a ratio alike.
void BM_load(benchmark::State& state) {
  const vd::DumpSource source = cache_source();
  std::vector<double> loads, vs_parse, vs_simdjson;
  for (auto _ : state) {
    const double s = load_s(source, state);
    if (s < 0) break;
    loads.push_back(s);
    state.PauseTiming();
    vs_parse.push_back(s / raw_parse_all_s());
#ifdef RYX_HAVE_SIMDJSON
    vs_simdjson.push_back(s / simdjson_s());
#endif
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_fx.total_bytes));
  const double load_ms = median(loads) * 1000.0;
  state.counters["load_ms"] = load_ms;
  state.counters["load_vs_parse"] = median(vs_parse);
  state.counters["load_vs_simdjson"] = median(vs_simdjson);
  state.counters["peak_vs_bytes"] = peak_ratio(g_fx.load_peak_kib);
  state.counters["peak_MiB"] = peak_mib(g_fx.load_peak_kib);
  state.counters["retained_MiB"] = peak_mib(g_fx.load_retained_kib);
}

void BM_load_vs_python(benchmark::State& state) {
  const vd::DumpSource source = cache_source();
  std::vector<double> pythons, loads, ratios;
  long peak_kib = -1;
  for (auto _ : state) {
    state.PauseTiming();
    const double py_ms = python_load_ms(peak_kib);
    state.ResumeTiming();
    if (py_ms < 0) {
      state.SkipWithError("python3 bench/load_reference.py failed");
      break;
    }
    const double s = load_s(source, state);
    if (s < 0) break;
    pythons.push_back(py_ms);
    loads.push_back(s * 1000.0);
    ratios.push_back(py_ms / (s * 1000.0));
  }
  state.counters["python_ms"] = median(pythons);
  state.counters["load_ms"] = median(loads);
  state.counters["python_vs_load"] = median(ratios);
  state.counters["python_peak_MiB"] = peak_mib(peak_kib);
}

// The load over 1x, 2x and 4x the data; the cost per byte should stay flat.
void BM_load_growth(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  const fs::path dir = g_growth_dirs.at(factor);
  std::size_t bytes = 0;
  for (std::string_view name : ryx::fixtures::DUMP_NAMES) bytes += fs::file_size(dump_path(dir, name));
  const vd::DumpSource source = file_source(dir);
  std::vector<double> loads, vs_simdjson;
  for (auto _ : state) {
    const double s = load_s(source, state);
    if (s < 0) break;
    loads.push_back(s);
#ifdef RYX_HAVE_SIMDJSON
    state.PauseTiming();
    std::size_t sum = 0;
    const auto t0 = Clock::now();
    if (simdjson_load(dir, sum))
      vs_simdjson.push_back(s / std::chrono::duration<double>(Clock::now() - t0).count());
    benchmark::DoNotOptimize(sum);
    state.ResumeTiming();
#endif
  }
  const double ns_per_byte = median(loads) * 1e9 / static_cast<double>(bytes);
  g_growth_ns_per_byte[factor] = ns_per_byte;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["ns_per_byte"] = ns_per_byte;
  if (auto one = g_growth_ns_per_byte.find(1); one != g_growth_ns_per_byte.end())
    state.counters["vs_1x"] = ns_per_byte / one->second;
  state.counters["load_vs_simdjson"] = median(vs_simdjson);
}

// The views on one loaded instance, as the pages ask for them after the load.
const vd::VeldranData& loaded_model() {
  static const std::unique_ptr<vd::VeldranData> model = [] {
    auto m = std::make_unique<vd::VeldranData>(g_mode);
    if (!m->load(cache_source()).ok()) m.reset();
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
  g_self = fs::canonical("/proc/self/exe").string();
  const std::string child = flag_value(argc, argv, "--peak-child=");
  const std::string given_dir = flag_value(argc, argv, "--fixture-dir=");
  if (const std::string mode = flag_value(argc, argv, "--mode="); !mode.empty()) g_mode = mode;
  if (!child.empty()) return peak_child(child, given_dir);
  bool growth = true;

  // Our own flags are not Google Benchmark's; take them out before it sees the rest.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-growth") == 0) {
      growth = false;
    } else if (i == 0 || (std::strncmp(argv[i], "--fixture-dir=", 14) != 0 &&
                          std::strncmp(argv[i], "--mode=", 7) != 0)) {
      args.push_back(argv[i]);
    }
  }
  int bench_argc = static_cast<int>(args.size());

  // Removes the generated folders on every way out.
  struct GeneratedDirs {
    std::vector<fs::path> paths;
    ~GeneratedDirs() {
      std::error_code ec;
      for (const auto& p : paths) fs::remove_all(p, ec);
    }
  } generated;
  const auto generate = [&](const fs::path& dir, int factor) {
    generated.paths.push_back(dir);
    const auto written =
        ryx::fixtures::write_fixtures(dir, ryx::fixtures::scaled(ryx::fixtures::full_size(), factor));
    if (!written) std::fprintf(stderr, "data_bench: %s\n", written.error().c_str());
    return written.ok();
  };
  const std::string tag = std::to_string(getpid());
  if (given_dir.empty()) {
    g_fx.dir = fs::temp_directory_path() / ("ryx-data-bench-" + tag);
    if (!generate(g_fx.dir, 1)) return 1;
  } else {
    g_fx.dir = given_dir;
  }
  g_growth_dirs[1] = g_fx.dir;
  if (growth) {
    for (int factor : {2, 4}) {
      const fs::path dir =
          fs::temp_directory_path() / ("ryx-data-bench-" + tag + "-x" + std::to_string(factor));
      if (!generate(dir, factor)) return 1;
      g_growth_dirs[factor] = dir;
    }
  }
  generated.paths.push_back(use_as_dump_cache(g_fx.dir));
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
  g_fx.parse_peak_kib = measure_peak("parse").front();
  const auto load_figures = measure_peak("load");
  g_fx.load_peak_kib = load_figures.front();
  g_fx.load_retained_kib = load_figures.size() > 1 ? load_figures[1] : -1;
#ifdef RYX_HAVE_SIMDJSON
  g_fx.simdjson_peak_kib = measure_peak("simdjson").front();
#endif

  for (int d = 0; d < static_cast<int>(g_fx.names.size()); ++d) {
    benchmark::RegisterBenchmark(("BM_raw_parse/" + g_fx.names[static_cast<std::size_t>(d)]).c_str(),
                                 BM_raw_parse)
        ->Arg(d)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_raw_parse_all", BM_raw_parse_all)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_model_parse_all", BM_model_parse_all)->Unit(benchmark::kMillisecond);
#ifdef RYX_HAVE_SIMDJSON
  benchmark::RegisterBenchmark("BM_simdjson_ondemand", BM_simdjson_ondemand)->Unit(benchmark::kMillisecond);
#endif
  benchmark::RegisterBenchmark("BM_load", BM_load)->Unit(benchmark::kMillisecond)->MinTime(2.0);
  benchmark::RegisterBenchmark("BM_load_vs_python", BM_load_vs_python)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  auto* growth_bench =
      benchmark::RegisterBenchmark("BM_load_growth", BM_load_growth)->Unit(benchmark::kMillisecond);
  for (const auto& [factor, dir] : g_growth_dirs) growth_bench->Arg(factor);
  register_views();

  benchmark::Initialize(&bench_argc, args.data());
  if (benchmark::ReportUnrecognizedArguments(bench_argc, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
