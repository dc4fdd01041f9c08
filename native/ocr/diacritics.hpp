#pragma once
// The English recogniser writes Latin text without its diacritics ("passé" as "passe", "Straße" as
// "StraBe"). Tesseract with the language's own data writes them, though it misses more of a busy
// screen. A line keeps the recogniser's reading and boxes; a letter takes Tesseract's form where the two
// readings, lined up, agree on it but for its marks.
#include <string>
#include <string_view>

namespace vorn::ocr {

// `bare` with each letter that lines up with an accented form of itself in `accented` replaced by that
// form. Code points are replaced one for one, never added or dropped: `bare`'s boxes still fit.
std::string with_diacritics(std::string_view bare, std::string_view accented);

}  // namespace vorn::ocr
