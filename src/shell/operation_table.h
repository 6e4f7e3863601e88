#pragma once
// The bridge's dispatch table: operation name -> function of the page's JSON argument array. A row
// that needs the engine names its answer for the time before the engine is ready, so no operation
// tests readiness itself; the table is also the one place where a failing operation becomes the
// page's {"error": ...}.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/engine_link.h"

namespace ryx::shell {

using Json = nlohmann::ordered_json;

class OperationTable {
 public:
  using Operation = std::function<Json(const Json& args)>;
  // Runs only once the engine is ready; app is never null.
  using ReadyOperation = std::function<Json(RyxHelperApp* app, const Json& args)>;

  explicit OperationTable(const EngineLink& link) : link_(link) {}

  // An operation that needs no engine object (windows, links, the feed's address).
  void add(const std::string& name, Operation op);
  // An operation on the engine: `not_ready` answers until the engine object is ready.
  void add(const std::string& name, Operation not_ready, ReadyOperation op);
  void add(const std::string& name, Json not_ready, ReadyOperation op);

  struct Outcome {
    enum class Kind { kResult, kFailed, kUnknown };
    Kind kind = Kind::kResult;
    Json value;  // the result; {"error": text} when failed or unknown
  };
  Outcome dispatch(const std::string& name, const Json& args) const;
  std::vector<std::string> names() const;

 private:
  const EngineLink& link_;
  std::map<std::string, Operation> rows_;
};

// The rows of an operation that gives the page nothing: null.
template <class F>
OperationTable::Operation returns_null(F f) {
  return [f](const Json& a) {
    f(a);
    return Json();
  };
}
template <class F>
OperationTable::ReadyOperation ready_returns_null(F f) {
  return [f](RyxHelperApp* app, const Json& a) {
    f(app, a);
    return Json();
  };
}

}  // namespace ryx::shell
