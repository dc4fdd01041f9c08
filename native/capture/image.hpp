#pragma once
// Picture files in and out: JPEG, PNG, WebP and BMP decoded to RGBA; JPEG written.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "capture/capture_store.hpp"
#include "core/result.hpp"

namespace vorn::capture {

// Decoded pixel data above this is refused like an undecodable file.
inline constexpr std::uint64_t kMaxDecodedBytes = 512ull << 20;

enum class ImageFormat { Jpeg, Png, Webp, Bmp };

// By the file name's extension alone (case-insensitive); nullopt for anything else.
std::optional<ImageFormat> format_for_name(const std::filesystem::path& path);
// By the first bytes; nullopt for anything else.
std::optional<ImageFormat> format_for_bytes(std::span<const std::uint8_t> bytes);

// Decodes bytes of a known format to RGBA. The error text is the decoder's own.
Result<Capture> decode_image(ImageFormat format, std::span<const std::uint8_t> bytes);

// A picture file, format by extension. Fails with "cannot open {path}" whatever the cause.
Result<Capture> load_image_file(const std::string& path);

// Bytes of an image file, format by signature. Fails with "unsupported image".
Result<Capture> decode_image_bytes(std::span<const std::uint8_t> bytes);

// Baseline JPEG without chroma subsampling; alpha dropped. A file created before a failure stays.
Status save_jpeg(const Capture& picture, const std::filesystem::path& path, int quality);
Result<std::vector<std::uint8_t>> encode_jpeg(const Capture& picture, int quality);

// Separable linear (triangle) resampling whose support widens with the reduction, for `channels`
// interleaved 8-bit channels.
std::vector<std::uint8_t> resize(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                 int channels, std::uint32_t new_width, std::uint32_t new_height);

}  // namespace vorn::capture
