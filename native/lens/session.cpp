/*
 * Writes the Lens records as JSON text by appending to one string, the session's writer calling
 * those for the capture and the app in front. Building the text by hand keeps the members in their
 * declared order. An absent optional is written as null, so its key is still there.
 */
#include "lens/session.hpp"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "core/json.hpp"

namespace vorn::lens {

namespace {

// Goes through the JSON library so that quotes, backslashes and control characters in names and
// paths come out escaped.
std::string json_quote(std::string_view text) { return jsonx::dump(json(std::string(text))); }

void write_f64(std::string& out, double v) {
  // JSON has no form for NaN or infinity.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  auto text = fmt::format("{}", v);
  // Keeps a whole number recognisable as a float: "24" becomes "24.0", while "0.5" and "1e+30"
  // stay as they are.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  out += text;
}

}  // namespace

void serialize_foreground_app(const std::optional<platform::ForegroundApp>& app, std::string& out) {
  if (!app) {
    out += "null";
    return;
  }
  out += "{\"name\":" + json_quote(app->name) +
         ",\"bundleId\":" + (app->bundle_id ? json_quote(*app->bundle_id) : "null") +
         ",\"handle\":" + std::to_string(app->handle) + "}";
}

void serialize_capture_info(const CaptureInfo& c, std::string& out) {
  out += "{\"id\":" + json_quote(c.id) + ",\"width\":" + std::to_string(c.width) +
         ",\"height\":" + std::to_string(c.height) + ",\"monitor\":";
  if (c.monitor)
    platform::serialize_monitor(*c.monitor, out);
  else
    out += "null";
  out += ",\"app\":";
  serialize_foreground_app(c.app, out);
  out += ",\"createdAt\":" + std::to_string(c.created_at) +
         ",\"imagePath\":" + (c.image_path ? json_quote(*c.image_path) : "null") +
         ",\"source\":" + json_quote(c.source) + "}";
}

std::string serialize_session(const LensSession& s) {
  std::string out = "{\"capture\":";
  serialize_capture_info(s.capture, out);
  out += ",\"ocr\":";
  if (s.ocr)
    ocr::serialize_ocr_result(*s.ocr, out);
  else
    out += "null";
  out += ",\"ocrError\":" + (s.ocr_error ? json_quote(*s.ocr_error) : "null") + ",\"lang\":" + json_quote(s.lang) +
         ",\"safeTop\":";
  write_f64(out, s.safe_top);
  out += '}';
  return out;
}

std::int64_t unix_millis() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : ms;
}

std::string str_event_payload(std::string_view text) { return json_quote(text); }

}  // namespace vorn::lens
