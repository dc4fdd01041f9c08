/*
 * Turns a captured screen into recognised text lines, but only when it looks different from the
 * last frame judged changed. `scan_screen` captures into the caller's `ScanMemory`, has
 * `Thumbnailer::make` shrink the picture to grey, compares the result with
 * `WatchState::thumbnail`, and hands a changed picture to OCR. The stored thumbnail is shared, so
 * it is compared and replaced under `thumbnail_lock`, while the slow capture and OCR run outside
 * that lock. `DesktopSources` backs these steps with the X11 desktop.
 */
#include "watch/scan.hpp"

#include <algorithm>
#include <cmath>

#include "core/log.hpp"
#include "ocr/engine.hpp"
#include "platform/linux/x11.hpp"

#include <X11/Xatom.h>

namespace vorn::watch {

// Works out which source pixels each of the `out` cells draws on and how much each pixel counts.
// The weights of all cells lie end to end in one array, found through `offset`. From 1080 to 27
// the ratio is 40: cell 0 is centred on 20 and takes pixels 0 to 59, cell 1 is centred on 60 and
// takes 20 to 99.
void Thumbnailer::build(Taps& taps, std::uint32_t in, std::uint32_t out) {
  taps = {};
  float ratio = float(in) / float(out);
  // At least one pixel wide, so a source smaller than the thumbnail still blends neighbours.
  float support = std::max(1.0f, ratio);
  for (std::uint32_t i = 0; i < out; ++i) {
    float centre = (float(i) + 0.5f) * ratio;
    auto left = std::clamp<std::int64_t>(std::int64_t(std::floor(centre - support)), 0, std::int64_t(in) - 1);
    // `left` is at most in - 1, so the lower bound left + 1 cannot pass `in`, and each cell gets
    // at least one tap.
    auto right = std::clamp<std::int64_t>(std::int64_t(std::ceil(centre + support)), left + 1, in);
    taps.offset.push_back(taps.weights.size());
    taps.first.push_back(std::uint32_t(left));
    taps.count.push_back(std::uint32_t(right - left));
    float sum = 0;
    for (std::int64_t j = left; j < right; ++j) {
      float d = std::abs((float(j) + 0.5f - centre) / support);
      float w = d < 1.0f ? 1.0f - d : 0.0f;
      taps.weights.push_back(w);
      sum += w;
    }
    // Cells at the border lose part of their triangle; dividing by the sum keeps them as bright as
    // the rest.
    if (sum > 0)
      for (std::size_t k = taps.offset.back(); k < taps.weights.size(); ++k) taps.weights[k] /= sum;
  }
}

void Thumbnailer::make(const capture::Capture& picture, std::vector<std::uint8_t>& out) {
  out.resize(kThumbBytes);
  const std::uint32_t w = picture.width, h = picture.height;
  // An empty or short picture gives a black thumbnail of the full length, so it can be compared
  // like any other.
  if (w == 0 || h == 0 || picture.rgba.size() < std::size_t(w) * h * 4) {
    std::fill(out.begin(), out.end(), 0);
    return;
  }
  // The taps depend only on the size. Both members start at 0, so the first usable picture builds
  // them.
  if (w != width_ || h != height_) {
    build(rows_, h, kThumbHeight);
    build(columns_, w, kThumbWidth);
    width_ = w;
    height_ = h;
  }
  // Vertical pass: 27 rows of the full width, three channels (alpha plays no part in grey).
  middle_.assign(std::size_t(kThumbHeight) * w * 3, 0.0f);
  const std::uint8_t* src = picture.rgba.data();
  for (std::uint32_t y = 0; y < kThumbHeight; ++y) {
    float* row = middle_.data() + std::size_t(y) * w * 3;
    const float* weights = rows_.weights.data() + rows_.offset[y];
    // Adds whole source lines into `row`, which relies on middle_ having been zeroed for this
    // picture.
    for (std::uint32_t k = 0; k < rows_.count[y]; ++k) {
      const float weight = weights[k];
      const std::uint8_t* line = src + std::size_t(rows_.first[y] + k) * w * 4;
      for (std::size_t x = 0; x < w; ++x) {
        row[x * 3] += weight * line[x * 4];
        row[x * 3 + 1] += weight * line[x * 4 + 1];
        row[x * 3 + 2] += weight * line[x * 4 + 2];
      }
    }
  }
  auto channel = [](float v) { return int(std::clamp(std::round(v), 0.0f, 255.0f)); };
  for (std::uint32_t y = 0; y < kThumbHeight; ++y) {
    const float* row = middle_.data() + std::size_t(y) * w * 3;
    for (std::uint32_t x = 0; x < kThumbWidth; ++x) {
      float r = 0, g = 0, b = 0;
      const float* weights = columns_.weights.data() + columns_.offset[x];
      for (std::uint32_t k = 0; k < columns_.count[x]; ++k) {
        const float* p = row + std::size_t(columns_.first[x] + k) * 3;
        r += weights[k] * p[0];
        g += weights[k] * p[1];
        b += weights[k] * p[2];
      }
      // The weights add up to 10, so white stays 255. Integer division drops the remainder:
      // channels 10, 20 and 31 give 181 / 10 = 18.
      out[y * kThumbWidth + x] = std::uint8_t((3 * channel(r) + 6 * channel(g) + channel(b)) / 10);
    }
  }
}

std::vector<std::uint8_t> grey_thumbnail(const capture::Capture& picture) {
  Thumbnailer thumbnailer;
  std::vector<std::uint8_t> out;
  thumbnailer.make(picture, out);
  return out;
}

FrameChange frame_change(std::span<const std::uint8_t> fresh, std::span<const std::uint8_t> stored) {
  // One pass: the sum (at most 1296 x 255, no overflow) and the count of strongly changed cells.
  std::uint32_t sum = 0, cells = 0;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    auto d = std::uint32_t(std::abs(int(fresh[i]) - int(stored[i])));
    sum += d;
    // Strictly more: a difference of 4 is not counted, 5 is.
    cells += d > std::uint32_t(kCellLevels);
  }
  return {float(sum) / float(fresh.size()), cells};
}

// Both limits must hold: a mean of 0.5 with 10 changed cells is still a changed frame.
bool frame_unchanged(const FrameChange& change) { return change.mean < kMeanChange && change.cells < kChangedCells; }

bool frame_unchanged(std::span<const std::uint8_t> fresh, std::span<const std::uint8_t> stored) {
  return frame_unchanged(frame_change(fresh, stored));
}

ScanOutcome scan_screen(WatchState& state, Sources& sources, ScanMemory& memory,
                        std::optional<std::uint32_t> monitor_id, const ocr::OcrOptions& options) {
  using Kind = ScanOutcome::Kind;
  Frame& frame = memory.frame;
  if (auto captured = sources.capture(monitor_id, frame); !captured)
    return {Kind::Failed, captured.error().message, {}, {}};

  // Per thread: the blocking pool may run consecutive scans on different threads.
  thread_local std::vector<std::uint8_t> fresh;
  memory.thumbnailer.make(frame.picture, fresh);
  {
    // Held over the comparison and the swap, so a `clear_thumbnail` from a command cannot fall
    // between them.
    std::lock_guard guard(state.thumbnail_lock);
    // A cleared or never filled thumbnail has length 0 and skips the comparison, so the frame goes
    // to OCR.
    if (!fresh.empty() && state.thumbnail.size() == fresh.size()) {
      auto change = frame_change(fresh, state.thumbnail);
      bool unchanged = frame_unchanged(change);
      log::trace("vorn_lib::watch", "frame difference: mean {:.2f}, {} cells over {} levels ({}x{}): {}", change.mean,
                 change.cells, kCellLevels, frame.picture.width, frame.picture.height,
                 unchanged ? "unchanged" : "changed");
      // The stored thumbnail stays, so slow drift adds up: a fade of one level per scan has a mean
      // of 1, then 2, which counts as changed.
      if (unchanged) return {};
    }
    // `fresh` takes the old buffer in exchange, for the next scan on this thread to fill.
    state.thumbnail.swap(fresh);
  }

  auto result = sources.recognize(frame.picture, options);
  if (!result) return {Kind::Failed, result.error().message, {}, {}};
  state.scans.fetch_add(1);
  state.last_ocr_ms.store(result->elapsed_ms);
  return {Kind::Recognised, {}, std::move(result->lines), frame.monitor};
}

namespace {

class DesktopSources : public Sources {
 public:
  Result<void> capture(std::optional<std::uint32_t> monitor_id, Frame& frame) override {
    platform::Pixels pixels{frame.picture.width, frame.picture.height, std::move(frame.picture.rgba)};
    auto monitor = platform::capture_screen_into(monitor_id, pixels);
    frame.picture.width = pixels.width;
    frame.picture.height = pixels.height;
    // Taken back before the error check, so the frame gets its buffer back after a failed capture
    // too.
    frame.picture.rgba = std::move(pixels.rgba);
    if (!monitor) return fail(monitor.error().message);
    frame.monitor = std::move(*monitor);
    return ok();
  }
  Result<ocr::OcrResult> recognize(const capture::Capture& picture, const ocr::OcrOptions& options) override {
    return ocr::recognize(picture, options);
  }
  std::optional<platform::ForegroundApp> foreground() override { return platform::foreground_app(); }
  bool own_window_in_front() override { return platform::own_window_active(); }
  bool popup_focused(std::optional<std::uint64_t> popup_window) override {
    // The watcher passes 0 until it knows the popup's window; an active window of 0 would
    // otherwise match it.
    if (!popup_window || !*popup_window) return false;
    auto display = x11::open_display();
    if (!display) return false;
    Display* d = display->get();
    auto active = x11::card32_property(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active && *active == *popup_window;
  }
};

}  // namespace

std::shared_ptr<Sources> desktop_sources() { return std::make_shared<DesktopSources>(); }

}  // namespace vorn::watch
