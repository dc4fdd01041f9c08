/*
 * Steps through serialized ONNX bytes one protobuf field at a time, without decoding the graph.
 * `walk` drives a `Reader` over the buffer and hands each field to a callback. The model check
 * needs only the field numbers, while the metadata lookup walks each matching payload again as a
 * nested message. Payloads are views into the caller's bytes, so text is copied out before it is
 * returned.
 */
#include "ocr_neural/model_file.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

#include "core/files.hpp"

namespace vorn::ocr_neural {
namespace {

struct Reader {
  std::string_view bytes;
  size_t at = 0;

  // Seven bits a byte, lowest group first: AC 02 gives 0x2c | 2 << 7 = 300. Fails when the bytes
  // run out or a tenth byte still has its top bit set.
  std::optional<std::uint64_t> varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at >= bytes.size()) return std::nullopt;
      auto c = static_cast<std::uint8_t>(bytes[at++]);
      value |= std::uint64_t(c & 0x7f) << shift;
      if (c < 0x80) return value;
    }
    return std::nullopt;
  }
};

struct Field {
  std::uint64_t number = 0;
  std::string_view payload;  // length-delimited fields only
};

// Calls `each` for every field; false when the bytes end inside one.
template <class F>
bool walk(std::string_view bytes, F&& each) {
  Reader r{bytes};
  while (r.at < bytes.size()) {
    auto key = r.varint();
    if (!key) return false;
    // The low three bits tell how the value is stored, the rest is the field number: key 0x3A is
    // field 7, kind 2.
    Field field{*key >> 3, {}};
    switch (*key & 7) {
      case 0:
        if (!r.varint()) return false;
        break;
      case 1:
        if (bytes.size() - r.at < 8) return false;
        r.at += 8;
        break;
      case 5:
        if (bytes.size() - r.at < 4) return false;
        r.at += 4;
        break;
      case 2: {
        auto length = r.varint();
        // Compared with what is left, since adding a huge length to `at` could wrap round.
        if (!length || *length > bytes.size() - r.at) return false;
        field.payload = bytes.substr(r.at, *length);
        r.at += *length;
        break;
      }
      default:
        return false;
    }
    // Runs before later fields are checked, so what callbacks gathered counts only once `walk`
    // returns true.
    each(field);
  }
  return true;
}

constexpr std::uint64_t kGraphField = 7;
constexpr std::uint64_t kMetadataField = 14;

}  // namespace

Status check_model_bytes(std::string_view bytes) {
  bool has_graph = false;
  if (!walk(bytes, [&](const Field& f) { has_graph |= f.number == kGraphField; }))
    return fail("the model file is truncated or damaged");
  if (!has_graph) return fail("the file holds no ONNX model graph");
  return ok();
}

Result<std::string> read_model(const std::filesystem::path& path) {
  auto bytes = files::read(path);
  if (!bytes) return fail(fmt::format("cannot read the OCR model {}: {}", path.string(), bytes.error().message));
  if (auto checked = check_model_bytes(*bytes); !checked)
    return fail(fmt::format("the OCR model {} is unusable: {}", path.string(), checked.error().message));
  return bytes;
}

Result<std::string> model_metadata(std::string_view bytes, std::string_view key) {
  std::optional<std::string> found;
  bool whole = walk(bytes, [&](const Field& f) {
    // The first match wins, but the walk goes on so that damage further along is still noticed.
    if (f.number != kMetadataField || found) return;
    std::string_view k, v;
    walk(f.payload, [&](const Field& entry) {
      if (entry.number == 1) k = entry.payload;
      if (entry.number == 2) v = entry.payload;
    });
    if (k == key) found = std::string(v);
  });
  if (!whole) return fail("the model file is truncated or damaged");
  if (!found) return fail(fmt::format("the model has no \"{}\" metadata", key));
  return *found;
}

Result<std::vector<std::string>> dictionary_from_metadata(std::string_view bytes) {
  auto text = VORN_TRY(model_metadata(bytes, "character"));
  std::vector<std::string> classes;
  size_t start = 0;
  while (start < text.size()) {
    // Empty lines stay as classes, because a class's position is its index: "a\n\nb" gives three.
    // A final newline adds none.
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    classes.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (classes.empty()) return fail("the model's dictionary is empty");
  return classes;
}

}  // namespace vorn::ocr_neural
