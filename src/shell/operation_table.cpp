/*
 * Keeps each operation under its name as one callable kind, so dispatch need not know which rows
 * depend on the engine, and turns exceptions into an error value for the page.
 */
#include "shell/operation_table.h"

#include <exception>

namespace ryx::shell {

void OperationTable::add(const std::string& name, Operation op) { rows_[name] = std::move(op); }

// The row asks the link for the app on each call, so it switches from `not_ready` to `op` without
// being registered again. It captures `this`, so the table must stay in place while its rows can
// run.
void OperationTable::add(const std::string& name, Operation not_ready, ReadyOperation op) {
  rows_[name] = [this, not_ready = std::move(not_ready), op = std::move(op)](const Json& args) {
    RyxHelperApp* app = link_.app();
    return app ? op(app, args) : not_ready(args);
  };
}

void OperationTable::add(const std::string& name, Json not_ready, ReadyOperation op) {
  add(
      name, [answer = std::move(not_ready)](const Json&) { return answer; }, std::move(op));
}

OperationTable::Outcome OperationTable::dispatch(const std::string& name, const Json& args) const {
  using Kind = Outcome::Kind;
  auto it = rows_.find(name);
  if (it == rows_.end()) return {Kind::kUnknown, Json{{"error", "unknown operation"}}};
  try {
    return {Kind::kResult, it->second(args)};
  } catch (const std::exception& e) {
    return {Kind::kFailed, Json{{"error", e.what()}}};
  } catch (...) {
    return {Kind::kFailed, Json{{"error", "operation failed"}}};
  }
}

std::vector<std::string> OperationTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, op] : rows_) out.push_back(name);
  return out;
}

}  // namespace ryx::shell
