/*
 * Lets a test load VeldranData from local JSON and steer what each dump returns. Replacements are
 * registered on FixtureSource first, then source() wraps fetch() in the callback that load()
 * takes. Each fetch logs its request and answers with a parsed payload, an empty one or a failure.
 */
#pragma once
// Dump sources for the game-data tests: payloads read from a fixture folder (<dir>/<name>.json),
// with single dumps replaced by inline text or by a fetch failure.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/veldran_data.h"
#include "platform/os.h"

namespace ryx::testing {

inline std::filesystem::path veldran_fixture(const std::string& name) {
  return std::filesystem::path(RYX_TEST_DATA_DIR) / "veldran" / name;
}

// Bad JSON becomes a failed Result with RapidJSON's message, so malformed text given to set()
// reaches the loader as a failed fetch.
inline Result<veldran_data::DumpPayload> parse_payload(const std::string& text) {
  auto doc = std::make_shared<rapidjson::Document>();
  // Iterative parsing: the deep-nesting cases must not exhaust the test's own stack.
  doc->Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (doc->HasParseError()) {
    return Result<veldran_data::DumpPayload>::failure(std::string("not JSON: ") +
                                                      rapidjson::GetParseError_En(doc->GetParseError()));
  }
  return veldran_data::DumpPayload(std::move(doc));
}

class FixtureSource {
 public:
  explicit FixtureSource(std::filesystem::path dir = veldran_fixture("basic")) : dir_(std::move(dir)) {}

  FixtureSource& set(const std::string& name, std::string json_text) {
    texts_[name] = std::move(json_text);
    return *this;
  }
  FixtureSource& fail(const std::string& name, std::string error) {
    errors_[name] = std::move(error);
    return *this;
  }
  // The fetch succeeds but carries a default-constructed payload, a different case from fail().
  FixtureSource& null_payload(const std::string& name) {
    nulls_.push_back(name);
    return *this;
  }

  // The callback holds a raw this, so the FixtureSource must outlive every load that uses it.
  veldran_data::DumpSource source() {
    return [this](std::string_view mode, std::string_view name) { return fetch(mode, name); };
  }

  // The first match wins: failure, null payload, inline text, then the file. A name given to both
  // set() and fail() therefore fails. The mode only reaches the log.
  Result<veldran_data::DumpPayload> fetch(std::string_view mode, std::string_view name_view) {
    const std::string name(name_view);
    {
      // Guards calls_ alone; the replacement tables are read without it, so fill them before a
      // load starts.
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(std::string(mode) + "/" + name);
    }
    if (auto e = errors_.find(name); e != errors_.end())
      return Result<veldran_data::DumpPayload>::failure(e->second);
    for (const auto& n : nulls_) {
      if (n == name) return veldran_data::DumpPayload();
    }
    if (auto t = texts_.find(name); t != texts_.end()) return parse_payload(t->second);
    auto text = os::read_file(dir_ / (name + ".json"));
    if (!text) return Result<veldran_data::DumpPayload>::failure("missing fixture " + name);
    return parse_payload(text.value());
  }

  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::filesystem::path dir_;
  std::map<std::string, std::string> texts_;
  std::map<std::string, std::string> errors_;
  std::vector<std::string> nulls_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// A loaded instance of the basic fixture (or of `source`).
inline std::unique_ptr<veldran_data::VeldranData> load_fixture(FixtureSource& source,
                                                               const std::string& mode = "regular") {
  auto vd = std::make_unique<veldran_data::VeldranData>(mode);
  auto st = vd->load(source.source());
  // ASSERT would not compile in a function that returns a value, so the caller gets the instance
  // even after a failed load.
  EXPECT_TRUE(st.ok()) << st.error();
  return vd;
}

}  // namespace ryx::testing
