#pragma once
// The engine's status line as components see it: set at once (engine thread) or posted from
// anywhere, landing after the work the current turn of the engine loop still does.
#include <functional>
#include <string>

namespace ryx {

struct StatusLine {
  std::function<void(const std::string&)> set_now;
  std::function<void(const std::string&)> post;
};

}  // namespace ryx
