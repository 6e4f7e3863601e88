/*
 * Gives tests their own temporary folders and names, which the process id and a shared counter
 * keep apart between processes and within one.
 */
#include "test_support.h"

#include <algorithm>
#include <atomic>
#include <random>

#include "platform/os.h"

namespace fs = std::filesystem;

namespace ryx::test {

namespace {
std::atomic<int> counter{0};
}

TempDir::TempDir() {
  std::random_device rd;
  path_ = fs::temp_directory_path() / ("ryx-test-" + unique_name(std::to_string(rd() % 100000)));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner rights are added back first, in case a test took them away, and errors go to ec because
  // a destructor must not throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::vector<std::string> list_dir(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(os::path_to_utf8(entry.path().filename()));
  // directory_iterator promises no order, so callers could not compare the list without this.
  std::sort(names.begin(), names.end());
  return names;
}

std::string unique_name(const std::string& prefix) {
  return prefix + "-" + std::to_string(current_process_id()) + "-" + std::to_string(counter++);
}

}  // namespace ryx::test
