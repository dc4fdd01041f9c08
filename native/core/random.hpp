#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vorn::random {

// Bytes from the system's random source.
void fill(std::span<std::uint8_t> out);

// ZeroMQ's base-85 text of `bytes` (length a multiple of 4): 16 bytes give 20 characters.
std::string z85(std::span<const std::uint8_t> bytes);

// A fresh invoke key: 16 random bytes as 20 characters of Z85.
std::string invoke_key();

// A random UUID v4 in its lower-case text form.
std::string uuid_v4();

}  // namespace vorn::random
