#pragma once
// A bridge thread asking the user through the engine's dialogs: the question is put on the engine
// thread, which never waits for the view; the bridge thread waits for the answer the view posts back.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/views.h"
#include "shell/engine_link.h"

namespace ryx::shell {

struct FileChoice {
  std::optional<std::filesystem::path> path;  // nothing: cancelled, or the answer can never come
  std::optional<std::string> error;           // the dialog could not be shown
};

// Runs ask(on_answer) on the engine thread and waits on the calling thread until on_answer has run
// or can no longer run (every copy of it is gone: the loop ended, or the post failed). Never call it
// on the engine thread.
FileChoice wait_for_file_choice(const EngineLink& link, std::function<void(Dialogs::FileAnswer)> ask);

}  // namespace ryx::shell
