#pragma once
// The object a page reaches as `ryxBridge` over QWebChannel: call(id, name, argsJson) hands the call
// at once to the bridge workers, which run the operation on the bridge; the answer comes back as
// the signal result(id, ok, json) on the GUI thread. ok false carries {"error": text}.
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <memory>

#include "shell/api.h"

namespace ryx::host {

// The threads bridge calls run on. Operations may block for seconds (market requests, the game
// detection's wait), so there are enough of them that one slow call does not hold up the page.
class BridgeWorkers {
 public:
  static constexpr int MAX_THREADS = 16;
  BridgeWorkers();
  // Waits for calls still running: destroy it only once their answers no longer matter.
  ~BridgeWorkers();
  void run(std::function<void()> task);

 private:
  QThreadPool pool_;
};

// A bridge call's answer: the value, or {"error": text} with ok false. Any thread.
struct BridgeAnswer {
  bool ok = false;
  std::string json;
};
BridgeAnswer answer_call(const shell::Api& api, const std::string& name, const std::string& args_json);

class BridgeObject final : public QObject {
  Q_OBJECT
 public:
  BridgeObject(shell::Api& api, BridgeWorkers& workers, QObject* parent = nullptr);
  ~BridgeObject() override;

  Q_INVOKABLE void call(int id, const QString& name, const QString& argsJson);

 signals:
  void result(int id, bool ok, const QString& json);

 private:
  struct Relay;
  shell::Api& api_;
  BridgeWorkers& workers_;
  // Shared with the calls in flight: an answer that arrives after this object is gone is dropped.
  std::shared_ptr<Relay> relay_;
};

}  // namespace ryx::host
