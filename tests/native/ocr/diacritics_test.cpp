// Diacritics read by Tesseract laid onto the English recogniser's reading of a line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ocr/diacritics.hpp"
#include "ocr/engines.hpp"
#include "ocr/languages.hpp"
#include "support/temp_folder.hpp"
#include "unicode/unicode.hpp"

namespace vorn::ocr {
namespace {

namespace fs = std::filesystem;

TEST(WithDiacritics, LettersTakeTheMarksTesseractAgreesOnAndNothingElse) {
  struct Case {
    const char* bare;      // the English recogniser's reading
    const char* accented;  // Tesseract's, with the language's data
    const char* expected;
  };
  const Case cases[] = {
      {"Ou etais-tu passe ? Le chateau", "Où étais-tu passé ? Le château", "Où étais-tu passé ? Le château"},
      // Other disagreements keep the recogniser's letters: only marks move across.
      {"Die Brucke uber den FIuss", "Die Brücke über den Fluss", "Die Brücke über den FIuss"},
      {"Belohnung: 250 Munzen", "Belohnung 250 Münzen.", "Belohnung: 250 Münzen"},
      {"Nous devons partir avant I'aube.", "Nous devons partir avant l'aube.", "Nous devons partir avant I'aube."},
      // Letters of their own that the recogniser writes as the ASCII letter they look like.
      {"StraBe", "Straße", "Straße"},
      {";Ten cuidado, senora", "¡Ten cuidado, señora", "¡Ten cuidado, señora"},
      {"Zolw i lodz", "Żółw i łódź", "Żółw i łódź"},
      {"Sali6 corriendo hacia el rio. 6 lobos", "Salió corriendo hacia el río. 6 lobos",
       "Salió corriendo hacia el río. 6 lobos"},
      {"Nivel 6", "Nivel o", "Nivel 6"},
      // A reading of noise, or none, changes nothing.
      {"Save Game", "©® ~", "Save Game"},
      {"Save Game", "", "Save Game"},
      {"", "été", ""},
      // An accented letter never replaces a different one.
      {"pasta", "pâté", "pâsta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bare);
    auto out = with_diacritics(c.bare, c.accented);
    EXPECT_EQ(out, c.expected);
    // One for one: the recogniser's boxes still fit.
    EXPECT_EQ(unicode::decode_utf8(out).size(), unicode::decode_utf8(c.bare).size());
  }
}

TEST(DiacriticsData, OnlyForLatinLanguagesOtherThanEnglishWithTheirDataInstalled) {
  const testing::TempFolder temp("vorn-tessdata-diacritics");
  const fs::path& dir = temp.path();
  for (auto name : {"fra", "eng", "vie", "jpn"}) std::ofstream(dir / (std::string(name) + ".traineddata")) << "x";
  set_tessdata_dir(dir);
  EXPECT_EQ(diacritics_data_for({"fr-FR", "en-US"}), "fra");
  EXPECT_EQ(diacritics_data_for({"fr-CA"}), "fra");                  // by the bare language
  EXPECT_EQ(diacritics_data_for({"de-DE", "en-US"}), std::nullopt);  // not installed
  EXPECT_EQ(diacritics_data_for({"en-US"}), std::nullopt);           // nothing to add
  EXPECT_EQ(diacritics_data_for({"vi-VN", "en-US"}), std::nullopt);  // Tesseract reads it whole
  EXPECT_EQ(diacritics_data_for({"ja-JP", "en-US"}), std::nullopt);
  EXPECT_EQ(diacritics_data_for({}), std::nullopt);
  set_tessdata_dir({});
}

}  // namespace
}  // namespace vorn::ocr
