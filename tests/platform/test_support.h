#pragma once
// Small helpers shared by the platform tests; the OS-specific halves are in test_support_<os>.cpp.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ryx::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Names that no other test process running at the same time uses (named mutexes are machine-wide
// under Wine, and ctest may run cases in parallel).
std::string unique_name(const std::string& prefix);
unsigned long current_process_id();

// Sets (or, with nullopt, unsets) an environment variable until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The variable home_dir() reads on this OS.
const char* home_variable();

// Runs a program to its end; its exit code, or nothing when it could not be run.
std::optional<int> run_program(const std::filesystem::path& program, const std::vector<std::string>& args);

// Files in a folder, by name, sorted.
std::vector<std::string> list_dir(const std::filesystem::path& dir);

}  // namespace ryx::test
