#pragma once
// A scratch folder per test, removed afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>

#include "platform/os.h"

namespace ryx::testing {

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A parameterised test's name has a slash in it; the folder is one level, so that it goes.
    std::string test = info ? info->name() : "test";
    std::replace(test.begin(), test.end(), '/', '_');
    std::string name =
        std::string("ryx-") + test + "-" +
        std::to_string(std::filesystem::file_time_type::clock::now().time_since_epoch().count()) + "-" +
        std::to_string(counter++);
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_text(const std::filesystem::path& p) {
  auto r = os::read_file(p);
  return r ? r.value() : std::string("<missing>");
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  ASSERT_TRUE(os::replace_file_atomically(p, text).ok());
}

}  // namespace ryx::testing
