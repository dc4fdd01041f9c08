#pragma once
// The Lens: the game window to bring back, the session on screen, and whether an open is under way.
// Each member has its own guard; no code holds the two locks at once.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "ocr/ocr_result.hpp"
#include "platform/linux/displays.hpp"
#include "platform/linux/foreground.hpp"

namespace vorn::lens {

struct CaptureInfo {
  std::string id;  // UUID v4; the key in CaptureStore and the JPEG's file name
  std::uint32_t width = 0, height = 0;
  std::optional<platform::MonitorInfo> monitor;  // none for an ingested image
  std::optional<platform::ForegroundApp> app;    // none for an ingested image or our own window in front
  std::int64_t created_at = 0;                   // ms since 1970
  std::optional<std::string> image_path;
  std::string source;  // "screen" or "image"
};

struct LensSession {
  CaptureInfo capture;
  std::optional<ocr::OcrResult> ocr;
  std::optional<std::string> ocr_error;
  std::string lang;
  double safe_top = 0;
};

struct LensState {
  std::mutex target_lock;
  std::optional<platform::ForegroundApp> target;
  std::mutex session_lock;
  std::optional<LensSession> session;
  // Stops the read of the session's text once the session closes or a newer capture replaces it.
  // Under session_lock.
  std::stop_source reading;
  std::atomic<bool> opening{false};
  // The overlay was shown since a capture last made sure the screen no longer shows it.
  std::atomic<bool> overlay_shown{false};
  // The capture warm-up's pixels, for the first Lens to capture into: a new screen-sized buffer is handed
  // out by the system page by page as it is first written, which on a loaded machine cost a capture up to
  // a few hundred milliseconds. The capture writes every pixel, so nothing of the warm-up ever shows. The
  // first Lens takes it as its own picture; a warm-up that finishes after that keeps nothing.
  std::mutex spare_lock;
  platform::Pixels spare;
  bool opened_once = false;  // under spare_lock
};

}  // namespace vorn::lens
