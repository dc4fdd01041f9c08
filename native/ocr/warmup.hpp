#pragma once
// Runs the text recogniser once in the background so the first Lens capture does not pay its start-up
// (loading the language data into a pooled engine).
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "capture/capture_store.hpp"
#include "ocr/engines.hpp"
#include "ocr/plan.hpp"

namespace vorn::ocr {

// The warm-up picture: 320 x 80 white with one black bar.
capture::Capture warm_up_picture();

// Recognises the warm-up picture once with these tags ("ja-JP", "en-US"), at the screen's size for the
// neural engine, and logs how long it took. Never fails.
void warm_up(const std::vector<std::string>& languages, ScreenSize screen = {});

// One detection on a picture of the screen's size and one line read (or, for Tesseract reading the
// lines, its engines loaded), so the first capture pays no start-up. Nothing for Tesseract alone.
Status warm_up_neural(const ReadPlan& plan, ScreenSize screen = {});

// Starts warm_up on a plain thread of its own and does not wait for it. `screen` is asked on that thread
// (finding the size talks to the display).
void spawn_warmup(std::vector<std::string> languages, std::function<ScreenSize()> screen);

// Replaces the work warm_up does (benchmarks time the settings command against a slow warm-up).
void set_warm_up_work(std::function<void(const std::vector<std::string>&)> work);

// "1.204518s", "640.9261ms", "12µs", "0ns": the largest unit that keeps the number at least 1.
std::string format_duration(std::chrono::nanoseconds elapsed);

}  // namespace vorn::ocr
