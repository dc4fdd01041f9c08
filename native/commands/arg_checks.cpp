/*
 * Judges single JSON values for the command table: nullopt accepts the value, a text says what was
 * wrong with it. List checks stop at the first bad element and report that one. raw_body serves
 * the commands whose payload is bytes.
 */
#include "commands/command.hpp"

namespace vorn::commands {

std::optional<std::string> check_text(const json& v) {
  if (v.is_string()) return std::nullopt;
  return jsonx::mismatch(v, "a string");
}

std::optional<std::string> check_bool(const json& v) {
  if (v.is_boolean()) return std::nullopt;
  return jsonx::mismatch(v, "a boolean");
}

std::optional<std::string> check_u64(const json& v) {
  if (v.is_number_unsigned()) return std::nullopt;
  // A negative integer has the right type but a wrong value, so -5 is named in the text; 1.5 falls
  // through to the type mismatch.
  if (v.is_number_integer()) return "invalid value: integer `" + v.dump() + "`, expected u64";
  return jsonx::mismatch(v, "u64");
}

std::optional<std::string> check_number(const json& v) {
  if (v.is_number()) return std::nullopt;
  return jsonx::mismatch(v, "f64");
}

std::optional<std::string> check_text_list(const json& v) {
  if (!v.is_array()) return jsonx::mismatch(v, "a sequence");
  for (const auto& element : v)
    if (!element.is_string()) return jsonx::mismatch(element, "a string");
  return std::nullopt;
}

std::optional<std::string> check_rect(const json& v) {
  if (!v.is_array()) return jsonx::mismatch(v, "an array of length 4");
  if (v.size() != 4) return "invalid length " + std::to_string(v.size()) + ", expected an array of length 4";
  for (const auto& n : v)
    if (auto bad = check_number(n)) return bad;
  return std::nullopt;
}

Result<const shell::Bytes*> raw_body(const Call& call, std::string_view error) {
  // The pointer leads into the call's own payload and must not outlive it.
  const auto* bytes = std::get_if<shell::Bytes>(&call.request.payload);
  if (!bytes) return fail(std::string(error));
  return bytes;
}

}  // namespace vorn::commands
