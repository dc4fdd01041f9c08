#pragma once
// Loaded Tesseract engines, kept per language set ("jpn+eng", "jpn_vert"): loading one takes 60-300 ms
// and an engine serves one thread at a time. A lease hands one out and gives it back when it ends.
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

 private:
  std::string languages_;
  std::unique_ptr<tesseract::TessBaseAPI> engine_;
};

// An idle engine of the set, or a newly loaded one; fails when the set's data does not load.
Result<EngineLease> take_engine(const std::string& languages);

}  // namespace vorn::ocr
