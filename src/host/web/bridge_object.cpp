#include "host/web/bridge_object.h"

#include <mutex>

namespace ryx::host {

BridgeWorkers::BridgeWorkers() { pool_.setMaxThreadCount(MAX_THREADS); }

BridgeWorkers::~BridgeWorkers() { pool_.waitForDone(); }

void BridgeWorkers::run(std::function<void()> task) { pool_.start(std::move(task)); }

namespace {
std::string dump(const shell::Json& value) {
  // A page may have sent text that is not UTF-8; the answer must still be one.
  return value.dump(-1, ' ', false, shell::Json::error_handler_t::replace);
}
}  // namespace

BridgeAnswer answer_call(const shell::Api& api, const std::string& name, const std::string& args_json) {
  try {
    shell::Json args = shell::Json::array();
    if (args_json.find_first_not_of(" \t\r\n") != std::string::npos) {
      args = shell::Json::parse(args_json, nullptr, false);
      if (args.is_discarded() || !args.is_array())
        return {false, dump(shell::Json{{"error", "arguments are not a JSON array"}})};
    }
    if (name.empty() || name.front() == '_')
      return {false, dump(shell::Json{{"error", "unknown operation"}})};
    auto outcome = api.dispatch(name, args);
    if (outcome.kind == shell::Api::Outcome::Kind::kResult) return {true, dump(outcome.value)};
    if (outcome.value.is_object() && outcome.value.contains("error"))
      return {false, dump(shell::Json{{"error", outcome.value["error"]}})};
    return {false, dump(shell::Json{{"error", "operation failed"}})};
  } catch (...) {
    return {false, dump(shell::Json{{"error", "operation failed"}})};
  }
}

struct BridgeObject::Relay {
  std::mutex mu;
  BridgeObject* target = nullptr;

  void deliver(int id, const BridgeAnswer& answer) {
    std::lock_guard lk(mu);
    if (!target) return;
    // Queued onto the object's own (GUI) thread; a deleted object's queued calls are discarded.
    BridgeObject* t = target;
    QMetaObject::invokeMethod(
        t,
        [t, id, ok = answer.ok, json = QString::fromStdString(answer.json)] { emit t->result(id, ok, json); },
        Qt::QueuedConnection);
  }
};

BridgeObject::BridgeObject(shell::Api& api, BridgeWorkers& workers, QObject* parent)
    : QObject(parent), api_(api), workers_(workers), relay_(std::make_shared<Relay>()) {
  relay_->target = this;
}

BridgeObject::~BridgeObject() {
  std::lock_guard lk(relay_->mu);
  relay_->target = nullptr;
}

void BridgeObject::call(int id, const QString& name, const QString& argsJson) {
  std::shared_ptr<Relay> relay = relay_;
  const shell::Api* api = &api_;
  workers_.run([relay, api, id, name = name.toStdString(), args = argsJson.toStdString()] {
    relay->deliver(id, answer_call(*api, name, args));
  });
}

}  // namespace ryx::host
