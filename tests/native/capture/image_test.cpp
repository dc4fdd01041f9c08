// Picture files in and out: each format decodes to the same RGBA, names and signatures pick formats,
// and broken or foreign files fail with the short texts pages show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <filesystem>
#include <fstream>

#include "capture/image.hpp"
#include "core/files.hpp"
#include "support/temp_folder.hpp"

namespace vorn::capture {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// 4 x 3 with distinct colours; the last row half transparent.
Capture sample() {
  // Channels vary separately, so swapped channels or flipped rows change the result: the pixel at
  // x = 3, y = 2 is 180, 200, 80, 128.
  Capture p;
  p.width = 4;
  p.height = 3;
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) {
      p.rgba.push_back(std::uint8_t(x * 60));
      p.rgba.push_back(std::uint8_t(y * 100));
      p.rgba.push_back(std::uint8_t(200 - x * 40));
      p.rgba.push_back(y == 2 ? 128 : 255);
    }
  return p;
}

Bytes png_of(const Capture& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = p.width;
  image.height = p.height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer this call only reports the size needed. The second call does the writing
  // and sets size to the bytes used.
  png_image_write_to_memory(&image, nullptr, &size, 0, p.rgba.data(), 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, p.rgba.data(), 0, nullptr);
  out.resize(size);
  return out;
}

Bytes webp_of(const Capture& p) {
  std::uint8_t* data = nullptr;
  // Lossless WebP may alter the colour of fully transparent pixels; the sample has none, so an
  // exact comparison holds. The encoder allocates the buffer, hence the copy before WebPFree.
  size_t size = WebPEncodeLosslessRGBA(p.rgba.data(), int(p.width), int(p.height), int(p.width * 4), &data);
  Bytes out(data, data + size);
  WebPFree(data);
  return out;
}

// A 24-bit bottom-up BMP, and a 32-bit top-down one with bit fields.
Bytes bmp_of(const Capture& p, bool top_down_32) {
  int bpp = top_down_32 ? 32 : 24;
  // BMP rows are padded to a multiple of four bytes: three pixels at 24 bits take 9 bytes and are
  // stored as 12.
  std::uint32_t stride = ((p.width * bpp + 31) / 32) * 4;
  // Pixels start at byte 54 without masks and at 70 with them.
  std::uint32_t header = 40, masks = top_down_32 ? 16 : 0, offset = 14 + header + masks;
  Bytes b(offset + stride * p.height, 0);
  auto put32 = [&](size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, std::uint32_t(b.size()));
  put32(10, offset);
  put32(14, header);
  put32(18, p.width);
  // A negative height marks rows stored top to bottom; 3 becomes 0xFFFFFFFD.
  put32(22, top_down_32 ? std::uint32_t(-std::int32_t(p.height)) : p.height);
  b[26] = 1;
  b[28] = std::uint8_t(bpp);
  put32(30, top_down_32 ? 6 : 0);  // BI_ALPHABITFIELDS with its four masks after the header
  if (top_down_32) {
    // Masks for red, green, blue and alpha. Read as little-endian words, they match the B, G, R, A
    // byte order written below.
    put32(54, 0x00FF0000);
    put32(58, 0x0000FF00);
    put32(62, 0x000000FF);
    put32(66, 0xFF000000);
  }
  for (std::uint32_t y = 0; y < p.height; ++y) {
    // Bottom-up files hold the last picture row first, so with three rows y = 0 lands in row 2.
    std::uint32_t row = top_down_32 ? y : p.height - 1 - y;
    for (std::uint32_t x = 0; x < p.width; ++x) {
      const auto* s = &p.rgba[(size_t(y) * p.width + x) * 4];
      size_t at = offset + size_t(row) * stride + x * (bpp / 8);
      b[at] = s[2];
      b[at + 1] = s[1];
      b[at + 2] = s[0];
      if (bpp == 32) b[at + 3] = s[3];
    }
  }
  return b;
}

// The CRC that PNG chunks carry, computed bit by bit. The subtraction turns the low bit into a
// mask of all ones or zeros, so the polynomial is applied only when that bit is set.
std::uint32_t crc32_of(const std::uint8_t* data, size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The expected result for formats without alpha: colours stay, and each pixel becomes fully
// opaque.
Capture opaque(Capture p) {
  for (size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
  return p;
}

class ImageFiles : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const Bytes& bytes) {
    auto path = dir / name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before a
    // test loads the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
  }
  // Must stay above dir, which is initialised from it; members are built in declaration order.
  vorn::testing::TempFolder folder{"vorn-image"};
  fs::path dir = folder.path();
};

TEST_F(ImageFiles, LosslessFormatsDecodeToTheSamePixels) {
  Capture p = sample();
  struct Case {
    const char* name;
    Bytes bytes;
    Capture expected;
  };
  // The odd capitals check that extensions match whatever their case. The 24-bit BMP cannot store
  // alpha, so its expected pixels are opaque.
  std::vector<Case> cases{{"scene.png", png_of(p), p},
                          {"scene.WEBP", webp_of(p), p},
                          {"scene.bmp", bmp_of(p, false), opaque(p)},
                          {"alpha.Bmp", bmp_of(p, true), p}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto from_file = load_image_file(write(c.name, c.bytes));
    ASSERT_TRUE(from_file) << from_file.error().message;
    EXPECT_EQ(from_file->width, 4u);
    EXPECT_EQ(from_file->height, 3u);
    EXPECT_EQ(from_file->rgba, c.expected.rgba);
    auto from_bytes = decode_image_bytes(c.bytes);
    ASSERT_TRUE(from_bytes);
    EXPECT_EQ(from_bytes->rgba, c.expected.rgba);
  }
}

TEST_F(ImageFiles, JpegRoundTripDropsAlphaAndStaysClose) {
  Capture p;
  p.width = 64;
  p.height = 32;
  // A flat colour leaves little for JPEG to lose, so a tolerance of 3 is enough. Alpha goes in as
  // 10 and must come back as 255.
  for (std::uint32_t i = 0; i < 64 * 32; ++i) p.rgba.insert(p.rgba.end(), {200, 40, 90, 10});
  auto path = dir / "capture.jpg";
  ASSERT_TRUE(save_jpeg(p, path, 85));
  auto back = load_image_file(path.string());
  ASSERT_TRUE(back) << back.error().message;
  ASSERT_EQ(back->width, 64u);
  for (size_t i = 0; i < back->rgba.size(); i += 4) {
    EXPECT_NEAR(back->rgba[i], 200, 3);
    EXPECT_NEAR(back->rgba[i + 1], 40, 3);
    EXPECT_NEAR(back->rgba[i + 2], 90, 3);
    ASSERT_EQ(back->rgba[i + 3], 255);
  }
  // Baseline with full-resolution chroma.
  auto bytes = *files::read(path);
  tjhandle handle = tjInitDecompress();
  int w, h, subsampling, colourspace;
  ASSERT_EQ(tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &w, &h,
                                &subsampling, &colourspace),
            0);
  tjDestroy(handle);
  EXPECT_EQ(subsampling, TJSAMP_444);
  // FF C2 starts a progressive frame. Compressed data cannot imitate it, as an FF byte there is
  // followed by a zero or a restart marker.
  EXPECT_EQ(bytes.find("\xFF\xC2"), std::string::npos) << "progressive marker";
}

TEST_F(ImageFiles, FilesGoByExtensionBytesBySignature) {
  Bytes png = png_of(sample());
  struct Case {
    const char* name;
    bool opens;
  };
  // The content is the same PNG throughout, so only the name decides. ".png" is a bare dot name
  // without an extension, and "scene.png." ends in an empty one.
  for (auto c : std::vector<Case>{{"scene.PNG", true},
                                  {"scene.apng", true},
                                  {"scene.jpg", false},  // a PNG under a JPEG name
                                  {"scene", false},
                                  {".png", false},
                                  {"scene.png.", false},
                                  {"scene.gif", false}}) {
    auto path = write(c.name, png);
    auto result = load_image_file(path);
    EXPECT_EQ(result.has_value(), c.opens) << c.name;
    if (!result) {
      // A wrong name, content that does not fit the extension and a missing file share this text,
      // with the path as it was passed in.
      EXPECT_EQ(result.error().message, "cannot open " + path);
    }
  }
  EXPECT_TRUE(decode_image_bytes(png));
  auto missing = load_image_file((dir / "nothing.png").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "cannot open " + (dir / "nothing.png").string());
}

TEST(ImageBytes, ForeignEmptyAndBrokenBytesAreUnsupported) {
  Bytes png = png_of(sample());
  // The signature and header chunk take 33 bytes, so 40 cuts off inside the next chunk.
  Bytes truncated(png.begin(), png.begin() + 40);
  // The segment claims 16 bytes, two of them its own length, but only 8 of the remaining 14
  // follow.
  Bytes corrupt_jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 2, 3};
  Bytes gif{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
  Bytes bmp_rle = bmp_of(sample(), false);
  bmp_rle[30] = 1;  // BI_RLE8
  // WebP shares the RIFF container, so the type at byte 8 has to be checked too.
  Bytes riff_not_webp{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  // Half a JPEG: its header is whole, so a lenient decoder shows the top half over grey.
  Capture busy;
  busy.width = busy.height = 256;
  // The product wraps at 32 bits and its top byte serves as noise: i = 1 gives 158, i = 2 gives
  // 60. Noise compresses badly, so half the file ends well inside the pixel data.
  for (std::uint32_t i = 0; i < 256 * 256 * 4; ++i) busy.rgba.push_back(std::uint8_t(i * 2654435761u >> 24));
  auto jpeg = encode_jpeg(busy, 90);
  ASSERT_TRUE(jpeg);
  Bytes half_jpeg(jpeg->begin(), jpeg->begin() + std::ptrdiff_t(jpeg->size() / 2));
  // The whole file must decode, so that the failure of its half can only come from the cut.
  ASSERT_TRUE(decode_image_bytes(*jpeg));
  for (const Bytes& bytes : {Bytes{}, gif, truncated, corrupt_jpeg, bmp_rle, riff_not_webp, half_jpeg}) {
    auto result = decode_image_bytes(bytes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "unsupported image");
  }
}

TEST(ImageBytes, PicturesAboveTheDecodeLimitAreRefusedBeforeAllocating) {
  // A valid PNG header of 20000 x 20000 (1.6 GB of RGBA) with no pixel data behind it.
  Bytes png = png_of(sample());
  auto put_be = [&](size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = std::uint8_t(v >> (24 - 8 * i));
  };
  // Width and height are big-endian at bytes 16 and 20, after the 8-byte signature and the chunk's
  // length and type.
  put_be(16, 20000);
  put_be(20, 20000);
  // The checksum covers the 4-byte type and 13 data bytes, from byte 12. Left stale, it could get
  // the file rejected as corrupt before its size is considered.
  std::uint32_t crc = crc32_of(png.data() + 12, 17);
  put_be(29, crc);
  auto result = decode_image(ImageFormat::Png, png);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "picture too large");
}

TEST(Resize, AveragesOnDownscaleAndKeepsFlatAreasFlat) {
  // 4 x 1 grey halved: a triangle two pixels wide weighs 0.75, 0.75 and 0.25 of the neighbours.
  std::vector<std::uint8_t> row{0, 100, 200, 255};
  auto half = resize(row, 4, 1, 1, 2, 1);
  ASSERT_EQ(half.size(), 2u);
  // The first output pixel is centred at 1.0 between sources at 0.5 and 1.5. Weights past the edge
  // are dropped and the rest divided by their sum: 125 / 1.75 is about 71. The second pixel
  // mirrors this, at about 209.
  EXPECT_NEAR(half[0], (0 * 0.75 + 100 * 0.75 + 200 * 0.25) / 1.75, 1);
  EXPECT_NEAR(half[1], (100 * 0.25 + 200 * 0.75 + 255 * 0.75) / 1.75, 1);
  // Neither 300 to 123 nor 200 to 45 is a whole ratio, so weights differ between output pixels.
  // Unless each set is normalised, 77 would drift.
  std::vector<std::uint8_t> flat(size_t(300) * 200 * 4, 77);
  auto small = resize(flat, 300, 200, 4, 123, 45);
  ASSERT_EQ(small.size(), size_t(123) * 45 * 4);
  for (auto v : small) ASSERT_EQ(v, 77);
}

}  // namespace
}  // namespace vorn::capture
