#pragma once
// What one read does, decided once from the language tags before any pixel is looked at: the engine, and
// the Tesseract language set each kind of line is read with. The read itself only follows the plan.
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "ocr/engines.hpp"
#include "ocr_neural/neural_engine.hpp"

namespace vorn::ocr {

// The Tesseract language set for the tags ("jpn+eng"), each tag or else its bare language, in order;
// fails with the language-data message naming the Debian packages when none is installed.
Result<std::string> language_set_for(const std::vector<std::string>& tags);

// Splitting mode: CJK words are joined without spaces and each code point gets its own box.
bool splits_characters(const std::vector<std::string>& tags);

struct ReadPlan {
  // Tesseract where the neural engine's files are missing, whatever was asked.
  EngineChoice engine = EngineChoice::Tesseract;
  const ocr_neural::NeuralEngine* neural = nullptr;  // every engine but Tesseract
  ocr_neural::Recogniser recogniser = ocr_neural::Recogniser::English;
  // Tesseract's sets: lines across (and the whole screen), columns, and the target language's data
  // alone (with English beside it a CJK line is sometimes taken for Latin). `horizontal` is empty only
  // for a neural recogniser's language with no Tesseract data: its lines are then not read again.
  std::string horizontal, vertical, alone;
  // The English recogniser reads no accents: the target language's own data, to read them line by line.
  std::optional<std::string> diacritics;
  bool split = false;     // CJK: words joined without spaces, one box per code point
  bool japanese = false;  // ruby over the lines, outlined lines read by their fill
  // Japanese lines across are read by the target language's data alone first: in half the time of the
  // set with English beside it, and to the same text where the line has no Latin letters. The set with
  // English reads only the lines that reading leaves in doubt.
  bool alone_first = false;

  const std::string& set_for(const ocr_neural::TextBox& box) const { return box.vertical ? vertical : horizontal; }
  // The set every line worker reads with; the other sets read a few lines each.
  const std::string& common_set() const { return alone_first ? alone : horizontal; }
};

// The plan for the tags with the engine named (the language table's, or another to compare). Blocking the
// first time a neural engine is asked for (it loads). Fails when Tesseract must read and has no data.
Result<ReadPlan> plan_read(const std::vector<std::string>& tags, EngineChoice choice);

}  // namespace vorn::ocr
