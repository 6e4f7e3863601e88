// The web shell's start: from nothing to the three web views (main window, search palette,
// overlay) with their pages loaded, with the engine started on the simulated platform, against an
// empty web view in the same run as the baseline. Each run reports the process tree's PSS (the web
// engine renders in child processes) once its views have loaded. The web engine itself starts once
// per process, before the first case: both cases measure a warm engine.
// Runs on $DISPLAY when set, else on the offscreen platform.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QWebEngineView>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/harness/sim_machine.h"
#include "app/startup/program_steps.h"
#include "host/web/qt_web_windows.h"
#include "shell/web_shell.h"

#ifndef RYX_BENCH_UI_DIR
#define RYX_BENCH_UI_DIR "ui"
#endif

namespace {

namespace fs = std::filesystem;

// The kB of PSS of one process, from its rollup.
double pss_kib(const fs::path& proc) {
  std::ifstream in(proc / "smaps_rollup");
  std::string key;
  double value = 0;
  while (in >> key) {
    if (key == "Pss:") {
      in >> value;
      return value;
    }
    in.ignore(1 << 12, '\n');
  }
  return 0;
}

// This process and every descendant.
double tree_pss_mib() {
  std::map<int, int> parent;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid = 0;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  const int self = static_cast<int>(::getpid());
  double total = 0;
  for (const auto& [pid, ppid] : parent) {
    for (int p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == self) {
        total += pss_kib(fs::path("/proc") / std::to_string(pid));
        break;
      }
    }
  }
  return total / 1024.0;
}

// Runs the GUI loop until done() or 30 s.
template <class F>
void spin_until(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

void BM_EmptyWebView(benchmark::State& state) {
  double pss = 0;
  for (auto _ : state) {
    QWebEngineView view;
    bool loaded = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&] { loaded = true; });
    view.resize(1220, 820);
    view.setHtml(QStringLiteral("<!doctype html><body style=\"background:#0c0d0a\"></body>"));
    view.show();
    spin_until([&] { return loaded; });
    state.PauseTiming();
    pss = tree_pss_mib();
    state.ResumeTiming();
  }
  state.counters["pss_MiB"] = pss;
}

void BM_ShellStart(benchmark::State& state) {
  const fs::path home = fs::temp_directory_path() / ("ryx-web-bench-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("APPDATA", home.c_str(), 1);
  double pss = 0;
  for (auto _ : state) {
    ryx::harness::SimMachine machine({ryx::harness::SimDisplaySetup{}});
    const auto paths = ryx::config::ConfigPaths::from_environment();
    ryx::Engine engine([&] { return std::make_unique<ryx::RyxHelperApp>(machine.app_services(paths)); });
    ryx::RyxHelperApp* app = ryx::app::start_engine(engine);
    ryx::host::QtWebWindows host{fs::path(RYX_BENCH_UI_DIR)};
    ryx::shell::ShellWindows windows;
    ryx::shell::ApiServices services;
    services.palette = &windows.palette;
    services.overlay = &windows.overlay;
    services.web_windows = &host;
    ryx::shell::Api api(engine, std::move(services));
    int loaded = 0;
    auto main = host.create(ryx::app::main_window_options(app, false, {0, 0, 1920, 1080}), api);
    ryx::shell::start_web_windows(api, host, windows);
    for (auto id : {main, windows.palette.window(), windows.overlay.window()})
      if (id) host.on_loaded(*id, [&] { ++loaded; });
    spin_until([&] { return loaded == 3; });
    state.PauseTiming();
    // The pages' first bridge calls answered.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    spin_until([&] { return std::chrono::steady_clock::now() > settle; });
    pss = tree_pss_mib();
    host.destroy_all();
    (void)ryx::app::stop_engine(engine);
    state.ResumeTiming();
  }
  state.counters["pss_MiB"] = pss;
  std::error_code ec;
  fs::remove_all(home, ec);
}

BENCHMARK(BM_EmptyWebView)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ShellStart)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  ::setenv("QT_LOGGING_RULES", "qt.webenginecontext.info=false;js=false", 0);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication qapp(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
