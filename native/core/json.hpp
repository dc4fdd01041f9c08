#pragma once
// JSON helpers shared by every module. Objects keep their members in ascending byte order of the key.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "core/result.hpp"

namespace vorn {

using json = nlohmann::json;

namespace jsonx {

// Parses a whole text; trailing characters are an error.
Result<json> parse(std::string_view text);

// As parse, and a member repeated inside one object is an error too ("duplicate field `key`").
Result<json> parse_strict(std::string_view text);

// The member names leading to the first member repeated inside one object, that member last (array
// steps are left out); nullopt when there is none or the text is not JSON.
std::optional<std::vector<std::string>> first_duplicate(std::string_view text);

// Compact text; invalid UTF-8 in strings is replaced rather than thrown on.
std::string dump(const json& value);

// The settings file form: two-space indentation, UTF-8 unescaped, no final newline.
std::string pretty(const json& value);

// The reader's text for a value of the wrong kind: "invalid type: string \"true\", expected a boolean".
std::string mismatch(const json& found, std::string_view expected);

// Appends a number as the fixed-order replies write floats: the shortest text that reads back as the
// same value, always with a fraction or exponent, and null for NaN and infinities.
void append_float(std::string& out, double value);
void append_float(std::string& out, float value);

// A JSON pointer (RFC 6901) lookup; nullptr when it designates nothing.
const json* find(const json& document, std::string_view pointer);

}  // namespace jsonx
}  // namespace vorn
