/*
 * Runs Tesseract recognitions that a shared flag can cancel, and keeps process-wide atomic counts
 * of reads running, their peak and those begun ahead.
 */
#include "ocr/reads_ahead.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

namespace vorn::ocr {

namespace {

std::atomic<std::uint64_t> reads_ahead{0};
std::atomic<unsigned> reading_now{0}, most_at_once{0};

bool has_ended(void* ended, int) { return static_cast<const std::atomic<bool>*>(ended)->load(); }

// Counts a read under way while it lasts.
class UnderWay {
 public:
  UnderWay() {
    unsigned now = reading_now.fetch_add(1) + 1, most = most_at_once.load();
    // A failed exchange reloads `most`, so this stops once another thread has stored a peak at
    // least as high.
    while (now > most && !most_at_once.compare_exchange_weak(most, now)) {
    }
  }
  ~UnderWay() { reading_now.fetch_sub(1); }
  UnderWay(const UnderWay&) = delete;
  UnderWay& operator=(const UnderWay&) = delete;
};

}  // namespace

int recognise_unless_ended(tesseract::TessBaseAPI& engine, const std::atomic<bool>* ended) {
  tesseract::ETEXT_DESC monitor;
  monitor.cancel = has_ended;
  monitor.cancel_this = const_cast<std::atomic<bool>*>(ended);
  UnderWay counted;
  // With no flag the monitor stays out, as has_ended would dereference null.
  return engine.Recognize(ended ? &monitor : nullptr);
}

// The peak restarts from the reads still running: with two under way, at 2 rather than 0.
unsigned most_line_reads_at_once() { return most_at_once.exchange(reading_now.load()); }

std::uint64_t line_reads_ahead() { return reads_ahead.load(std::memory_order_relaxed); }
void count_read_ahead() { reads_ahead.fetch_add(1, std::memory_order_relaxed); }

}  // namespace vorn::ocr
