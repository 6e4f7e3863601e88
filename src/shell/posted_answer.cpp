#include "shell/posted_answer.h"

#include <exception>
#include <memory>
#include <mutex>

#include "core/sync_event.h"

namespace ryx::shell {

namespace {

struct Slot {
  std::mutex mu;
  FileChoice choice;
  SyncEvent done;
};

// Held by every copy of the answer callback: when the last copy goes without having answered, the
// waiter is released instead of waiting forever.
struct Release {
  std::shared_ptr<Slot> slot;
  ~Release() { slot->done.set(); }
};

constexpr std::chrono::hours WAIT_STEP{1};

}  // namespace

FileChoice wait_for_file_choice(const EngineLink& link, std::function<void(Dialogs::FileAnswer)> ask) {
  // On the engine thread the answer could never be posted while this waits.
  if (RyxHelperApp* app = link.app(); app && app->loop.in_loop_thread())
    return FileChoice{std::nullopt, "asked on the engine thread"};
  auto slot = std::make_shared<Slot>();
  {
    std::shared_ptr<Release> release(new Release{slot});
    Dialogs::FileAnswer on_answer = [release](std::optional<std::filesystem::path> path) {
      {
        std::lock_guard lk(release->slot->mu);
        release->slot->choice.path = std::move(path);
      }
      release->slot->done.set();
    };
    link.post([ask = std::move(ask), on_answer = std::move(on_answer), slot] {
      try {
        ask(on_answer);
      } catch (const std::exception& e) {
        std::lock_guard lk(slot->mu);
        slot->choice.error = e.what();
      } catch (...) {
        std::lock_guard lk(slot->mu);
        slot->choice.error = "the dialog failed";
      }
    });
  }
  // A person answers: there is no time-out, only the release when the answer can no longer come.
  while (!slot->done.wait_for(WAIT_STEP)) {
  }
  std::lock_guard lk(slot->mu);
  return slot->choice;
}

}  // namespace ryx::shell
