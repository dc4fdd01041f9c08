/*
 * Parses minisign public keys and signatures, each the Base64 of a small text file, and checks a
 * download against them with libsodium. A Verifier takes the parsed pair; update receives the
 * download's chunks, and finish gives the verdict. For prehashed signatures the chunks feed a
 * running hash, otherwise finish needs the whole content. Success takes a matching key id, a valid
 * signature of the content and a valid signature of the trusted comment.
 */
#include "updater/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace vorn::updater {

namespace {

constexpr std::string_view kVerifyFailed = "The signature verification failed";

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  // Four characters carry three bytes; the extra 3 covers a length that is not a multiple of four.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder can stop at a foreign character and still succeed, so `end`
  // must also have reached the end of the text.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// The file's lines without their line ends; a final empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool ready() {
  // Runs once, on first use. sodium_init answers 1 when already started, which counts as success
  // too.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view encoded) {
  if (!ready()) return fail("the signature library could not start");
  auto file = from_base64(encoded);
  if (!file) return fail("the update public key is not Base64");
  // The lines are views into `file`, which has to stay alive while they are read.
  auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:"))
    return fail("the update public key is malformed");
  auto bytes = from_base64(lines[1]);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, hence the offsets 2 and
  // 10 below.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return fail("the update public key is malformed");
  PublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

Result<Signature> parse_signature(std::string_view encoded) {
  auto file = from_base64(encoded);
  if (!file) return fail("the release signature is not Base64");
  auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  // The trailing space is part of the prefix, so what is left after cutting it is exactly the text
  // the global signature covers.
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted))
    return fail("the release signature is malformed");
  auto bytes = from_base64(lines[1]);
  auto global = from_base64(lines[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; the global
  // signature stands alone with 64.
  if (!bytes || bytes->size() != 74 || !global || global->size() != 64)
    return fail("the release signature is malformed");
  Signature signature;
  if ((*bytes)[0] != 'E') return fail("the release signature has an unknown algorithm");
  // "ED" signs a hash of the content, "Ed" the content itself.
  if ((*bytes)[1] == 'D')
    signature.prehashed = true;
  else if ((*bytes)[1] != 'd')
    return fail("the release signature has an unknown algorithm");
  std::copy_n(bytes->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(bytes->begin() + 10, 64, signature.signature.begin());
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy_n(global->begin(), 64, signature.global_signature.begin());
  return signature;
}

Verifier::Verifier(PublicKey key, Signature signature) : key_(key), signature_(std::move(signature)) {
  // An unkeyed hash; the output size set here must equal the digest size passed at the end in
  // finish.
  crypto_generichash_init(&hash_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

// For a signature that is not prehashed the chunks are dropped, and finish must be given the full
// content.
void Verifier::update(std::span<const std::uint8_t> chunk) {
  if (signature_.prehashed) crypto_generichash_update(&hash_, chunk.data(), chunk.size());
}

// Call it once, after the last chunk, since taking the digest ends the hash state. `whole` is read
// only when the signature is not prehashed.
Status Verifier::finish(std::span<const std::uint8_t> whole) {
  if (!ready()) return fail("the signature library could not start");
  if (signature_.key_id != key_.key_id) return fail(std::string(kVerifyFailed) + ": signed with another key");
  int verified = -1;
  if (signature_.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&hash_, digest.data(), digest.size());
    verified = crypto_sign_verify_detached(signature_.signature.data(), digest.data(), digest.size(), key_.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature_.signature.data(), whole.data(), whole.size(), key_.key.data());
  }
  if (verified != 0) return fail(std::string(kVerifyFailed));
  // The trusted comment is signed together with the file's signature.
  std::vector<std::uint8_t> global(signature_.signature.begin(), signature_.signature.end());
  // Signature and comment are joined with nothing between them: a comment of 10 bytes makes a
  // message of 74.
  global.insert(global.end(), signature_.trusted_comment.begin(), signature_.trusted_comment.end());
  // A mismatch here fails the whole check, even though the content's own signature has passed.
  if (crypto_sign_verify_detached(signature_.global_signature.data(), global.data(), global.size(), key_.key.data()) !=
      0)
    return fail(std::string(kVerifyFailed) + ": the trusted comment's signature does not match");
  return ok();
}

}  // namespace vorn::updater
