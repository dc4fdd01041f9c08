#pragma once
// Loaded Tesseract engines, kept per language set ("jpn+eng", "jpn_vert"): loading one takes 60-300 ms
// and an engine serves one thread at a time. A lease hands one out and gives it back when it ends.
#include <cstddef>
#include <deque>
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

// An idle engine of the set, or a newly loaded one; fails when the set's data does not load.
Result<EngineLease> take_engine(const std::string& languages);

// The engines one thread reads with, one per language set, each taken from the pool when the thread
// first needs it and given back when the holder ends.
class LineEngines {
 public:
  Result<EngineLease*> get(const std::string& languages);

 private:
  std::deque<EngineLease> held_;  // stays where it is as more are taken
};

// How many engines wait in the pool, all sets together.
size_t idle_engines();

}  // namespace vorn::ocr
