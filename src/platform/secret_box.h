#pragma once
#include <string>
#include <string_view>

#include "platform/result.h"

namespace ryx::platform {

// Protects small secrets at rest for the current user. The blob is opaque bytes; only the same
// user (on the same machine) can open it again.
class SecretBox {
 public:
  virtual ~SecretBox() = default;
  virtual Result<std::string> protect(std::string_view plain) = 0;
  virtual Result<std::string> unprotect(std::string_view blob) = 0;
};

}  // namespace ryx::platform
