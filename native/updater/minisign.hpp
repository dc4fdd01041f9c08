#pragma once
// Release signatures: minisign public keys and signature files, read by our own small parser and
// checked with libsodium (Ed25519 over the file, or over its BLAKE2b-512 hash in the prehashed form,
// plus the signature over the trusted comment). No outside program is ever run.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

#include "core/result.hpp"

namespace vorn::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over `signature` followed by the trusted comment
};

// `encoded`: the Base64 of a public-key file (a comment line, then the key line).
Result<PublicKey> parse_public_key(std::string_view encoded);
// `encoded`: the Base64 of a signature file (untrusted comment, signature, trusted comment, its signature).
Result<Signature> parse_signature(std::string_view encoded);

// Checks a file's bytes as they stream by. Prehashed signatures hash each chunk; the legacy form
// needs the whole file, which the caller hands to `finish` again (it cannot be verified piecewise).
class Verifier {
 public:
  Verifier(PublicKey key, Signature signature);
  bool needs_whole_file() const { return !signature_.prehashed; }
  void update(std::span<const std::uint8_t> chunk);
  // `whole`: the file's bytes, used only by the legacy form.
  Status finish(std::span<const std::uint8_t> whole = {});

 private:
  PublicKey key_;
  Signature signature_;
  crypto_generichash_state hash_{};
};

}  // namespace vorn::updater
