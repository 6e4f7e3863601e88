#pragma once
#include <string_view>

#include "platform/result.h"

namespace ryx::platform {

enum class MessageIcon { kInformation, kWarning, kError };

// Things the program asks the desktop to do outside its own windows.
class Launcher {
 public:
  virtual ~Launcher() = default;
  // A modal message box with one OK button and no owner window.
  virtual Status message_box(std::string_view caption, std::string_view text, MessageIcon icon) = 0;
};

}  // namespace ryx::platform
