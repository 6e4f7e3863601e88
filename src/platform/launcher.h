#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace ryx::platform {

enum class MessageIcon { kInformation, kWarning, kError };

// Things the program asks the desktop to do outside its own windows.
class Launcher {
 public:
  virtual ~Launcher() = default;
  // A modal message box with one OK button and no owner window.
  virtual Status message_box(std::string_view caption, std::string_view text, MessageIcon icon) = 0;

  // Starts a program that outlives this process: no console window, not waited for, its
  // environment this process's own without the variables named in env_remove. Args are UTF-8.
  virtual Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const std::filesystem::path& working_dir,
                                const std::vector<std::string>& env_remove) = 0;
  // The same for a script of the system's command interpreter (Windows: cmd /c; elsewhere
  // /bin/sh), quoted the way that interpreter needs.
  virtual Status start_script(const std::filesystem::path& script, const std::filesystem::path& working_dir,
                              const std::vector<std::string>& env_remove) = 0;
  // Opens an http(s) URL in the user's browser; does not wait for it.
  virtual Status open_url(std::string_view url) = 0;
};

}  // namespace ryx::platform
