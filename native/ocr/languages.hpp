#pragma once
// Language codes of the program ("ja") to OCR tags ("ja-JP") to Tesseract language data ("jpn"), the
// recognition options built from the settings' values, and what is installed.
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::ocr {

struct OcrOptions {
  std::vector<std::string> langs;  // OCR tags to try, in order; never empty
  float min_text_height = 0;
  bool accurate = true;
  bool language_correction = true;
  // Once stop is requested the read gives up at its next checkpoint (after finding the lines, between
  // lines) and fails: its caller no longer wants the result.
  std::stop_token stop;
};

// The settings' values recognition follows (`/ocr/…`); the callers read them, with these defaults.
struct OcrSettings {
  bool accurate = true;
  bool language_correction = true;
  float min_text_height = 0;
};

struct OcrSupport {
  bool supported = false;
  bool installable = false;
  std::string locale;
  // The Debian package that adds the language's data; none when the archive has none.
  std::optional<std::string> package;
};

// The first tag from the fixed table (any other code is its own tag), then "en-US" unless that is it.
std::vector<std::string> ocr_tags_for(std::string_view code);
bool prefers_accurate_ocr(std::string_view code);

// Tesseract's data name for a tag or bare language ("ja-JP" and "ja" give "jpn"); nullopt when the
// table has none. Never built from the input: only names of the table come out.
std::optional<std::string_view> traineddata_for(std::string_view tag);
// The Debian package that carries a data name: "chi_sim" is in tesseract-ocr-chi-sim.
std::string debian_package_for(std::string_view traineddata);

// Where the language data lives: $TESSDATA_PREFIX, else the first Debian folder that exists.
std::filesystem::path tessdata_dir();
// Tests point the lookup elsewhere; an empty path restores the default.
void set_tessdata_dir(std::filesystem::path dir);

bool traineddata_installed(std::string_view traineddata);
// The tag, or else its bare language, has installed data.
bool ocr_language_supported(std::string_view tag);
// Some engine reads the tag: Tesseract with installed data, or a neural recogniser whose files are there.
bool ocr_language_readable(std::string_view tag);
// Supported when an engine reads the language now; installable when Debian's archive offers its data.
OcrSupport ocr_support_for(std::string_view code);
// {"supported","installable","locale","package"} in that order; a missing package is null.
std::string serialize_support(const OcrSupport& support);
// Tags of the languages some engine reads now, in the table's order.
std::vector<std::string> installed_ocr_languages();

// The options for a language code: its tags, and accurate reading also where the language prefers it.
OcrOptions ocr_options(const OcrSettings& settings, std::string_view code);

// ["ja-JP", "en-US"], as the logs and error texts write a tag list.
std::string quoted_list(const std::vector<std::string>& tags);

}  // namespace vorn::ocr
