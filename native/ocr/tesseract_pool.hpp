#pragma once
// Loaded Tesseract engines, kept per language set ("jpn+eng", "jpn_vert"): loading one takes 60-300 ms
// and an engine serves one thread at a time. A lease hands one out and gives it back when it ends.
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <string>

#include "core/result.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace vorn::ocr {

class EngineLease {
 public:
  EngineLease(std::string languages, std::unique_ptr<tesseract::TessBaseAPI> engine);
  EngineLease(EngineLease&&) noexcept;
  EngineLease& operator=(EngineLease&&) = delete;
  EngineLease(const EngineLease&) = delete;
  ~EngineLease();

  tesseract::TessBaseAPI& operator*() const { return *engine_; }
  tesseract::TessBaseAPI* operator->() const { return engine_.get(); }
  const std::string& languages() const { return languages_; }

 private:
  std::string languages_;
  std::unique_ptr<tesseract::TessBaseAPI> engine_;
};

// Idle engines kept across all language sets at most: a Japanese read and a watcher's at once can leave
// twelve (three sets, four each); past that a change of target language gives the old one's back.
inline constexpr size_t kIdleTotal = 12;

// Engines of a set a read uses now and then (columns, and beside the set most lines are read with the
// target language's data alone or with English) that may exist
// at once, idle and in use: each is 35-50 MB, and every line worker holding its own of every set was most
// of a Japanese read's memory. One each kept it under 500 MB, its reads no slower than with two.
inline constexpr size_t kRareSetEngines = 1;

// Engines of a set every line of a read may read with (the common set, and on a Japanese screen the set
// with English beside it) that may exist at once: what three line workers held one each of, ~250 MB for
// both Japanese sets. A line holds one for a reading at a time, so more workers than engines share them.
inline constexpr size_t kLineSetEngines = 3;
inline constexpr size_t kAnyNumber = std::numeric_limits<size_t>::max();

// An idle engine of the set, or a newly loaded one; fails when the set's data does not load. While
// `at_most` engines of the set exist and none is idle, waits for one to be given back: a holder must not
// wait for another capped engine that someone waiting here holds (see LineEngines).
Result<EngineLease> take_engine(const std::string& languages, size_t at_most = kAnyNumber);

// As take_engine, but nothing, at once, while `at_most` engines of the set exist and none is idle.
Result<std::optional<EngineLease>> take_engine_at_once(const std::string& languages, size_t at_most);

// The engines a holder reads with, one per language set, each taken from the pool when first needed and
// given back when the holder ends. A holder holds one capped set at most (waits for an uncapped one end
// at once), so that waits for capped sets never go round.
class LineEngines {
 public:
  Result<EngineLease*> get(const std::string& languages, size_t at_most = kAnyNumber);

 private:
  std::deque<EngineLease> held_;  // stays where it is as more are taken
};

// How many engines wait in the pool, all sets together.
size_t idle_engines();

}  // namespace vorn::ocr
