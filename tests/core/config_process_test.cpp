// Saving under hostile conditions, with real processes: a saver killed at random moments, and a
// saver without the right to write the folder. POSIX only: the Windows replace path has its own
// contract test.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "core/config_store.h"
#include "platform/sim/sim_platform.h"
#include "test_dirs.h"

extern char** environ;

namespace ryx::config {
namespace {

using ryx::testing::read_text;
using ryx::testing::TempDir;
using ryx::testing::write_text;

// The map of generation g. Sizes vary so that a torn write could not pass for another generation.
Json generation(int g) {
  Json cfg = fresh_config();
  cfg["generation"] = g;
  cfg["payload"] =
      std::string(static_cast<size_t>(100 + (g * 7919) % 20000), static_cast<char>('a' + g % 26));
  return cfg;
}

std::string generation_text(int g) {
  platform::sim::SimSecretBox box;
  KeyProtector keys{box};
  return config_to_text(generation(g), keys).value();
}

// Child mode: what a child started by the tests below runs instead of the tests.
[[noreturn]] void run_child(const std::string& mode, const std::string& dir) {
  platform::sim::SimSecretBox box;
  ConfigStore store(ConfigPaths::under(dir), box);
  if (mode == "save_loop") {
    for (int g = 0;; ++g) {
      store.reset(generation(g));
      if (!store.save().ok()) std::_Exit(3);
    }
  }
  if (mode == "save_unprivileged") {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(4);
    store.reset(generation(1));
    std::_Exit(store.save().ok() ? 1 : 0);  // the save must fail
  }
  std::_Exit(5);
}

pid_t spawn_child(const std::string& mode, const std::filesystem::path& dir) {
  std::string self = os::executable_path().string();
  std::vector<std::string> env_strings = {"RYX_CHILD_MODE=" + mode, "RYX_CHILD_DIR=" + dir.string()};
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  char* argv[] = {self.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

int wait_child(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(ConfigSaveUnderKill, FileAlwaysHoldsOneWholeGeneration) {
  TempDir tmp;
  ConfigPaths paths = ConfigPaths::under(tmp.path());
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_ms(5, 60);
  int checked = 0;
  for (int round = 0; round < 40; ++round) {
    std::error_code ec;
    const auto before = std::filesystem::last_write_time(paths.config_path, ec);
    const bool had_file = !ec;
    pid_t pid = spawn_child("save_loop", tmp.path());
    ASSERT_GT(pid, 0);
    // The kill must land while the child saves, not while it starts (a sanitizer build on a busy
    // machine can take longer to start than the whole delay): wait for its first replacement.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      auto now = std::filesystem::last_write_time(paths.config_path, ec);
      if (!ec && (!had_file || now != before)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
    ::kill(pid, SIGKILL);
    int status = wait_child(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own with " << status;
    if (!std::filesystem::exists(paths.config_path)) continue;
    std::string text = read_text(paths.config_path);
    auto parsed = parse_json(text);
    ASSERT_TRUE(parsed.ok()) << "round " << round << ": " << parsed.error();
    int g = parsed.value().value("generation", -1);
    ASSERT_GE(g, 0);
    ASSERT_EQ(text, generation_text(g)) << "round " << round;
    ++checked;
  }
  EXPECT_GT(checked, 20);
  // The next start clears what the killed saves left, and only that.
  platform::sim::SimSecretBox box;
  ConfigStore store(paths, box);
  EXPECT_EQ(store.load(), ConfigSource::kCurrent);
  for (const auto& e : std::filesystem::directory_iterator(paths.config_dir)) {
    EXPECT_EQ(e.path().filename(), "config.json") << "left behind: " << e.path();
  }
}

TEST(ConfigSaveUnwritable, FailsTowardsTheCallerAndLeavesTheOldFile) {
  TempDir tmp;
  ConfigPaths paths = ConfigPaths::under(tmp.path());
  write_text(paths.config_path, "the old file");
  if (::geteuid() == 0) {
    // Root writes anywhere: the save runs in a child that gave up root.
    std::filesystem::permissions(tmp.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(paths.config_dir, std::filesystem::perms(0755));
    int status = wait_child(spawn_child("save_unprivileged", tmp.path()));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save succeeded; 4: could not drop privileges";
  } else {
    std::filesystem::permissions(paths.config_dir, std::filesystem::perms(0555));
    platform::sim::SimSecretBox box;
    ConfigStore store(paths, box);
    store.reset(generation(1));
    Status s = store.save();
    std::filesystem::permissions(paths.config_dir, std::filesystem::perms(0755));
    EXPECT_FALSE(s.ok());
  }
  EXPECT_EQ(read_text(paths.config_path), "the old file");
  for (const auto& e : std::filesystem::directory_iterator(paths.config_dir)) {
    EXPECT_EQ(e.path().filename(), "config.json") << "left behind: " << e.path();
  }
}

}  // namespace
}  // namespace ryx::config

int main(int argc, char** argv) {
  auto mode = ryx::os::get_env("RYX_CHILD_MODE");
  auto dir = ryx::os::get_env("RYX_CHILD_DIR");
  if (mode && dir) ryx::config::run_child(*mode, *dir);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
