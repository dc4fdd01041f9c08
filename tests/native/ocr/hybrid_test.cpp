// Japanese and the other languages the neural recognisers lack: the detector finds the lines, Tesseract
// reads each prepared crop. Real engines on small rendered pictures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "capture/image.hpp"
#include "ocr/engine.hpp"
#include "ocr/hybrid.hpp"
#include "ocr/neural_engine_test_base.hpp"
#include "ocr/pixel_font.hpp"
#include "support/text_picture.hpp"

namespace vorn::ocr {
namespace {

std::string all_text(const OcrResult& result) {
  std::string text;
  for (const auto& line : result.lines) text += line.text + "\n";
  return text;
}

std::vector<std::string> code_points(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

class HybridTest : public NeuralEngineTest {
 protected:
  Result<OcrResult> read(const capture::Capture& picture, const std::string& code = "ja") {
    OcrOptions options;
    options.langs = ocr_tags_for(code);
    return recognize(picture, options);
  }

  testing::Cairo cairo;
};

TEST_F(HybridTest, DialogueBoxWithANamePlateGivesEveryLine) {
  auto result = read(testing::game_screen(cairo));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->engine, "ppocr+tesseract");
  std::vector<std::string> texts;
  for (const auto& line : result->lines) texts.push_back(line.text);
  for (const char* expected : {"ミナ", "今日はとても良い天気ですね。", "Items", "Save Game", "Options"})
    EXPECT_THAT(texts, ::testing::Contains(expected)) << all_text(*result);
  // Tesseract gives the full-width "！" as its narrow form, which reads the same.
  EXPECT_THAT(texts, ::testing::Contains(::testing::AnyOf("一緒に森へ行きましょう！", "一緒に森へ行きましょう!")));
  // Reading order: the menu (top right) first, then the name plate above the dialogue.
  auto at = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) - texts.begin(); };
  EXPECT_LT(at("Items"), at("ミナ"));
  EXPECT_LT(at("ミナ"), at("今日はとても良い天気ですね。"));
}

TEST_F(HybridTest, EnglishMenuLinesAndShortJapaneseNamesOnAJapaneseScreenAreEachReadAsThemselves) {
  // English lines are settled early on a Japanese screen; a short name Tesseract may take for Latin
  // ("長老" as "RE") must still come back as Japanese.
  const std::vector<std::string> lines{
      "長老", "アリア", "New Game", "Load a saved journey", "Settings", "ミナ", "Quit to the title screen"};
  std::vector<testing::TextRun> runs;
  for (size_t i = 0; i < lines.size(); ++i) runs.push_back({lines[i], 60, 70 + 64 * double(i), 36, 0xffffff});
  auto result = read(cairo.draw(900, 520, 0x151a2e, {}, runs));
  ASSERT_TRUE(result) << result.error().message;
  std::vector<std::string> texts;
  for (const auto& line : result->lines) texts.push_back(line.text);
  for (const auto& line : lines) EXPECT_THAT(texts, ::testing::Contains(line)) << all_text(*result);
}

TEST_F(HybridTest, AShortEnglishChoiceOnAJapaneseScreenTakesNoFurtherLooks) {
  // Too few letters to count as clearly Latin, so each such line once took a dozen reads; the Japanese
  // data alone, read first, giving the same text settles it.
  for (const std::string line : {"> Not now", "> No", "> Run", "> Leave"}) {
    SCOPED_TRACE(line);
    auto picture = cairo.draw(900, 160, 0x151a2e, {}, {{line, 60, 100, 40, 0xffffff}});
    ASSERT_TRUE(read(picture));  // engines loaded, none of their first reads counted
    auto before = line_crops_read();
    auto result = read(picture);
    ASSERT_TRUE(result) << result.error().message;
    std::string want = line.substr(2);
    EXPECT_THAT(all_text(*result), ::testing::HasSubstr(want));
    EXPECT_LE(line_crops_read() - before, 2u);
  }
}

TEST_F(HybridTest, AShortJapaneseReplyIsNotTakenForLatin) {
  // With English beside Japanese, Tesseract reads "え？" as the Latin "A?", and confidently.
  auto result = read(cairo.draw(400, 160, 0x151a2e, {}, {{"え？", 60, 100, 36, 0xffffff}}));
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->lines.size(), 1u) << all_text(*result);
  EXPECT_THAT(result->lines[0].text, ::testing::StartsWith("え")) << all_text(*result);
}

TEST_F(HybridTest, VerticalColumnsAreReadTopDownRightToLeft) {
  const std::vector<std::string> right = code_points("今日は良い天気です"), left = code_points("森へ行きましょう");
  const double size = 44, step = 52;
  std::vector<testing::TextRun> runs;
  for (size_t i = 0; i < right.size(); ++i) runs.push_back({right[i], 500, 90 + step * i, size, 0x202020});
  for (size_t i = 0; i < left.size(); ++i) runs.push_back({left[i], 380, 90 + step * i, size, 0x202020});
  auto result = read(cairo.draw(700, 600, 0xfaf6ee, {}, runs));
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->lines.size(), 2u) << all_text(*result);
  EXPECT_EQ(result->lines[0].text, "今日は良い天気です");
  EXPECT_EQ(result->lines[1].text, "森へ行きましょう");
  // One box per code point, each on its own glyph: the boxes run down the column in the glyphs' cells.
  const auto& chars = result->lines[0].chars;
  ASSERT_EQ(chars.size(), right.size());
  for (size_t i = 0; i < chars.size(); ++i) {
    double cx = (chars[i][0] + chars[i][2] / 2) * 700, cy = (chars[i][1] + chars[i][3] / 2) * 600;
    double cell_top = 90 + step * i - size * 0.88;
    EXPECT_GT(cx, 500 - 4) << i;
    EXPECT_LT(cx, 500 + size + 4) << i;
    EXPECT_GT(cy, cell_top - step * 0.25) << i;
    EXPECT_LT(cy, cell_top + step * 1.25) << i;
  }
}

TEST_F(HybridTest, EachCodePointBoxLiesInItsGlyphCell) {
  // Full-width glyphs advance by the font size, so glyph i's cell starts at x + i * size.
  const std::string text = "宝箱を開けますか";
  const double x = 60, baseline = 120, size = 48;
  auto result = read(cairo.draw(600, 200, 0xffffff, {}, {{text, x, baseline, size, 0x101010}}));
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->lines.size(), 1u) << all_text(*result);
  ASSERT_EQ(result->lines[0].text, text);
  const auto& chars = result->lines[0].chars;
  ASSERT_EQ(chars.size(), code_points(text).size());
  for (size_t i = 0; i < chars.size(); ++i) {
    double left = chars[i][0] * 600, right = (chars[i][0] + chars[i][2]) * 600;
    double top = chars[i][1] * 200, bottom = (chars[i][1] + chars[i][3]) * 200;
    double cell_left = x + size * i, cell_top = baseline - size * 0.9;
    SCOPED_TRACE(i);
    EXPECT_GE(left, cell_left - 3);
    EXPECT_LE(right, cell_left + size + 3);
    EXPECT_GE(top, cell_top - 3);
    EXPECT_LE(bottom, baseline + size * 0.25);
  }
}

TEST_F(HybridTest, EachLineIsInvertedOnItsOwn) {
  // Dark text on a parchment box and light text on a night sky in one picture: one decision for the
  // whole picture would lose one of them.
  auto picture =
      cairo.draw(1000, 400, 0x0b1024, {{40, 40, 920, 120, 0xefe3c2}},
                 {{"古い地図を手に入れた", 80, 120, 48, 0x2a1a0a}, {"夜の森は静かだった", 80, 300, 48, 0xf0f0ff}});
  auto result = read(picture);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->lines.size(), 2u) << all_text(*result);
  EXPECT_EQ(result->lines[0].text, "古い地図を手に入れた");
  EXPECT_THAT(result->lines[1].text, ::testing::StartsWith("夜の森は静か"));  // its dakuten are Tesseract's to miss
}

TEST_F(HybridTest, OutlinedWhiteTitleOnANoisySceneIsRead) {
  const std::string title = "忘れられた神殿";
  auto result = read(testing::outlined_title_on_noise(cairo, title, 150, 190, 80, 11));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_THAT(all_text(*result), ::testing::HasSubstr(title));
}

TEST_F(HybridTest, OutlinedSubtitlesOnBusyScenesAreReadWithoutRimOrScene) {
  // Kana whose voiced twins differ by two small strokes (は/ば, か/が, へ/べ): a dark rim around a light
  // glyph reads as those strokes, and the scene's light pieces beside a line as more glyphs.
  using testing::Scene;
  struct Case {
    std::string text;
    Scene scene;
    std::uint32_t fill;
    double size, rim;
  };
  const std::vector<Case> cases{
      {"はやくかえろう、ひがくれる。", Scene::Patches, 0xffffff, 44, 3.5},
      {"へやのかぎはここにある。", Scene::SunsetStripes, 0xfff060, 48, 4},
      {"ばしょをかえよう。", Scene::SunsetStripes, 0xffffff, 44, 3.5},
  };
  unsigned seed = 21;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto picture = testing::outlined_line_on_scene(cairo, c.scene, {c.text, 60, 110, c.size, c.fill, 0x101010, c.rim},
                                                   1000, 180, seed++);
    auto result = read(picture);
    ASSERT_TRUE(result) << result.error().message;
    // The detector may cut a long line in two; the text is what matters here.
    std::string text = all_text(*result);
    std::erase_if(text, [](char ch) { return ch == ' ' || ch == '\n'; });
    EXPECT_THAT(text, ::testing::HasSubstr(c.text)) << text;
  }
}

TEST_F(HybridTest, AnOutlinedLineWhoseFillReadsWholeIsReadOnce) {
  // The fill of a cleanly outlined line reads confidently and whole: the crop and its extremes are not
  // read as well (nor, where the crop's misread with the rim in it was the surer, do they win: "はや'くM
  // かえろう、" took six reads).
  using testing::Scene;
  struct Case {
    std::string text;
    Scene scene;
    std::uint32_t fill;
  };
  const std::vector<Case> cases{{"はやくかえろう、ひがくれる。", Scene::Patches, 0xffffff},
                                {"へやのかぎはここにある。", Scene::SunsetStripes, 0xfff060}};
  unsigned seed = 21;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto picture =
        testing::outlined_line_on_scene(cairo, c.scene, {c.text, 60, 110, 48, c.fill, 0x101010, 4}, 1000, 180, seed++);
    ASSERT_TRUE(read(picture));  // engines loaded
    auto before = line_crops_read();
    auto result = read(picture);
    ASSERT_TRUE(result) << result.error().message;
    std::string text = all_text(*result);
    std::erase_if(text, [](char ch) { return ch == ' ' || ch == '\n'; });
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(line_crops_read() - before, 1u);
  }
}

TEST_F(HybridTest, SerifLinesOnAClutteredSceneAreReadAsJapaneseNotLetters) {
  // A thin-rimmed Mincho line on clutter: with English beside Japanese, Tesseract reads the line's
  // cleanest looks as letters ("MOMS FDS PWR"), so only its messier looks came back Japanese, most glyphs
  // wrong. Read by Japanese alone, those clean looks give the line.
  using testing::Scene;
  struct Case {
    std::string text;
    unsigned seed;
  };
  const std::vector<Case> cases{
      {"森の奥に古い祠がある。", 2}, {"森の奥に古い祠がある。", 4}, {"地図によると、村はこの先だ。", 4}};
  // Code points of `want` wrong in `got` (an edit distance).
  auto wrong = [](const std::string& want, const std::string& got) {
    auto a = code_points(want), b = code_points(got);
    std::vector<size_t> row(b.size() + 1), next(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
      next[0] = i;
      for (size_t j = 1; j <= b.size(); ++j)
        next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      std::swap(row, next);
    }
    return row[b.size()];
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " over scene " + std::to_string(c.seed));
    auto picture = testing::outlined_line_on_scene(
        cairo, Scene::Patches, {c.text, 60, 110, 32, 0xffffff, 0x101010, 1.5, "Noto Serif CJK JP"}, 1000, 180, c.seed);
    auto result = read(picture);
    ASSERT_TRUE(result) << result.error().message;
    std::string text = all_text(*result);
    std::erase_if(text, [](char ch) { return ch == ' ' || ch == '\n'; });
    // Mincho's thin strokes on clutter still cost a few glyphs; a reading that lost the line costs most.
    EXPECT_LE(wrong(c.text, text), 5u) << text;
  }
}

TEST_F(HybridTest, LargeShadowedTitlesOnABrightGrainySkyAreReadWithTheirVoicingMarks) {
  // Large lines shrink for Tesseract; only their brightest pixels part them from the sky, and the thin
  // voicing marks must come through that.
  const std::vector<std::pair<std::string, unsigned>> titles{
      {"忘れられた都", 3}, {"ボタンを押してください", 5}, {"星が降る町で", 7}, {"第二部 沈んだ城", 9}};
  for (const auto& [title, seed] : titles) {
    SCOPED_TRACE(title);
    auto result = read(testing::shadowed_title_on_bright_grain(cairo, title, 1600, 300, 120, 190, 110, seed));
    ASSERT_TRUE(result) << result.error().message;
    std::string text = all_text(*result);
    std::erase(text, ' ');
    std::string want = title;
    std::erase(want, ' ');
    EXPECT_THAT(text, ::testing::HasSubstr(want)) << text;
  }
}

TEST_F(HybridTest, APaleLineAsBrightAsTheColouredStripesUnderItIsReadByItsColour) {
  // In grey the stripes and the text come out alike and every grey look reads nothing or noise.
  const std::vector<std::string> lines{"第二部 砂の城", "海底神殿"};
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    auto result = read(testing::pale_line_over_coloured_stripes(cairo, line, 900, 200, 60, 125, 64));
    ASSERT_TRUE(result) << result.error().message;
    std::string text = all_text(*result), want = line;
    std::erase(text, ' ');
    std::erase(want, ' ');
    EXPECT_THAT(text, ::testing::HasSubstr(want)) << text;
  }
}

TEST_F(HybridTest, ALineReadsTheSameAloneAndAfterOtherLines) {
  // Pooled engines serve line after line: whatever one learnt from a line must not change how it reads
  // the next. Doubtful lines (an outlined title on a scene, a shadowed one on grain) take the most looks.
  auto lines_of = [&](const capture::Capture& picture) {
    auto result = read(picture);
    EXPECT_TRUE(result) << result.error().message;
    std::vector<std::string> texts;
    if (result)
      for (const auto& line : result->lines) texts.push_back(line.text);
    return texts;
  };
  const auto outlined = testing::outlined_title_on_noise(cairo, "忘れられた神殿", 150, 190, 80, 11);
  const auto shadowed = testing::shadowed_title_on_bright_grain(cairo, "星が降る町で", 1600, 300, 120, 190, 110, 7);
  const auto first_outlined = lines_of(outlined), first_shadowed = lines_of(shadowed);
  ASSERT_FALSE(first_outlined.empty());
  ASSERT_FALSE(first_shadowed.empty());
  // Other lines, Japanese and Latin, on other grounds, several times over.
  for (int round = 0; round < 3; ++round) {
    lines_of(testing::game_screen(cairo));
    lines_of(testing::outlined_line_on_scene(cairo, testing::Scene::SunsetStripes,
                                             {"へやのかぎはここにある。", 60, 110, 48, 0xfff060, 0x101010, 4}, 1000,
                                             180, unsigned(31 + round)));
    lines_of(testing::shadowed_title_on_bright_grain(cairo, "第二部 沈んだ城", 1600, 300, 120, 190, 110,
                                                     unsigned(9 + round)));
  }
  EXPECT_EQ(lines_of(shadowed), first_shadowed);
  EXPECT_EQ(lines_of(outlined), first_outlined);
}

TEST_F(HybridTest, KoreanKeepsItsWordsWhole) {
  // Korean is spaced by words; a space between each syllable would make every syllable a word to look up.
  const std::vector<std::string> lines{"오늘 밤 축제에 같이 갈래?", "불꽃놀이가 정말 예쁘대."};
  auto picture =
      cairo.draw(1200, 200, 0x151a2e, {}, {{lines[0], 40, 70, 40, 0xffffff}, {lines[1], 40, 150, 40, 0xffffff}});
  auto result = read(picture, "ko");
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->lines.size(), 2u) << all_text(*result);
  EXPECT_EQ(result->lines[0].text, lines[0]);
  EXPECT_EQ(result->lines[1].text, lines[1]);
}

TEST_F(HybridTest, PixelFontLinesAreRead) {
  // 12-px text made blocky: two-level pixels, each grown to 4 x 4, on a dark battle menu.
  const std::vector<std::string> lines{"たたかう", "やくそうを てにいれた！"};
  std::vector<testing::TextRun> runs;
  for (size_t i = 0; i < lines.size(); ++i) runs.push_back({lines[i], 10, 20 + 22.0 * i, 12, 0xffffff});
  auto small = cairo.draw(240, 60, 0x101830, {}, runs);
  capture::Capture picture;
  picture.width = small.width * 4;
  picture.height = small.height * 4;
  picture.rgba.resize(size_t(picture.width) * picture.height * 4);
  for (std::uint32_t y = 0; y < picture.height; ++y)
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const auto* from = &small.rgba[(size_t(y / 4) * small.width + x / 4) * 4];
      bool ink = from[0] > 80;
      auto* to = &picture.rgba[(size_t(y) * picture.width + x) * 4];
      to[0] = ink ? 255 : 0x10, to[1] = ink ? 255 : 0x18, to[2] = ink ? 255 : 0x30, to[3] = 255;
    }
  auto result = read(picture);
  ASSERT_TRUE(result) << result.error().message;
  std::string text = all_text(*result);
  EXPECT_THAT(text, ::testing::HasSubstr("たたかう")) << text;
  EXPECT_THAT(text, ::testing::HasSubstr("てにいれた")) << text;
}

TEST_F(HybridTest, FuriganaLinesAreReadWholeWithoutTheirRuby) {
  // Each kanji word with its reading at half size just above it; the line is the text, the ruby is not.
  struct Word {
    std::string text, reading;
  };
  struct Case {
    std::vector<Word> words;
    std::uint32_t ink, ground;
    double size = 44;  // small lines' grown boxes make their ruby look relatively larger
  };
  const std::vector<Case> cases{
      {{{"勇者", "ゆうしゃ"}, {"よ、", ""}, {"魔王", "まおう"}, {"を", ""}, {"倒", "たお"}, {"すのだ。", ""}},
       0xffffff,
       0x151a2e},
      {{{"王国", "おうこく"},
        {"の", ""},
        {"歴史", "れきし"},
        {"は", ""},
        {"千年", "せんねん"},
        {"に", ""},
        {"及", "およ"},
        {"ぶ。", ""}},
       0x2b2118,
       0xf3e9d2},
      {{{"明日", "あした"},
        {"の", ""},
        {"朝", "あさ"},
        {"、", ""},
        {"港", "みなと"},
        {"から", ""},
        {"船", "ふね"},
        {"が", ""},
        {"出", "で"},
        {"る。", ""}},
       0xffffff,
       0x20283a},
      {{{"初代", "しょだい"},
        {"の", ""},
        {"王", "おう"},
        {"は", ""},
        {"竜", "りゅう"},
        {"と", ""},
        {"契約", "けいやく"},
        {"を", ""},
        {"結", "むす"},
        {"んだ。", ""}},
       0x2b2118,
       0xf3e9d2,
       28},
  };
  const double x0 = 60, baseline = 140;
  for (const auto& c : cases) {
    const double size = c.size;
    std::string line;
    std::vector<testing::TextRun> runs;
    double x = x0;
    for (const auto& word : c.words) {
      line += word.text;
      runs.push_back({word.text, x, baseline, size, c.ink});
      double width = size * double(code_points(word.text).size());  // full-width glyphs: one em each
      if (!word.reading.empty()) {
        double ruby = size / 2, reading_width = ruby * double(code_points(word.reading).size());
        runs.push_back({word.reading, x + (width - reading_width) / 2, baseline - size * 0.92, ruby, c.ink});
      }
      x += width;
    }
    SCOPED_TRACE(line);
    auto result = read(cairo.draw(900, 200, c.ground, {}, runs));
    ASSERT_TRUE(result) << result.error().message;
    std::vector<std::string> texts;
    for (const auto& l : result->lines) texts.push_back(l.text);
    std::string want = line.substr(0, line.size() - 3);  // without the closing "。"
    EXPECT_THAT(texts, ::testing::Contains(::testing::StartsWith(want))) << all_text(*result);
    for (const auto& word : c.words)
      if (!word.reading.empty()) {
        EXPECT_THAT(all_text(*result), ::testing::Not(::testing::HasSubstr(word.reading)));
      }
  }
}

TEST_F(HybridTest, AColumnsBoxThatTookInItsRubyReadsTheColumnAlone) {
  // A column of 44 px glyphs at x 300; the detector's box also holds what lies right of it.
  const auto column = code_points("旅人よ道に迷った");
  const double size = 44, step = 48, top = 80;
  struct Case {
    std::string what;
    std::string beside;  // drawn down the right of the column
    double beside_size;
    std::string want;
  };
  const std::vector<Case> cases{
      {"half-size ruby beside its first kanji", "たびびと", size / 2, "旅人よ道に迷った"},
      {"a second column of text as large", "月が映る", size, "月が映る旅人よ道に迷った"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<testing::TextRun> runs;
    for (size_t i = 0; i < column.size(); ++i) runs.push_back({column[i], 300, top + step * double(i), size, 0x202020});
    const auto beside = code_points(c.beside);
    const double beside_step = c.beside_size * step / size;
    for (size_t i = 0; i < beside.size(); ++i)
      runs.push_back({beside[i], 300 + size + 4, top + beside_step * double(i), c.beside_size, 0x202020});
    auto picture = cairo.draw(600, 560, 0xfaf6ee, {}, runs);
    auto plan = plan_read(ocr_tags_for("ja"), EngineChoice::Hybrid);
    ASSERT_TRUE(plan) << plan.error().message;
    const double right = 300 + size + 4 + c.beside_size;
    RubyFree detected{{ocr_neural::TextBox{288, float(top - size - 10), float(right + 12 - 288),
                                           float(step * double(column.size()) + 30), 1, true}},
                      {{}}};
    auto line = read_line_by_tesseract(*plan, picture, detected, 0);
    ASSERT_TRUE(line) << line.error().message;
    ASSERT_TRUE(*line);
    EXPECT_EQ((*line)->text, c.want);
  }
}

TEST_F(HybridTest, PixelFontsOfSeveralSizesAndZoomsAreRead) {
  // Japanese through the detector and Tesseract, English through the neural recogniser.
  struct Case {
    std::vector<std::string> lines;
    double size, zoom;
    std::uint32_t ink, ground;
    std::string lang = "ja";
  };
  const std::vector<Case> cases{
      {{"まものが あらわれた！", "どうする？"}, 12, 4, 0xffffff, 0x1a2a80},
      // Grown twice, cells too small to smooth the line by: only a softened look reads its blocky strokes.
      {{"まものが あらわれた！"}, 10, 2, 0xffffff, 0x1a2a80},
      // Grown by a factor that is not whole, cells of two widths: no hard steps keep to one whole cell, but
      // the edges keep to the fractional one, and the line is read smoothed.
      {{"まものが あらわれた！"}, 12, 2.5, 0xffffff, 0x1a2a80},
      {{"どうぐ そうび つよさ"}, 12, 2.5, 0xffffff, 0x1a2a80},
      {{"まものが あらわれた！"}, 14, 3.5, 0xffffff, 0x1a2a80},
      {{"はい  いいえ"}, 12, 3, 0xfff07a, 0x000000},
      {{"ひかりのつるぎを てにいれた"}, 14, 5, 0x201810, 0xf3e9d2},
      {{"The door is locked.", "Maybe the key is upstairs."}, 9, 4, 0xffffff, 0x1a2a80, "en"},
      {{"Ships leave at noon."}, 9, 5, 0x201810, 0xf3e9d2, "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.front());
    auto result = read(pixel_font(cairo, c.lines, c.size, c.zoom, c.ink, c.ground), c.lang);
    ASSERT_TRUE(result) << result.error().message;
    std::string text = all_text(*result);
    std::erase(text, ' ');
    for (auto line : c.lines) {
      std::erase(line, ' ');
      size_t closing = c.lang == "ja" ? 3 : 1;  // the closing mark may come narrow or not at all
      EXPECT_THAT(text, ::testing::HasSubstr(line.substr(0, line.size() - closing))) << text;
    }
  }
}

// A line cut from a rendered screen (a PNG beside this file), back in its place at (left, top) on a
// `width` x `height` screen of the ground colour 0xRRGGBB: the detector reads it at the screen's scale.
Result<capture::Capture> cut_back_in_place(const std::string& name, std::uint32_t width, std::uint32_t height,
                                           std::uint32_t left, std::uint32_t top, std::uint32_t ground) {
  std::ifstream file(std::filesystem::path(VORN_REPO_ROOT) / "tests/native/ocr" / name, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  auto cut = VORN_TRY(capture::decode_image_bytes(bytes));
  capture::Capture screen;
  screen.width = width, screen.height = height;
  screen.rgba.resize(size_t(width) * height * 4);
  for (size_t i = 0; i < screen.rgba.size(); i += 4)
    screen.rgba[i] = std::uint8_t(ground >> 16), screen.rgba[i + 1] = std::uint8_t(ground >> 8),
    screen.rgba[i + 2] = std::uint8_t(ground), screen.rgba[i + 3] = 255;
  for (std::uint32_t y = 0; y < cut.height && top + y < height; ++y)
    std::copy_n(&cut.rgba[size_t(y) * cut.width * 4], size_t(std::min(cut.width, width - left)) * 4,
                &screen.rgba[(size_t(top + y) * width + left) * 4]);
  return screen;
}

TEST_F(HybridTest, SmallPixelFontLettersAreReadAsTheirWords) {
  // Two lines (460 px wide) of an 8-px font enlarged five times, cut from a rendered harbour screen:
  // the first letter on the recogniser's edge came back "Euy".
  const std::uint32_t left = 530, right = left + 460;
  auto screen = cut_back_in_place("pixel_latin_1080.png", 1920, 1080, left, 260, 0xf3e9d2);
  ASSERT_TRUE(screen) << screen.error().message;
  auto result = read(*screen, "en");
  ASSERT_TRUE(result) << result.error().message;
  std::vector<std::string> texts;
  for (const auto& line : result->lines) texts.push_back(line.text);
  EXPECT_THAT(texts, ::testing::ElementsAre("Ships leave at noon.", "Buy rope and bread.")) << all_text(*result);
  // Read with a margin around them, the lines keep their own boxes, and each letter's box lies on its line.
  for (const auto& line : result->lines) {
    const auto& b = line.bbox;
    EXPECT_GT(b[0] * 1920, left - 20.0f) << line.text;
    EXPECT_LT((b[0] + b[2]) * 1920, right + 20.0f) << line.text;
    for (const auto& c : line.chars) {
      if (c == Box{0, 0, 0, 0}) continue;
      EXPECT_GE(c[0], b[0] - 0.01f) << line.text;
      EXPECT_LE(c[0] + c[2], b[0] + b[2] + 0.01f) << line.text;
    }
  }
}

TEST_F(HybridTest, AMenuRowOverATallerRowIsReadAsALineNotAsItsRuby) {
  // A dense status menu in two columns, bold on a light panel, at 1080p. At the screen's scale a row of
  // kana, Latin letters and digits has a box about two thirds as high as the next row's with kanji and
  // parentheses, as ruby's is: such rows were taken for ruby of the ones below and never read.
  const std::vector<std::string> left{"ソラ HP 932 / 1,597",     "経験値 (EXP) 2,330", "攻撃力 (ATK) 1,352",
                                      "アリス MP 1,206 / 4,041", "攻撃力 (ATK) 369",   "レベル 62 — EXP 1,619",
                                      "回避率 (EVA) 742",        "攻撃力 (ATK) 1,180", "レベル 58 — MAG 1,261",
                                      "運 (LUCK) 2,057",         "老人 MP 224 / 285",  "腕 Arms: 煙玉"};
  const std::vector<std::string> right{"レベル 69 — LUCK 720", "体力 (VIT) 885",        "レベル 43 — MAG 1,087",
                                       "運 (LUCK) 859",        "レベル 98 — VIT 2,360", "回避率 (EVA) 2,202"};
  std::vector<testing::TextRun> runs;
  for (size_t i = 0; i < left.size(); ++i) runs.push_back({left[i], 80, 470 + 39.3 * double(i), 26, 0x4a1f3a, true});
  for (size_t i = 0; i < right.size(); ++i)
    runs.push_back({right[i], 1000, 470 + 39.3 * double(i), 26, 0x4a1f3a, true});
  auto result = read(cairo.draw(1920, 1080, 0xe4e9ea, {}, runs));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->lines.size(), left.size() + right.size()) << all_text(*result);
  // The rows without kanji, each over a row with them.
  std::vector<std::string> texts;
  for (auto line : result->lines) texts.push_back((std::erase(line.text, ' '), line.text));
  for (std::string row : {"レベル 62 — EXP 1,619", "レベル 58 — MAG 1,261", "老人 MP 224 / 285",
                          "レベル 98 — VIT 2,360", "レベル 43 — MAG 1,087", "ソラ HP 932 / 1,597"})
    EXPECT_THAT(texts, ::testing::Contains((std::erase(row, ' '), row))) << all_text(*result);
}

TEST_F(HybridTest, KanaAfterASpaceInALargePixelFontStayKana) {
  // A line of a 4K pixel-font window, cut from a rendered screen: "あけた！" after the space once came
  // back as the Latin word "Hitt!".
  auto screen = cut_back_in_place("pixel_kana_4k.png", 3840, 2160, 400, 1520, 0x000000);
  ASSERT_TRUE(screen) << screen.error().message;
  auto result = read(*screen);
  ASSERT_TRUE(result) << result.error().message;
  std::string text = all_text(*result);
  std::erase(text, ' ');
  EXPECT_THAT(text, ::testing::HasSubstr("をあけた")) << text;
  EXPECT_FALSE(std::any_of(text.begin(), text.end(), [](char c) {
    return std::isalpha(static_cast<unsigned char>(c));
  })) << text;
}

TEST(RunOn, ALineOnABusySceneRunsOnToItsLastGlyphsAndNoFurther) {
  // White glyph blocks (40 px tall, 30 wide, 10 apart) from x 100 on a dark ground with lit windows
  // (level 200) about; the detector's box stopped at x 300, where the sixth glyph begins.
  auto screen = [](std::uint32_t glyphs, std::uint32_t gap_after_third, bool window_at_end) {
    capture::Capture picture;
    picture.width = 800, picture.height = 120;
    picture.rgba.assign(size_t(picture.width) * picture.height * 4, 255);
    auto paint = [&](std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1, std::uint8_t g) {
      for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < std::min(x1, picture.width); ++x) {
          auto* p = &picture.rgba[(size_t(y) * picture.width + x) * 4];
          p[0] = p[1] = p[2] = g;
        }
    };
    paint(0, picture.width, 0, picture.height, 30);
    for (std::uint32_t x = 20; x < picture.width; x += 90) paint(x, x + 14, 10, 110, 200);  // windows
    std::uint32_t x = 100;
    for (std::uint32_t i = 0; i < glyphs; ++i) {
      paint(x, x + 30, 40, 80, 250);
      x += 40 + (i == 2 ? gap_after_third : 0);
    }
    if (window_at_end) paint(x + 5, x + 25, 40, 80, 200);
    return picture;
  };
  const ocr_neural::TextBox cut_short{95, 35, 205, 50, 1, false};
  struct Case {
    std::string what;
    capture::Capture picture;
    float right_from, right_to;  // where the box's right edge may end
  };
  const std::vector<Case> cases{
      {"two more glyphs", screen(7, 0, false), 370, 380},
      {"a lit window after the line is not text", screen(7, 0, true), 370, 380},
      {"glyphs past a wide gap are not the line's", screen(5, 100, false), 300, 300.01f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto longer = ocr_neural::run_on(c.picture, cut_short, true);
    EXPECT_NEAR(longer.x, cut_short.x, 0.01f);  // the left end was whole
    EXPECT_GE(longer.x + longer.w, c.right_from);
    EXPECT_LE(longer.x + longer.w, c.right_to);
  }
}

}  // namespace
}  // namespace vorn::ocr
