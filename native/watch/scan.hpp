#pragma once
// One scan of the screen: capture, a 48 x 27 grey thumbnail to tell an unchanged frame, and OCR of a
// changed one. Capture and OCR come through `Sources`, so tests feed their own pictures.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/capture_store.hpp"
#include "core/result.hpp"
#include "ocr/languages.hpp"
#include "ocr/ocr_result.hpp"
#include "platform/linux/displays.hpp"
#include "platform/linux/foreground.hpp"
#include "watch/watch_state.hpp"

namespace vorn::watch {

inline constexpr std::uint32_t kThumbWidth = 48, kThumbHeight = 27;
inline constexpr std::size_t kThumbBytes = std::size_t{kThumbWidth} * kThumbHeight;

struct Frame {
  platform::MonitorInfo monitor;
  capture::Capture picture;  // RGBA
};

// What the watcher needs of the desktop. Every call may block; the watcher makes them on the blocking
// pool (the foreground lookup on its own task).
class Sources {
 public:
  virtual ~Sources() = default;
  // Picks the display (the id, else the one under the mouse, else the primary one) and captures it into
  // `frame`, reusing the storage of its picture when the display keeps its size.
  virtual Status capture(std::optional<std::uint32_t> monitor_id, Frame& frame) = 0;
  virtual Result<ocr::OcrResult> recognize(const capture::Capture& picture, const ocr::OcrOptions& options) = 0;
  virtual std::optional<platform::ForegroundApp> foreground() = 0;
  // Whether one of the program's own windows (main, the Lens, the popup) is in front: its words are not
  // a game's.
  virtual bool own_window_in_front() = 0;
  // Whether the user has put the keyboard focus into the popup (a click or a key): the popup is in use.
  virtual bool popup_focused(std::optional<std::uint64_t> popup_window) = 0;
};

// XRandR + XShm capture, the Tesseract pool, _NET_ACTIVE_WINDOW.
std::shared_ptr<Sources> desktop_sources();

// The triangle-filter resize to 48 x 27 (vertical pass first, into floats) and grey = (3R + 6G + B) / 10.
// Keeps its buffers between frames.
class Thumbnailer {
 public:
  void make(const capture::Capture& picture, std::vector<std::uint8_t>& out);

 private:
  struct Taps {
    std::vector<std::uint32_t> first, count;
    std::vector<float> weights;
    std::vector<std::size_t> offset;
  };
  static void build(Taps& taps, std::uint32_t in, std::uint32_t out);
  Taps rows_, columns_;
  std::uint32_t width_ = 0, height_ = 0;
  std::vector<float> middle_;  // 27 rows of the source's width, RGB
};

std::vector<std::uint8_t> grey_thumbnail(const capture::Capture& picture);

// How two thumbnails of the same, non-zero length differ: the mean absolute difference, and how many
// cells differ by more than kCellLevels.
struct FrameChange {
  float mean = 0;
  std::uint32_t cells = 0;
};
FrameChange frame_change(std::span<const std::uint8_t> fresh, std::span<const std::uint8_t> stored);

// A frame is changed when the whole picture moved (a mean difference of 1.5 or more) or one part of it
// did: kChangedCells cells or more differ by more than kCellLevels. On rendered screens from 720p to 4K
// a new page of two or three lines in the same dialogue box (36 to 48 px at 1080p, Latin or Japanese)
// moves the mean by 0.2 to 1.8, mostly under 1.5, while 18 or more cells change by more than 4 levels
// (17 for three lines at 28 px); a blinking "next" arrow, a twinkle, a blinking text cursor or a
// flickering torch changes at most 6 (bench/watch_bench.cpp, "frames").
inline constexpr float kMeanChange = 1.5f;
inline constexpr int kCellLevels = 4;
inline constexpr std::uint32_t kChangedCells = 10;
bool frame_unchanged(const FrameChange& change);
bool frame_unchanged(std::span<const std::uint8_t> fresh, std::span<const std::uint8_t> stored);

struct ScanOutcome {
  enum class Kind { Unchanged, Failed, Recognised } kind = Kind::Unchanged;
  std::string error;                // Failed
  std::vector<ocr::OcrLine> lines;  // Recognised
  platform::MonitorInfo monitor;    // Recognised
};

// What one scan keeps for the next: the resize's buffers and the captured frame, whose pixels are
// captured again into the same storage while the display keeps its size.
struct ScanMemory {
  Thumbnailer thumbnailer;
  Frame frame;
};

// One scan; blocking. Stores the thumbnail of a changed frame; counts a successful recognition.
ScanOutcome scan_screen(WatchState& state, Sources& sources, ScanMemory& memory,
                        std::optional<std::uint32_t> monitor_id, const ocr::OcrOptions& options);

}  // namespace vorn::watch
