/*
 * Turns picture files or bytes into tightly packed RGBA, writes JPEG, and resamples interleaved
 * 8-bit pixels. A format is found from the name or from the first bytes, and decode_image passes
 * the data to that format's decoder. Each decoder reads the dimensions first, has check_size judge
 * them, and only then allocates through blank and fills the pixels. The two loading functions
 * replace the decoder's error with one fixed text, while decode_image keeps it. Resizing stands
 * apart: it computes weights for each axis once and applies them in two passes.
 */
#include "capture/image.hpp"

#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "core/files.hpp"

namespace vorn::capture {

namespace {

struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// Must run before blank, since the sizes come from the file. At four bytes a pixel, 16384 x 8192
// is exactly 512 MiB and passes; one more row is refused.
Status check_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return fail("empty picture");
  if (width * height * 4 > kMaxDecodedBytes) return fail("picture too large");
  return ok();
}

// Widening to size_t before multiplying keeps the byte count from wrapping at 32 bits. The pixels
// start as zero, transparent black.
Capture blank(std::uint32_t width, std::uint32_t height) {
  Capture picture;
  picture.width = width;
  picture.height = height;
  picture.rgba.resize(size_t(width) * height * 4);
  return picture;
}

Result<Capture> decode_jpeg(std::span<const std::uint8_t> bytes) {
  TjHandle handle(tjInitDecompress());
  if (!handle) return fail(tjGetErrorStr());
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                          &subsampling, &colourspace) != 0)
    return fail(tjGetErrorStr2(handle.get()));
  VORN_CHECK(check_size(std::uint32_t(width), std::uint32_t(height)));
  Capture picture = blank(std::uint32_t(width), std::uint32_t(height));
  // Corrupt or truncated data is only a warning to the decoder, which fills the rest with grey: such a
  // picture is not the one the file holds, so any warning refuses it.
  if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), picture.rgba.data(), width, 0,
                    height, TJPF_RGBA, TJFLAG_STOPONWARNING) != 0)
    return fail(tjGetErrorStr2(handle.get()));
  return picture;
}

Result<Capture> decode_png(std::span<const std::uint8_t> bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return fail(image.message);
  // Releases libpng's read state when the size is refused before the pixels are read. Once
  // png_image_finish_read has run, libpng has released it already and this does nothing.
  struct Free {
    png_image* image;
    ~Free() { png_image_free(image); }
  } free_image{&image};
  if (auto size = check_size(image.width, image.height); !size) return std::unexpected(size.error());
  // Set after the header is read, because that call stores the file's own format here. With this
  // value libpng converts palettes, greys and 16-bit channels to 8-bit RGBA.
  image.format = PNG_FORMAT_RGBA;
  Capture picture = blank(image.width, image.height);
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) return fail(image.message);
  return picture;
}

Result<Capture> decode_webp(std::span<const std::uint8_t> bytes) {
  int width = 0, height = 0;
  if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height)) return fail("not a WebP picture");
  VORN_CHECK(check_size(std::uint32_t(width), std::uint32_t(height)));
  Capture picture = blank(std::uint32_t(width), std::uint32_t(height));
  // The decoder gets the buffer's size as well as the row stride, so it fails instead of writing
  // past the end.
  if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), picture.rgba.data(), picture.rgba.size(), width * 4))
    return fail("WebP decoding failed");
  return picture;
}

// ---- BMP: uncompressed and bit-field pictures of 1 to 32 bits; RLE is refused.

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

// One channel of a bit-field pixel. shift counts the zero bits below the mask and max is the
// channel's largest value, so read can stretch it to 0..255. Mask 0x7C00 gives shift 10 and max
// 31; the pixel 0x4000 then holds 16, and 16 * 255 / 31 gives 131.
struct Field {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;
  explicit Field(std::uint32_t m = 0) : mask(m) {
    // A zero mask has no set bit for the loop below to stop at, and its max of 0 must never be a
    // divisor; read returns early for it too.
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    max = m >> shift;
  }
  std::uint8_t read(std::uint32_t v, std::uint8_t absent) const {
    if (!mask) return absent;
    return static_cast<std::uint8_t>(((v & mask) >> shift) * 255 / max);
  }
};

// Works in a fixed order: header, then masks, then palette, then a check that all rows lie inside
// the file, then the pixels. The info header starts at byte 14, after the file header, so its
// fields are read at 14 plus their offset.
Result<Capture> decode_bmp(std::span<const std::uint8_t> b) {
  // 26 bytes are the 14-byte file header and the smallest info header of 12, which covers each
  // field read before the header's own length is checked.
  if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return fail("not a BMP picture");
  std::uint32_t data_offset = le32(&b[10]);
  std::uint32_t header = le32(&b[14]);
  // The sum is made in 64 bits, so a header length near 2^32 cannot wrap and pass.
  if (14ull + header > b.size()) return fail("truncated BMP header");
  std::int64_t width = 0, height = 0;
  int bpp = 0;
  std::uint32_t compression = 0, colours = 0;
  // The 12-byte header holds unsigned 16-bit sizes and has no compression or colour count, so
  // those stay 0: uncompressed, with a full palette.
  if (header == 12) {
    width = le16(&b[18]);
    height = le16(&b[20]);
    bpp = le16(&b[24]);
  } else if (header >= 40) {
    width = std::int32_t(le32(&b[18]));
    height = std::int32_t(le32(&b[22]));
    bpp = le16(&b[28]);
    compression = le32(&b[30]);
    colours = le32(&b[46]);
  } else {
    return fail("unknown BMP header");
  }
  // A negative height means that the top row is stored first. In 64 bits even the smallest 32-bit
  // value can be negated.
  bool top_down = height < 0;
  if (top_down) height = -height;
  if (width <= 0 || height <= 0) return fail("empty picture");
  VORN_CHECK(check_size(std::uint64_t(width), std::uint64_t(height)));

  Field red, green, blue, alpha;
  if (compression == 3 || compression == 6) {  // BI_BITFIELDS, BI_ALPHABITFIELDS
    if (bpp != 16 && bpp != 32) return fail("bit fields need 16 or 32 bits");
    // The masks follow a 40-byte header, or sit inside a larger one.
    size_t at = 14 + 40;
    if (at + 12 > b.size()) return fail("truncated BMP masks");
    red = Field(le32(&b[at]));
    green = Field(le32(&b[at + 4]));
    blue = Field(le32(&b[at + 8]));
    // An alpha mask is read only when the compression announces one or the header is long enough
    // for four masks (40 + 16 = 56). Otherwise these bytes may belong to something else, and the
    // picture stays opaque.
    if ((compression == 6 || header >= 56) && at + 16 <= b.size()) alpha = Field(le32(&b[at + 12]));
  } else if (compression != 0) {
    return fail("compressed BMP pictures are not supported");
  } else if (bpp == 16) {
    // Without masks in the file, 16-bit pixels hold five bits for each colour. The top bit is
    // ignored, as no alpha mask is set.
    red = Field(0x7C00);
    green = Field(0x03E0);
    blue = Field(0x001F);
  } else if (bpp == 32) {
    red = Field(0xFF0000);
    green = Field(0xFF00);
    blue = Field(0xFF);
  }
  // Has to precede the palette and the pixel loop, which shift and divide by the depth: a depth of
  // 0 would divide by zero at 8 / bpp.
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return fail("unsupported BMP depth");

  std::vector<std::array<std::uint8_t, 3>> palette;
  if (bpp <= 8) {
    size_t entry = header == 12 ? 3 : 4;
    // A colour count of 0 stands for the full palette, for instance 1 << 4 = 16 entries at 4 bits.
    size_t count = colours ? colours : (size_t(1) << bpp);
    size_t at = 14 + header + ((compression == 3 && header == 40) ? 12 : 0);
    if (count > 256 || at + count * entry > b.size()) return fail("truncated BMP palette");
    // Entries are stored blue, green, red and are turned round here, so the pixel loop can copy
    // them as they are.
    for (size_t i = 0; i < count; ++i)
      palette.push_back({b[at + i * entry + 2], b[at + i * entry + 1], b[at + i * entry]});
  }

  // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
  // = 4 words, so 16 bytes for 15 of pixels.
  std::uint64_t stride = ((std::uint64_t(width) * bpp + 31) / 32) * 4;
  // The offset is compared first, so the subtraction cannot wrap below zero.
  if (data_offset > b.size() || stride * std::uint64_t(height) > b.size() - data_offset)
    return fail("truncated BMP pixel data");
  Capture picture = blank(std::uint32_t(width), std::uint32_t(height));
  bool any_alpha = false;
  for (std::int64_t row = 0; row < height; ++row) {
    const std::uint8_t* src = b.data() + data_offset + stride * std::uint64_t(row);
    // Rows normally run from the bottom up: at height 3, stored row 0 lands in y = 2.
    std::int64_t y = top_down ? row : height - 1 - row;
    std::uint8_t* dst = picture.rgba.data() + std::uint64_t(y) * std::uint64_t(width) * 4;
    for (std::int64_t x = 0; x < width; ++x, dst += 4) {
      if (bpp <= 8) {
        int per_byte = 8 / bpp;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 gives shift 4 and x = 1
        // gives shift 0.
        int shift = 8 - bpp * (1 + int(x % per_byte));
        std::uint32_t index = (src[x / per_byte] >> shift) & ((1u << bpp) - 1);
        // The file may declare fewer colours than the depth can index, so a pixel can point beyond
        // the palette.
        if (index >= palette.size()) return fail("BMP palette index out of range");
        dst[0] = palette[index][0];
        dst[1] = palette[index][1];
        dst[2] = palette[index][2];
        dst[3] = 255;
      } else if (bpp == 24) {
        dst[0] = src[x * 3 + 2];
        dst[1] = src[x * 3 + 1];
        dst[2] = src[x * 3];
        dst[3] = 255;
      } else {
        std::uint32_t v = bpp == 16 ? le16(src + x * 2) : le32(src + x * 4);
        dst[0] = red.read(v, 0);
        dst[1] = green.read(v, 0);
        dst[2] = blue.read(v, 0);
        dst[3] = alpha.read(v, 255);
        any_alpha = any_alpha || dst[3] != 0;
      }
    }
  }
  // An alpha mask that is zero everywhere means the writer did not fill it in.
  if (alpha.mask && !any_alpha)
    for (size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
  return picture;
}

bool has_prefix(std::span<const std::uint8_t> bytes, std::string_view prefix, size_t at = 0) {
  return bytes.size() >= at + prefix.size() && std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

// Output pixel i reads input pixels around its centre with triangle weights, normalised.
struct Taps {
  // Index of the first input pixel read; the others follow it without gaps.
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<float> weights;  // count[i] weights per output pixel, at offset[i]
  // Needed because counts differ: outputs near a border have fewer inputs.
  std::vector<size_t> offset;
};

// Computes the weights for one axis. Going from 4 to 2 pixels, scale and support are 2; output 0
// has its centre at 1 and reads inputs 0 to 2 with weights 0.75, 0.75 and 0.25, divided by their
// sum of 1.75. When enlarging, support stays 1, which blends neighbouring pixels.
Taps taps_for(std::uint32_t in, std::uint32_t out) {
  Taps taps;
  double scale = double(in) / out;
  double support = std::max(1.0, scale);
  for (std::uint32_t i = 0; i < out; ++i) {
    double centre = (i + 0.5) * scale;
    auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min<std::int64_t>(hi, in);
    taps.offset.push_back(taps.weights.size());
    double total = 0;
    std::uint32_t first = std::uint32_t(lo), count = 0;
    for (std::int64_t j = lo; j < hi; ++j) {
      double w = std::max(0.0, 1.0 - std::abs((j + 0.5 - centre) / support));
      taps.weights.push_back(float(w));
      total += w;
      ++count;
    }
    if (total <= 0) {  // cannot happen with support >= 1, but never divide by zero
      taps.weights.resize(taps.offset.back());
      taps.weights.push_back(1.0f);
      first = std::uint32_t(std::min<double>(std::floor(centre), in - 1));
      count = 1;
      total = 1;
    }
    // Weights that sum to 1 keep an even area at its brightness, also at the borders, where part
    // of the triangle was cut off.
    for (size_t k = taps.offset.back(); k < taps.weights.size(); ++k) taps.weights[k] = float(taps.weights[k] / total);
    taps.first.push_back(first);
    taps.count.push_back(count);
  }
  return taps;
}

}  // namespace

std::optional<ImageFormat> format_for_name(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  // A name such as ".png" or "picture." has no extension here.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (ext == "jpg" || ext == "jpeg" || ext == "jfif") return ImageFormat::Jpeg;
  if (ext == "png" || ext == "apng") return ImageFormat::Png;
  if (ext == "webp") return ImageFormat::Webp;
  if (ext == "bmp") return ImageFormat::Bmp;
  return std::nullopt;
}

std::optional<ImageFormat> format_for_bytes(std::span<const std::uint8_t> bytes) {
  if (has_prefix(bytes, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (has_prefix(bytes, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  // RIFF also wraps other kinds of file, so the type after the four-byte length, at byte 8, must
  // match too.
  if (has_prefix(bytes, "RIFF") && has_prefix(bytes, "WEBP", 8)) return ImageFormat::Webp;
  if (has_prefix(bytes, "BM")) return ImageFormat::Bmp;
  return std::nullopt;
}

Result<Capture> decode_image(ImageFormat format, std::span<const std::uint8_t> bytes) {
  switch (format) {
    case ImageFormat::Jpeg:
      return decode_jpeg(bytes);
    case ImageFormat::Png:
      return decode_png(bytes);
    case ImageFormat::Webp:
      return decode_webp(bytes);
    case ImageFormat::Bmp:
      return decode_bmp(bytes);
  }
  return fail("unknown format");
}

// The extension alone picks the decoder, so a PNG named .jpg fails here, while decode_image_bytes
// would accept the same bytes.
Result<Capture> load_image_file(const std::string& path) {
  auto cannot_open = [&] { return fail("cannot open " + path); };
  auto format = format_for_name(path);
  if (!format) return cannot_open();
  auto bytes = files::read(path);
  if (!bytes) return cannot_open();
  auto picture = decode_image(*format, std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!picture) return cannot_open();
  return picture;
}

Result<Capture> decode_image_bytes(std::span<const std::uint8_t> bytes) {
  auto format = format_for_bytes(bytes);
  if (!format) return fail("unsupported image");
  auto picture = decode_image(*format, bytes);
  if (!picture) return fail("unsupported image");
  return picture;
}

Result<std::vector<std::uint8_t>> encode_jpeg(const Capture& picture, int quality) {
  if (picture.width == 0 || picture.height == 0) return fail("cannot encode an empty picture");
  TjHandle handle(tjInitCompress());
  if (!handle) return fail(tjGetErrorStr());
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  int status = tjCompress2(handle.get(), picture.rgba.data(), int(picture.width), 0, int(picture.height), TJPF_RGBA,
                           &buffer, &size, TJSAMP_444, std::clamp(quality, 1, 100), 0);
  // Takes the buffer that TurboJPEG allocated before the status is looked at, so it is freed with
  // tjFree on failure as well.
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(buffer, [](unsigned char* p) { tjFree(p); });
  if (status != 0) return fail(tjGetErrorStr2(handle.get()));
  return std::vector<std::uint8_t>(buffer, buffer + size);
}

Status save_jpeg(const Capture& picture, const std::filesystem::path& path, int quality) {
  // Encoding comes before opening, because "wb" empties an existing file: a failed encode leaves
  // it as it was.
  auto bytes = VORN_TRY(encode_jpeg(picture, quality));
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) return fail(files::os_error_text(errno));
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return fail(files::os_error_text(errno));
  // Buffered bytes may reach the disk only on closing, so a full disk can show up here. release
  // keeps the deleter from closing the file a second time.
  if (std::fclose(file.release()) != 0) return fail(files::os_error_text(errno));
  return ok();
}

// Gives an empty result when any side is 0. `pixels` must hold width * height * channels bytes;
// the size is not checked here.
std::vector<std::uint8_t> resize(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                 int channels, std::uint32_t new_width, std::uint32_t new_height) {
  if (new_width == 0 || new_height == 0 || width == 0 || height == 0) return {};
  Taps tx = taps_for(width, new_width), ty = taps_for(height, new_height);
  // Horizontal pass into floats, then vertical pass to bytes.
  std::vector<float> middle(size_t(new_width) * height * channels);
  // The first pass narrows or widens each input row but keeps the input height. Its sums stay
  // floats, so rounding happens once, at the end.
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels.data() + size_t(y) * width * channels;
    float* out = middle.data() + size_t(y) * new_width * channels;
    for (std::uint32_t x = 0; x < new_width; ++x) {
      const float* w = tx.weights.data() + tx.offset[x];
      for (int c = 0; c < channels; ++c) {
        float sum = 0;
        for (std::uint32_t k = 0; k < tx.count[x]; ++k) sum += w[k] * row[size_t(tx.first[x] + k) * channels + c];
        out[size_t(x) * channels + c] = sum;
      }
    }
  }
  std::vector<std::uint8_t> result(size_t(new_width) * new_height * channels);
  std::vector<float> line(size_t(new_width) * channels);
  for (std::uint32_t y = 0; y < new_height; ++y) {
    // The line collects the weighted input rows of one output row and must start again from zero.
    std::fill(line.begin(), line.end(), 0.0f);
    const float* w = ty.weights.data() + ty.offset[y];
    for (std::uint32_t k = 0; k < ty.count[y]; ++k) {
      const float* src = middle.data() + size_t(ty.first[y] + k) * new_width * channels;
      for (size_t i = 0; i < line.size(); ++i) line[i] += w[k] * src[i];
    }
    std::uint8_t* out = result.data() + size_t(y) * new_width * channels;
    for (size_t i = 0; i < line.size(); ++i)
      out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(line[i]), 0L, 255L));
  }
  return result;
}

}  // namespace vorn::capture
