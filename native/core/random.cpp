/*
 * Draws bytes from the kernel's random source and renders them as Z85 keys or UUID text. Both
 * generators go through fill, which either completes the buffer or ends the process, so neither
 * has a failure result to check.
 */
#include "core/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace vorn::random {

void fill(std::span<std::uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    // getrandom may return fewer bytes than asked for, so each call continues where the last one
    // stopped.
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::terminate();  // no entropy source means nothing secret can be made safely
    }
    done += static_cast<size_t>(n);
  }
}

std::string z85(std::span<const std::uint8_t> bytes) {
  static constexpr char alphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  // Bytes beyond the last full group of four are ignored: six bytes give five characters.
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t(bytes[i]) << 24) | (std::uint32_t(bytes[i + 1]) << 16) |
                          (std::uint32_t(bytes[i + 2]) << 8) | std::uint32_t(bytes[i + 3]);
    char chunk[5];
    // Digits come out lowest first, hence the backward fill. The value 86 gives 00011. Five digits
    // suffice because 85^5 exceeds 2^32.
    for (int k = 4; k >= 0; --k) {
      chunk[k] = alphabet[value % 85];
      value /= 85;
    }
    out.append(chunk, 5);
  }
  return out;
}

std::string invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  fill(bytes);
  return z85(bytes);
}

std::string uuid_v4() {
  std::array<std::uint8_t, 16> b{};
  fill(b);
  // Sets the version and variant bits and leaves the rest random: 0xab becomes 0x4b here, and 0xff
  // becomes 0xbf below.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 15]);
  }
  return out;
}

}  // namespace vorn::random
