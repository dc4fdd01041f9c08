#pragma once
// Requests to the AnkiConnect add-on of a running Anki: one POST of {action, params, version 6} per call,
// through the process's HTTP client.
#include <optional>
#include <string>
#include <string_view>

#include "anki/limits.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace vorn::anki {

// AnkiConnect's own default; used when the settings hold no text at /anki/url.
inline constexpr const char* kDefaultConnectUrl = "http://127.0.0.1:8765";

inline constexpr const char* kUnreachable = "Can't reach Anki. Is Anki open with the AnkiConnect add-on installed?";

// The codes the pages tell Anki's failures apart by: Anki not there at all, a note Anki already holds,
// and any other action AnkiConnect refused.
inline constexpr std::string_view kUnreachableCode = "anki_unreachable";
inline constexpr std::string_view kDuplicateCode = "anki_duplicate";
inline constexpr std::string_view kRefusedCode = "anki_refused";

// The request body: compact, members in key order (action, params, version); null params become {}.
std::string connect_body(const std::string& action, const json& params);

// Sends one action and returns the reply's `result` (null when absent), or the error the page shows.
Result<json> anki_connect_request(const std::string& url, const std::string& action, const json& params,
                                  const Limits& limits = {});

}  // namespace vorn::anki
