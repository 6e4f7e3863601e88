/*
 * Checks a file against a detached Ed25519 signature, failing at the first step that does not
 * hold: key, signature length, file size, reading, then the signature itself. The file is held in
 * memory as a whole, because the libsodium call used takes the message as one buffer.
 */
#include <sodium.h>

#include <fstream>
#include <system_error>

#include "platform/x11/x11_backends.h"

namespace ryx::platform::x11 {

Ed25519TrustCheck::Ed25519TrustCheck(std::string public_key_hex, size_t max_bytes)
    : key_hex_(std::move(public_key_hex)), max_bytes_(max_bytes) {}

Status Ed25519TrustCheck::verify(const std::filesystem::path& file, std::string_view detached_signature) {
  if (sodium_init() < 0) return Status::failure("signature library unavailable");
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
  size_t key_len = 0;
  // The hex key is first parsed here, not in the constructor. Fewer digits can still parse, so the
  // length is compared too: 62 digits give 31 bytes and are refused.
  if (key_hex_.empty() ||
      sodium_hex2bin(key, sizeof key, key_hex_.data(), key_hex_.size(), nullptr, &key_len, nullptr) != 0 ||
      key_len != sizeof key) {
    return Status::failure("no valid update key in this build");
  }
  if (detached_signature.size() != crypto_sign_BYTES) return Status::failure("malformed signature");
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  if (ec) return Status::failure("cannot read the file");
  // Comes before the allocation, so the limit also bounds memory use.
  if (size > max_bytes_) return Status::failure("file too large to verify");
  std::ifstream in(file, std::ios::binary);
  std::string content(static_cast<size_t>(size), '\0');
  if (!in.read(content.data(), static_cast<std::streamsize>(content.size()))) {
    return Status::failure("cannot read the file");
  }
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(detached_signature.data()),
                                  reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                                  key) != 0) {
    return Status::failure("signature does not match the publisher's key");
  }
  return Status::success();
}

}  // namespace ryx::platform::x11
