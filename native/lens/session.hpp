#pragma once
// The JSON forms of the Lens records, members in their declared order.
#include <string>

#include "lens/lens_state.hpp"

namespace vorn::lens {

std::string serialize_session(const LensSession& session);
void serialize_capture_info(const CaptureInfo& info, std::string& out);
void serialize_foreground_app(const std::optional<platform::ForegroundApp>& app, std::string& out);

// Now, in whole milliseconds since 1970 (0 for a clock set earlier).
std::int64_t unix_millis();

// A JSON string payload: the text quoted and escaped.
std::string str_event_payload(std::string_view text);

}  // namespace vorn::lens
