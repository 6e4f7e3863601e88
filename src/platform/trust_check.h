#pragma once
// Whether a downloaded update file comes from our publisher. Windows checks the file's own
// Authenticode signature and its signer; elsewhere a detached Ed25519 signature, fetched next to
// the file, is checked against the build's update key.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace ryx::platform {

// Who signs our releases; build-time settings. Empty members are unset.
struct PublisherIdentity {
  // Windows: the signer certificate's subject and issuer names (simple display form), or its
  // SHA-1 (40 hex digits) or SHA-256 (64 hex digits) thumbprint. A thumbprint, when set, decides.
  std::string subject;
  std::string issuer;
  std::string thumbprint;
  // Elsewhere: the Ed25519 public key, 64 hex digits.
  std::string ed25519_public_key;
};

class TrustCheck {
 public:
  virtual ~TrustCheck() = default;
  // Whether verify() needs the file's detached signature (fetched from the file's URL + ".sig").
  virtual bool wants_detached_signature() const = 0;
  // Success only when the file is validly signed by the publisher; otherwise a short reason.
  // Any thread.
  virtual Status verify(const std::filesystem::path& file, std::string_view detached_signature) = 0;
};

}  // namespace ryx::platform
