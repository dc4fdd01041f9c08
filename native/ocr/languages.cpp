/*
 * Turns a language code into OCR tags, the tags into Tesseract data names, and those into a file
 * on disk or a Debian package. The fixed tables drive each step with exact, case-sensitive
 * matches. A code passes through ocr_tags_for first, and support checks then ask traineddata_for
 * and the data folder, with a neural engine as the second way to read a tag. Install state is
 * looked up afresh on each call. The folder override, guarded by a mutex, is the only state that
 * changes.
 */
#include "ocr/languages.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>

#include "core/json.hpp"
#include "ocr/engines.hpp"

namespace vorn::ocr {

namespace {

struct CodeTag {
  std::string_view code, tag;
};
// A code without a row here is used as its own tag, so "el" stays "el". The array size must match
// the rows: a spare element would hold empty views and match an empty code.
constexpr std::array<CodeTag, 28> kFirstTags{{
    {"ja", "ja-JP"},     {"zh", "zh-Hans"},      {"ko", "ko-KR"},        {"en", "en-US"}, {"fr", "fr-FR"},
    {"de", "de-DE"},     {"es", "es-ES"},        {"it", "it-IT"},        {"pt", "pt-BR"}, {"ru", "ru-RU"},
    {"uk", "uk-UA"},     {"th", "th-TH"},        {"vi", "vi-VN"},        {"ar", "ar-SA"}, {"tr", "tr-TR"},
    {"id", "id-ID"},     {"cs", "cs-CZ"},        {"da", "da-DK"},        {"nl", "nl-NL"}, {"no", "no-NO"},
    {"nb", "no-NO"},     {"ms", "ms-MY"},        {"pl", "pl-PL"},        {"ro", "ro-RO"}, {"sv", "sv-SE"},
    {"yue", "yue-Hant"}, {"zh-Hans", "zh-Hans"}, {"zh-Hant", "zh-Hant"},
}};

// Languages whose data the user can add from Debian's archive: the notice offers to install these. Others
// (Cantonese, Thai, Vietnamese) are read where data happens to be installed, but are not offered.
constexpr std::array<std::string_view, 29> kInstallable{"ar", "bg", "bs", "cs", "da", "de", "el", "en", "es", "fi",
                                                        "fr", "hr", "hu", "it", "ja", "ko", "nb", "no", "nl", "pl",
                                                        "pt", "ro", "ru", "sk", "sl", "sr", "sv", "tr", "zh"};

// Compared with the program's code, not the OCR tag: "ja" is found here, "ja-JP" is not.
constexpr std::array<std::string_view, 11> kAccurate{"ja", "zh", "ko",  "th",      "vi",     "ar",
                                                     "ru", "uk", "yue", "zh-Hans", "zh-Hant"};

// Tag (or bare language) to Tesseract data. `listed` marks the one tag per data name that
// `ocr_languages` reports.
struct Data {
  std::string_view tag, traineddata;
  bool listed;
};
// Lookups are exact, so a code that kFirstTags maps needs a row for its mapped tag as well as one
// for the bare code. A code that is its own tag, such as "el", needs just one, and that one is
// listed.
constexpr std::array<Data, 64> kData{{
    {"ja-JP", "jpn", true},       {"ja", "jpn", false},
    {"en-US", "eng", true},       {"en", "eng", false},
    {"zh-Hans", "chi_sim", true}, {"zh", "chi_sim", false},
    {"zh-Hant", "chi_tra", true}, {"yue-Hant", "chi_tra", false},
    {"yue", "chi_tra", false},    {"ko-KR", "kor", true},
    {"ko", "kor", false},         {"fr-FR", "fra", true},
    {"fr", "fra", false},         {"de-DE", "deu", true},
    {"de", "deu", false},         {"es-ES", "spa", true},
    {"es", "spa", false},         {"it-IT", "ita", true},
    {"it", "ita", false},         {"pt-BR", "por", true},
    {"pt", "por", false},         {"ru-RU", "rus", true},
    {"ru", "rus", false},         {"uk-UA", "ukr", true},
    {"uk", "ukr", false},         {"th-TH", "tha", true},
    {"th", "tha", false},         {"vi-VN", "vie", true},
    {"vi", "vie", false},         {"ar-SA", "ara", true},
    {"ar", "ara", false},         {"tr-TR", "tur", true},
    {"tr", "tur", false},         {"id-ID", "ind", true},
    {"id", "ind", false},         {"cs-CZ", "ces", true},
    {"cs", "ces", false},         {"da-DK", "dan", true},
    {"da", "dan", false},         {"nl-NL", "nld", true},
    {"nl", "nld", false},         {"no-NO", "nor", true},
    {"no", "nor", false},         {"nb", "nor", false},
    {"ms-MY", "msa", true},       {"ms", "msa", false},
    {"pl-PL", "pol", true},       {"pl", "pol", false},
    {"ro-RO", "ron", true},       {"ro", "ron", false},
    {"sv-SE", "swe", true},       {"sv", "swe", false},
    {"bg", "bul", true},          {"bs", "bos", true},
    {"el", "ell", true},          {"fi", "fin", true},
    {"hr", "hrv", true},          {"hu", "hun", true},
    {"sk", "slk", true},          {"sl", "slv", true},
    {"sr", "srp", true},          {"hi", "hin", true},
    {"he", "heb", true},          {"fa", "fas", true},
}};

// Held for every read and write of dir_override.
std::mutex dir_lock;
std::filesystem::path dir_override;

// Without a hyphen, find gives npos and the whole tag comes back. The result views the caller's
// characters, so these must outlive it.
std::string_view base_of(std::string_view tag) { return tag.substr(0, tag.find('-')); }

}  // namespace

std::vector<std::string> ocr_tags_for(std::string_view code) {
  std::string first(code);
  for (const auto& row : kFirstTags)
    if (row.code == code) first = row.tag;
  std::vector<std::string> tags{first};
  // "ja" gives ja-JP, en-US; "en" gives en-US alone, so English is not tried twice.
  if (first != "en-US") tags.emplace_back("en-US");
  return tags;
}

bool prefers_accurate_ocr(std::string_view code) {
  for (auto c : kAccurate)
    if (c == code) return true;
  return false;
}

// The returned view points at a string literal of the table, so it stays valid whatever happens to
// `tag`.
std::optional<std::string_view> traineddata_for(std::string_view tag) {
  for (const auto& row : kData)
    if (row.tag == tag) return row.traineddata;
  return std::nullopt;
}

std::string debian_package_for(std::string_view traineddata) {
  std::string name = "tesseract-ocr-";
  // Debian package names cannot contain an underscore.
  for (char c : traineddata) name += c == '_' ? '-' : c;
  return name;
}

void set_tessdata_dir(std::filesystem::path dir) {
  std::lock_guard guard(dir_lock);
  dir_override = std::move(dir);
}

std::filesystem::path tessdata_dir() {
  {
    std::lock_guard guard(dir_lock);
    // Returns a copy made under the lock, which is released before the environment and the disk
    // are looked at.
    if (!dir_override.empty()) return dir_override;
  }
  // An empty variable counts as unset. A set one is taken as it is, without a check that the
  // folder exists.
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) return prefix;
  for (const char* candidate : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                                "/usr/share/tessdata", "/usr/local/share/tessdata"}) {
    std::error_code ec;
    // The error_code overload keeps an unreadable path from throwing; it just counts as no folder.
    if (std::filesystem::is_directory(candidate, ec)) return candidate;
  }
  // With no folder found a path is still returned, and traineddata_installed then finds no file
  // under it.
  return "/usr/share/tesseract-ocr/5/tessdata";
}

bool traineddata_installed(std::string_view traineddata) {
  std::error_code ec;
  return std::filesystem::is_regular_file(tessdata_dir() / (std::string(traineddata) + ".traineddata"), ec);
}

bool ocr_language_supported(std::string_view tag) {
  auto data = traineddata_for(tag);
  // A tag outside the table is unsupported, and the test of `data` must come before it is
  // dereferenced.
  return data && traineddata_installed(*data);
}

bool ocr_language_readable(std::string_view tag) {
  // Installed data settles it at once. Without it, the engine chosen for this tag alone must be
  // something other than Hybrid, and the neural engine must be usable.
  return ocr_language_supported(tag) ||
         (engine_for({std::string(tag)}) != EngineChoice::Hybrid && neural_engine_usable());
}

OcrSupport ocr_support_for(std::string_view code) {
  OcrSupport support;
  support.locale = ocr_tags_for(code).front();
  // A view into support.locale, which must not change while `base` is in use.
  std::string_view base = base_of(support.locale);
  // The base's data serves Tesseract; a neural recogniser is chosen by the tag itself ("zh-Hant" is not
  // read by the Simplified Chinese one).
  support.supported = ocr_language_readable(support.locale) || ocr_language_supported(base);
  std::string lower(base);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  support.installable = std::find(kInstallable.begin(), kInstallable.end(), lower) != kInstallable.end();
  if (support.installable) {
    // The full tag goes first because the bare language can name other data: "zh-Hant" gives
    // chi_tra, "zh" gives chi_sim. A tag without a row falls back: "pt-PT" finds nothing, then
    // "pt" gives por and the package tesseract-ocr-por.
    auto data = traineddata_for(support.locale);
    if (!data) data = traineddata_for(lower);
    if (data) support.package = debian_package_for(*data);
  }
  return support;
}

std::string serialize_support(const OcrSupport& s) {
  // Written by hand to fix the key order; jsonx::dump supplies the quotes around the string
  // values.
  return std::string("{\"supported\":") + (s.supported ? "true" : "false") +
         ",\"installable\":" + (s.installable ? "true" : "false") + ",\"locale\":" + jsonx::dump(json(s.locale)) +
         ",\"package\":" + (s.package ? jsonx::dump(json(*s.package)) : std::string("null")) + "}";
}

std::vector<std::string> installed_ocr_languages() {
  std::vector<std::string> tags;
  // Unlisted rows are aliases, so Japanese is reported as "ja-JP" and not again as "ja".
  for (const auto& row : kData)
    if (row.listed && ocr_language_readable(row.tag)) tags.emplace_back(row.tag);
  return tags;
}

OcrOptions ocr_options(const OcrSettings& settings, std::string_view code) {
  OcrOptions options;
  options.langs = ocr_tags_for(code);
  // The language can only switch accurate reading on; it never overrides a setting that is already
  // on. `stop` keeps its default token, which never requests a stop, until a caller sets one.
  options.accurate = settings.accurate || prefers_accurate_ocr(code);
  options.language_correction = settings.language_correction;
  options.min_text_height = settings.min_text_height;
  return options;
}

std::string quoted_list(const std::vector<std::string>& tags) {
  std::string out = "[";
  for (size_t i = 0; i < tags.size(); ++i) {
    // No separator before the first tag; an empty list gives "[]".
    if (i) out += ", ";
    out += jsonx::dump(json(tags[i]));
  }
  return out + "]";
}

}  // namespace vorn::ocr
