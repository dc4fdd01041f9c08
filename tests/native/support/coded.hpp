#pragma once
// A failure as the pages receive it: its code beside its text.
#include <string>

#include "core/json.hpp"

namespace vorn::testing {

inline json wire(const Error& error) { return jsonx::error_value(error); }

inline json coded(const std::string& code, const std::string& message) {
  return json{{"code", code}, {"message", message}};
}

}  // namespace vorn::testing
