/*
 * Builds the list of benchmark screens once and turns any entry into a picture with its expected
 * text lines. The hand-drawn recipes compose shared pieces (dialogue boxes, subtitles, panels,
 * HUD, vertical columns) on a Canvas in a 1920 by 1080 layout, whatever the spec's own size, while
 * the generated ones take their content from numbered seeds. render runs a recipe on a fresh
 * Canvas, takes picture and truth from it, then degrades the picture in a fixed order: shrink and
 * enlarge, blur, JPEG. Only the generated recipes rearrange the canvas's truth, so a hand-drawn
 * recipe has to issue its text calls in reading order.
 */
#pragma once
// The benchmark's screens: game-like scenes with known text, each a recipe drawn on demand (a 4K
// picture is 33 MB, so only the one being read is kept). Truth lines are in reading order: rows top to
// bottom (left to right within a row), vertical columns right to left.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ocr_canvas.hpp"
#include "bench/ocr_generated.hpp"
#include "bench/ocr_menus.hpp"
#include "bench/ocr_scenes.hpp"
#include "capture/image.hpp"

namespace ocr_bench {

// The specs below are filled by position, so the order of the fields matters: a lone 2 after the
// recipe sets blur_radius, and "0, 25" leaves blur off and sets jpeg_quality. A new field belongs
// at the end, or those trailing numbers change meaning.
struct ScreenSpec {
  std::string name;  // unique, also the dump's file name
  std::string kind;
  std::string lang;  // the program's language code: "ja", "en", "zh", …
  int width = 1920, height = 1080;
  // Runs again on each render, long after the list was built, so it must own or copy what it uses
  // and give the same drawing for the same canvas size and variant.
  std::function<void(Canvas&)> draw;
  int blur_radius = 0;      // at 1080p
  int jpeg_quality = 0;     // 0: not compressed
  // Only values below 1 take effect in render; 1 or more leaves the picture as drawn.
  double downscale = 1;     // drawn, then shrunk by this and enlarged back: 1 none
  bool evaluation = false;  // in the evaluation set (see ocr_generated.hpp); the hand-drawn ones tune
};

struct Screen {
  // Not owned: it points at the spec handed to render, which must outlive this Screen. Entries of
  // all_screens() qualify, a temporary spec does not.
  const ScreenSpec* spec;
  capture::Capture picture;
  std::vector<std::string> truth;
};

// Matches the bare codes exactly, so a regional form such as "zh-TW" would count as not CJK.
inline bool is_cjk(const std::string& lang) { return lang == "ja" || lang == "zh" || lang == "ko"; }

// Heights up to 720 give "720p", 721 to 1080 give "1080p", and anything taller gives "4K".
inline std::string resolution_name(int height) { return height <= 720 ? "720p" : height <= 1080 ? "1080p" : "4K"; }

// A picker of the looks a screen may take: the benchmark's screens (variant 0) take the first of each
// list; other variants draw theirs, so the same kinds come in other fonts, colours and sizes.
struct Looks {
  // Advances with each draw, so for variants other than 0 the order of pick and around calls is
  // part of the look: adding a call before others changes what they return.
  Rng rng;
  bool first;
  // Mixes the screen's seed with the variant: seed 35 in variant 2 starts from 35 * 7919 + 2 =
  // 277167. Two Looks with the same seed on the same canvas repeat the same draws, so pieces meant
  // to differ need different seeds.
  Looks(const Canvas& c, std::uint64_t seed) : rng{seed * 7919 + c.variant()}, first(c.variant() == 0) {}
  template <class T>
  const T& pick(const std::vector<T>& options) {
    // The list must not be empty, as variant 0 reads element 0 outright. The result refers into
    // the caller's list, so with a list written in place it is valid only to the end of that full
    // expression.
    return options[first ? 0 : size_t(rng.below(int(options.size())))];
  }
  // The spread is a fraction of the value: around(48, 0.2) lies between 38.4 and 57.6, and is
  // exactly 48 in variant 0, which draws nothing from rng.
  double around(double value, double spread) { return first ? value : value * rng.uniform(1 - spread, 1 + spread); }
};

// ---- pieces -------------------------------------------------------------------------------------

struct DialogueLook {
  // Callers fill these fields by position and let the rest default: {sans, 40} changes only font
  // and size, so reordering the fields would silently recolour or resize the dialogue screens.
  std::string font = "Noto Sans CJK JP";
  double px = 44;
  std::uint32_t box = 0x151a2e;
  double box_alpha = 0.88;
  std::uint32_t plate = 0x3b4a8a;
  std::uint32_t name_rgb = 0xffd27a;
  std::uint32_t text_rgb = 0xffffff;
  double line_step = 1.6;  // in px
  // The default suits two lines; the three-line dialogues pass 775 together with a smaller step so
  // the last line stays inside the frame.
  double first_line_y = 785;
};

// A dialogue box across the bottom with the speaker's name on a plate over its top edge.
// A dark menu in the top right corner, one entry under the other.
inline void corner_menu(Canvas& c, std::vector<std::string_view> entries, const Ink& ink, double x) {
  // The box has a fixed size whatever the number of entries. It ends at y 240 and the rows start
  // at 56, 114 and 172, so three entries fit, while a fourth at 230 would run out of the bottom.
  c.rect(1640, 40, 240, 200, 0x0a0f1e, 0.85, 8);
  double y = 56;
  for (auto entry : entries) {
    c.text(entry, x, y, ink);
    y += 58;
  }
}

inline void dialogue(Canvas& c, std::string_view name, std::vector<std::string_view> lines, const DialogueLook& look) {
  // Later calls paint over earlier ones: box, frame, then the plate across the box's top edge,
  // then the name. Drawing the plate first would put the box and frame lines over it.
  c.rect(160, 720, 1600, 320, look.box, look.box_alpha, 18);
  c.frame(170, 730, 1580, 300, 0xd8c8a0, 3, 14);
  Ink name_ink{look.font, look.px * 0.9, look.name_rgb, 1, true};
  // The plate follows the measured name, plus 35 on each side: it starts at x 200 and the name at
  // 235.
  double plate_w = c.measure(name, name_ink).w + 70;
  // The height follows the text size: at 44 px it is 77, so the plate runs from 660 to 737 and
  // overlaps the box, which begins at 720.
  c.rect(200, 660, plate_w, look.px * 1.75, look.plate, 1, 10);
  c.text(name, 235, 660 + look.px * 0.2, name_ink);
  Ink text_ink{look.font, look.px, look.text_rgb};
  double y = look.first_line_y;
  for (auto line : lines) {
    // Nothing wraps here. The caller splits the text into lines that fit between x 230 and the
    // frame's right side at 1750.
    c.text(line, 230, y, text_ink);
    y += look.px * look.line_step;
  }
}

inline Ink outlined(std::string font, double px, double outline_px = 3.5) {
  // White fill is only the starting point; several callers replace rgb on the returned ink and
  // keep the dark outline.
  Ink ink{std::move(font), px, 0xffffff, 1, true};
  ink.outline = 0x101010;
  ink.outline_px = outline_px;
  return ink;
}

// Subtitle-style lines centred near the bottom.
inline void subtitles(Canvas& c, std::vector<std::string_view> lines, const Ink& ink, double first_y = 840) {
  double y = first_y;
  for (auto line : lines) {
    // Centred on x 960, the middle of the 1920-wide layout. With 50 px ink and the default start,
    // two lines begin at 840 and 912.5.
    c.text_centred(line, 960, y, ink);
    y += ink.px * 1.45;
  }
}

// Holds views, not text, so the strings must outlive it. The two instances below point at string
// literals, which last for the whole program, so recipes may copy the struct and draw from it
// later.
struct HudText {
  std::string_view hp, mp, level, gold, area, quest;
  std::vector<std::string_view> menu;
  std::string_view hint;
};

// Small HUD labels and a menu, 12-16 px at 1080p.
inline void hud(Canvas& c, const HudText& t, const std::string& font) {
  // The pieces are drawn from top to bottom of the screen: status lines, area name, quest, menu,
  // hint. That is the order the truth needs, so a new label has to go in at its own height.
  c.rect(16, 16, 250, 112, 0x000000, 0.55, 8);
  Ink label{font, 14, 0xffffff};
  c.text(t.hp, 28, 22, label);
  c.text(t.mp, 28, 46, label);
  c.text(t.level, 28, 70, label);
  Ink gold = label;
  gold.rgb = 0xffd84a;
  c.text(t.gold, 28, 94, gold);
  c.circle(1790, 120, 95, 0x1e2a20, 0.85);
  c.circle(1790, 120, 6, 0xff4040);
  Ink area{font, 13, 0xe8f0ff};
  // The area name, the quest and the hint lie outside the dark boxes, directly on the scene, so
  // these three get a shadow to stay legible.
  area.shadow = true;
  // The circle above is centred at y 120 with radius 95 and ends at 215, so 222 puts the name just
  // under it.
  c.text_centred(t.area, 1790, 222, area);
  Ink quest{font, 15, 0xffe9a0};
  quest.shadow = true;
  c.text(t.quest, 30, 300, quest);
  // The height grows with the menu: five entries give 40 + 34 * 5 = 210, so the box spans 800 to
  // 1010 and holds rows from 818 to 954.
  c.rect(1650, 800, 250, 40.0 + 34.0 * double(t.menu.size()), 0x0a0f1e, 0.8, 6);
  Ink item{font, 16, 0xffffff};
  double y = 818;
  for (auto entry : t.menu) {
    c.text(entry, 1680, y, item);
    y += 34;
  }
  Ink hint{font, 14, 0xffffff};
  hint.shadow = true;
  c.text(t.hint, 40, 1040, hint);
}

// A quest-log panel: translucent dark box, a gold heading and white lines.
inline void quest_panel(Canvas& c, std::string_view heading, std::vector<std::string_view> lines,
                        const std::string& font, double x, double y, double w) {
  double px = 30;
  // One row more than there are lines makes room for the heading: three lines give 40 + 45 * 4 =
  // 220. Only the height adapts; the width is the caller's, and long lines are not wrapped.
  c.rect(x, y, w, 40 + px * 1.5 * double(lines.size() + 1), 0x000000, 0.55, 12);
  c.text(heading, x + 28, y + 16, Ink{font, 36, 0xffcf4a, 1, true});
  // The first line clears the 36 px heading by 1.6 times its size: with y at 150 the lines start
  // at 223.6, 268.6 and 313.6.
  double ly = y + 16 + 36 * 1.6;
  for (auto line : lines) {
    c.text(line, x + 28, ly, Ink{font, px, 0xffffff});
    ly += px * 1.5;
  }
}

// Classic bordered black box with a bitmap-style font.
inline void pixel_box(Canvas& c, double x, double y, double w, double h) {
  c.rect(x, y, w, h, 0x000000);
  // The frame sits 8 inside the box on each side, hence 16 off width and height; the box must be
  // larger than that.
  c.frame(x + 8, y + 8, w - 16, h - 16, 0xffffff, 6);
}

// ---- the set ------------------------------------------------------------------------------------

inline const std::vector<ScreenSpec>& all_screens() {
  // Built on the first call and never changed afterwards. Callers share this one vector, so
  // references to its entries, and the pointer kept in Screen, stay valid until the program ends.
  static const std::vector<ScreenSpec> screens = [] {
    std::vector<ScreenSpec> s;
    // Locals of the building function, gone once the list is made. The recipes capture with [=] to
    // carry their own copies; capturing by reference would leave them dangling.
    const std::string jp = "Noto Sans CJK JP", jp_serif = "Noto Serif CJK JP", sc = "Noto Sans CJK SC",
                      kr = "Noto Sans CJK KR", sans = "DejaVu Sans", serif = "DejaVu Serif";

    // Dialogue boxes with name plates.
    s.push_back(
        {"dialogue-ja-720", "dialogue-ja", "ja", 1280, 720, [=](Canvas& c) {
           day_scene(c, 11, false);
           dialogue(c, "リリア", {"この先は危険な洞窟よ。準備はできてる？", "回復薬を三つ持っていくといいわ。"}, {jp});
         }});
    s.push_back({"dialogue-ja-1080", "dialogue-ja", "ja", 1920, 1080, [=](Canvas& c) {
                   night_scene(c, 12, false);
                   // Three lines need the tighter setting: at 42 px with step 1.55 they start at
                   // 775, 840.1 and 905.2, above the frame's bottom at 1030.
                   dialogue(c, "老人",
                            {"旅の者よ、よくぞ参った。", "北の塔に封印された魔王が目覚めようとしておる。",
                             "どうか、この村を救ってくだされ。"},
                            {jp, 42, 0x151a2e, 0.9, 0x6a3a2a, 0xffd27a, 0xffffff, 1.55, 775});
                 }});
    s.push_back({"dialogue-ja-4k", "dialogue-ja", "ja", 3840, 2160, [=](Canvas& c) {
                   dungeon_scene(c, 13);
                   // Reverses the usual contrast with dark brown text on a pale box. The two last
                   // fields keep their defaults, so the lines start at 785 and 858.6.
                   dialogue(c, "カイト", {"おい、待てよ！置いていくなって。", "まだ宿屋で朝ごはんを食べてないんだ。"},
                            {jp_serif, 46, 0xf4ecd8, 0.95, 0x7a4a2a, 0xffffff, 0x2a1a10});
                 }});
    s.push_back({"dialogue-en-720", "dialogue-en", "en", 1280, 720, [=](Canvas& c) {
                   day_scene(c, 21, false);
                   dialogue(c, "Captain Reyes",
                            {"We lost contact with the northern outpost two days ago.",
                             "Take the mountain pass and report back before nightfall."},
                            {sans, 40});
                 }});
    s.push_back({"dialogue-en-1080", "dialogue-en", "en", 1920, 1080, [=](Canvas& c) {
                   night_scene(c, 22, true);
                   dialogue(c, "Mira",
                            {"Did you hear that? Something is moving behind the old mill.",
                             "Stay close to me, and keep your sword ready."},
                            {serif, 40, 0x101418, 0.8, 0x2a6a5a, 0xa8ffe0});
                 }});
    s.push_back({"dialogue-en-4k", "dialogue-en", "en", 3840, 2160, [=](Canvas& c) {
                   dungeon_scene(c, 23);
                   // English text in the CJK font, so its Latin letters are covered too. Three 40
                   // px lines at step 1.55 start at 775, 837 and 899.
                   dialogue(c, "Shopkeeper",
                            {"Welcome! Potions are 50 gold each, ethers 120.", "Would you like to buy something?",
                             "I also have a few rare maps, if you have the coin."},
                            {jp, 40, 0x1a1410, 0.92, 0x5a4a8a, 0xffd27a, 0xffffff, 1.55, 775});
                 }});

    // White text with a dark outline straight on a busy scene.
    s.push_back(
        {"outlined-en-1080", "outlined", "en", 1920, 1080, [=](Canvas& c) {
           day_scene(c, 31, true);
           // The place name at the top is drawn before the subtitles because the truth runs from
           // top to bottom.
           c.text("Ruins of Valdmoor", 70, 60, outlined(serif, 44));
           subtitles(c, {"The bridge collapsed behind us.", "There's no way back now, Elena."}, outlined(sans, 50));
         }});
    s.push_back({"outlined-ja-1080", "outlined", "ja", 1920, 1080, [=](Canvas& c) {
                   night_scene(c, 32, true);
                   c.text("古城跡", 70, 60, outlined(jp, 48));
                   subtitles(c, {"もう後戻りはできない。", "進むしかないんだ、エレナ。"}, outlined(jp, 52));
                 }});
    s.push_back({"outlined-en-4k", "outlined", "en", 3840, 2160, [=](Canvas& c) {
                   day_scene(c, 33, true);
                   subtitles(c, {"I promised I would come back for you.", "Hold on, we're almost at the gate!"},
                             outlined(sans, 46, 3), 860);
                 }});
    s.push_back(
        {"outlined-ja-720", "outlined", "ja", 1280, 720, [=](Canvas& c) {
           day_scene(c, 34, true);
           subtitles(c, {"あの山を越えれば王都が見えるはずだ。", "日が暮れる前に急ごう！"}, outlined(jp, 50, 4));
         }});

    // More outlined text on busy scenes: subtitles and floating labels over sunsets, city lights and
    // leaves, white or yellow, in several fonts and sizes.
    const std::vector<std::string> latin_fonts{sans, serif, "Nimbus Sans", "URW Gothic", "C059"};
    // In these lists the first entry is what variant 0 uses, so reordering one changes the
    // benchmark's own screens, while appending changes only the draws of the other variants.
    const std::vector<std::string> japanese_fonts{jp, jp_serif, "Noto Sans Mono CJK JP"};
    const std::vector<std::uint32_t> light_inks{0xffffff, 0xffe34a, 0xfff6d8, 0xa8f0ff};
    // Gives an outlined ink whose font, size, outline and colour come from one seed. For px 48,
    // variant 0 gets the first font, 48, 3.5 and white; others get a size from 38.4 to 57.6 and an
    // outline from 2.45 to 4.55. The [=] copies light_inks, and each recipe in turn copies this
    // function, so nothing refers back to the builder's locals.
    auto outlined_look = [=](Canvas& c, std::uint64_t seed, const std::vector<std::string>& fonts, double px) {
      Looks looks(c, seed);
      Ink ink = outlined(looks.pick(fonts), looks.around(px, 0.2), looks.around(3.5, 0.3));
      ink.rgb = looks.pick(light_inks);
      return ink;
    };
    s.push_back({"outlined-en-sunset-1080", "outlined", "en", 1920, 1080, [=](Canvas& c) {
                   sunset_scene(c, 35);
                   Ink ink = outlined_look(c, 35, latin_fonts, 48);
                   // In variant 0 the pick would be the list's first colour, white; this screen
                   // takes the yellow one instead. Other variants keep the colour they drew.
                   ink.rgb = c.variant() ? ink.rgb : 0xffe34a;
                   subtitles(c, {"We sail at dawn, whatever the weather.", "Get some rest while you can."}, ink, 860);
                 }});
    s.push_back({"outlined-ja-city-1080", "outlined", "ja", 1920, 1080, [=](Canvas& c) {
                   city_lights_scene(c, 36);
                   subtitles(c, {"この街の灯りは、いつ見ても綺麗だね。", "でも、今夜は何かがおかしい。"},
                             outlined_look(c, 36, japanese_fonts, 48), 850);
                 }});
    s.push_back({"outlined-en-labels-1080", "outlined", "en", 1920, 1080, [=](Canvas& c) {
                   foliage_scene(c, 37);
                   Ink ink = outlined_look(c, 37, latin_fonts, 30);
                   // The outline is drawn around 3.5 whatever the text size, which is heavy for 30
                   // px letters, so it is capped at 3. Variant 0 always meets the cap.
                   ink.outline_px = std::min(ink.outline_px, 3.0);
                   c.text_centred("Forest Guardian", 520, 300, ink);
                   c.text_centred("Wandering Merchant", 1300, 420, ink);
                   c.text_centred("Old Well", 900, 700, ink);
                 }});
    s.push_back({"outlined-ja-labels-720", "outlined", "ja", 1280, 720, [=](Canvas& c) {
                   foliage_scene(c, 38);
                   Ink ink = outlined_look(c, 38, japanese_fonts, 34);
                   c.text_centred("森の守り人", 520, 300, ink);
                   c.text_centred("旅の商人", 1300, 460, ink);
                   // Seed 39 instead of 38 lets the subtitle's look differ from the labels'. With
                   // the same seed it would repeat their font, colour and size factor in each
                   // variant.
                   subtitles(c, {"葉の向こうに何かいるぞ。"}, outlined_look(c, 39, japanese_fonts, 50), 880);
                 }});
    s.push_back({"outlined-ja-sunset-4k", "outlined", "ja", 3840, 2160, [=](Canvas& c) {
                   sunset_scene(c, 40);
                   subtitles(c, {"夕日が沈む前に、港へ戻らないと。", "船長が待っているはずだ。"},
                             outlined_look(c, 40, japanese_fonts, 46), 860);
                 }});
    s.push_back({"outlined-en-city-720", "outlined", "en", 1280, 720, [=](Canvas& c) {
                   city_lights_scene(c, 41);
                   subtitles(c, {"Keep your voice down.", "They can hear us from the rooftops."},
                             outlined_look(c, 41, latin_fonts, 50), 850);
                 }});

    // Translucent dark boxes over a scene.
    s.push_back({"translucent-en-1080", "translucent", "en", 1920, 1080, [=](Canvas& c) {
                   day_scene(c, 41, true);
                   // Three lines make this panel 220 high, from 150 to 370, well clear of the hint
                   // bar at 960, which is drawn afterwards as the lower text.
                   quest_panel(c, "Quest Updated",
                               {"Find the missing merchant", "in Eastwood Forest", "Reward: 300 gold"}, sans, 1220, 150,
                               620);
                   c.rect(560, 960, 800, 70, 0x000000, 0.5, 35);
                   c.text_centred("Hold Shift to sprint", 960, 972, Ink{sans, 32, 0xffffff});
                 }});
    s.push_back({"translucent-ja-4k", "translucent", "ja", 3840, 2160, [=](Canvas& c) {
                   night_scene(c, 42, true);
                   quest_panel(c, "クエスト更新", {"東の森で行方不明の", "商人を探せ", "報酬：300ゴールド"}, jp, 1220,
                               150, 620);
                   c.rect(560, 960, 800, 70, 0x000000, 0.5, 35);
                   c.text_centred("Shiftを長押しでダッシュ", 960, 968, Ink{jp, 32, 0xffffff});
                 }});

    // Coloured text on coloured boxes.
    auto coloured = [](Canvas& c, const std::string& font, std::string_view villain, std::string_view item,
                       std::string_view name, std::vector<std::string_view> lines) {
      // Both boxes have fixed widths, 420 and 640, and do not follow their text, so the two
      // strings must be short enough for the font in use.
      c.rect(80, 80, 420, 80, 0x4a1030, 1, 10);
      c.text(villain, 110, 88, Ink{font, 44, 0xff5050, 1, true});
      c.rect(80, 190, 640, 70, 0x1f7a7a, 1, 10);
      c.text(item, 105, 202, Ink{font, 32, 0xb8ffb0});
      // The braces fill a DialogueLook up to the text colour; step and start keep their defaults,
      // which puts 42 px lines at 785 and 852.2.
      dialogue(c, name, lines, {font, 42, 0x2a5599, 0.95, 0x1a3a70, 0xffe14d, 0x9ff3ff});
    };
    s.push_back({"coloured-en-1080", "coloured", "en", 1920, 1080, [=](Canvas& c) {
                   day_scene(c, 51, false);
                   coloured(c, sans, "Blackfang", "Item obtained: Silver Key", "Aria",
                            {"The festival starts at sunset.", "Meet me by the fountain!"});
                 }});
    s.push_back({"coloured-ja-1080", "coloured", "ja", 1920, 1080, [=](Canvas& c) {
                   day_scene(c, 52, false);
                   coloured(c, jp, "黒牙", "銀の鍵を手に入れた！", "アリア",
                            {"お祭りは日没から始まるの。", "噴水の前で待ってるね！"});
                 }});

    // Small UI text.
    HudText hud_en{"HP 245/300",
                   "MP 80/120",
                   "Lv 17",
                   "Gold 12,480",
                   "Eastwood Forest",
                   "Deliver the letter (0/1)",
                   {"Items", "Equipment", "Skills", "Save", "Quit"},
                   "Press E to interact"};
    // Filled by position like the English one. The order is hp, mp, level, gold, area, quest,
    // menu, hint, and since the texts are all views, a swap would compile and simply show up in
    // the wrong place.
    HudText hud_ja{"体力 245/300",
                   "魔力 80/120",
                   "レベル 17",
                   "所持金 12,480",
                   "東の森",
                   "手紙を届ける (0/1)",
                   {"アイテム", "装備", "スキル", "セーブ", "終了"},
                   "Eで調べる"};
    s.push_back({"small-ui-en-1080", "small-ui", "en", 1920, 1080, [=](Canvas& c) {
                   day_scene(c, 61, false);
                   hud(c, hud_en, sans);
                 }});
    s.push_back({"small-ui-ja-1080", "small-ui", "ja", 1920, 1080, [=](Canvas& c) {
                   day_scene(c, 62, false);
                   hud(c, hud_ja, jp);
                 }});
    s.push_back({"small-ui-en-4k", "small-ui", "en", 3840, 2160, [=](Canvas& c) {
                   night_scene(c, 63, false);
                   // The same English HUD as above but in the CJK font, which gives small Latin
                   // text in different letter shapes.
                   hud(c, hud_en, jp);
                 }});
    s.push_back({"small-ui-ja-4k", "small-ui", "ja", 3840, 2160, [=](Canvas& c) {
                   night_scene(c, 64, false);
                   hud(c, hud_ja, jp);
                 }});

    // Large titles.
    s.push_back({"title-en-1080", "title", "en", 1920, 1080, [=](Canvas& c) {
                   night_scene(c, 71, true);
                   Ink title = outlined(serif, 92, 4);
                   title.rgb = 0xf2c94c;
                   c.text_centred("CHRONICLES OF ASHFALL", 960, 250, title);
                   c.text_centred("Chapter III: The Sunken City", 960, 420, Ink{serif, 44, 0xe0e0ff});
                   c.text_centred("Press Start", 960, 850, Ink{sans, 36, 0xffffff});
                 }});
    s.push_back({"title-ja-4k", "title", "ja", 3840, 2160, [=](Canvas& c) {
                   day_scene(c, 72, true);
                   Ink title{jp_serif, 140, 0xffffff, 1, true};
                   title.shadow = true;
                   title.outline = 0x2a1a40;
                   title.outline_px = 5;
                   c.text_centred("星降る森の物語", 960, 220, title);
                   Ink sub{jp_serif, 52, 0xffffff, 1, true};
                   sub.shadow = true;
                   c.text_centred("第三章 沈んだ都", 960, 480, sub);
                   Ink start{jp, 36, 0xffffff};
                   start.shadow = true;
                   c.text_centred("ボタンを押してください", 960, 860, start);
                 }});

    // Vertical Japanese, columns right to left.
    auto columns = [](Canvas& c, std::vector<std::string_view> cols, const Ink& ink, double right, double top) {
      // Starts with the rightmost column and moves left, so the calls already follow the reading
      // order. Passing the columns left to right would reverse the truth.
      double x = right;
      for (auto col : cols) {
        c.vertical_text(col, x, top, ink);
        // The step is 1.9 times the size: 52 px from 1250 gives columns at 1250, 1151.2, 1052.4
        // and 953.6.
        x -= ink.px * 1.9;
      }
    };
    s.push_back({"vertical-ja-1080", "vertical-ja", "ja", 1920, 1080, [=](Canvas& c) {
                   paper_scene(c, 81);
                   columns(c, {"月明かりの下で", "君の名を呼んだ", "遠い約束を胸に", "私は旅に出る。"},
                           Ink{jp_serif, 52, 0x2b2118}, 1250, 200);
                 }});
    s.push_back({"vertical-ja-720", "vertical-ja", "ja", 1280, 720, [=](Canvas& c) {
                   night_scene(c, 82, false);
                   // The box spans x 1040 to 1660. At 60 px the columns stand 114 apart, at 1560,
                   // 1446, 1332 and 1218, so four fit; more columns or larger text need a wider
                   // box.
                   c.rect(1040, 60, 620, 900, 0x000000, 0.6, 16);
                   columns(c, {"「また会おう」と", "彼は言った。", "ラーメン屋の前で", "別れたあの日のこと。"},
                           Ink{jp, 60, 0xffffff}, 1560, 120);
                 }});
    s.push_back({"vertical-ja-4k", "vertical-ja", "ja", 3840, 2160, [=](Canvas& c) {
                   day_scene(c, 83, false);
                   c.rect(1000, 80, 560, 900, 0xf3e9d2, 0.92, 6);
                   columns(c, {"山の向こうには", "まだ見ぬ国がある", "剣を取れ、若者よ", "旅はここから始まる"},
                           Ink{jp_serif, 48, 0x1a1a1a}, 1460, 140);
                 }});

    // Furigana above kanji; the truth is the main line.
    auto ruby_dialogue = [](Canvas& c, const std::string& font, std::string_view name,
                            std::vector<std::string_view> lines) {
      // Starts 20 higher than the plain dialogue box, and the plate moves up by the same 20,
      // because the readings above the lines need extra height.
      c.rect(160, 700, 1600, 340, 0x151a2e, 0.9, 18);
      Ink name_ink{font, 40, 0xffd27a, 1, true};
      double plate_w = c.measure(name, name_ink).w + 70;
      c.rect(200, 640, plate_w, 70, 0x3b4a8a, 1, 10);
      c.text(name, 235, 648, name_ink);
      double y = 790;
      for (auto line : lines) {
        // In the markup {base|reading} the part before the bar is the main text and the part after
        // it is the small reading set above.
        c.ruby_line(line, 230, y, Ink{font, 44, 0xffffff});
        // Twice the text size instead of the plain dialogue's 1.6, leaving room for the readings
        // between the lines: the two lines start at 790 and 878.
        y += 44 * 2.0;
      }
    };
    s.push_back({"furigana-ja-1080", "furigana-ja", "ja", 1920, 1080, [=](Canvas& c) {
                   day_scene(c, 91, false);
                   ruby_dialogue(c, jp, "長老",
                                 {"{勇者|ゆうしゃ}よ、{魔王|まおう}を{倒|たお}すのだ。",
                                  "{伝説|でんせつ}の{剣|つるぎ}は{北|きた}の{神殿|しんでん}に{眠|ねむ}っている。"});
                 }});
    s.push_back({"furigana-ja-4k", "furigana-ja", "ja", 3840, 2160, [=](Canvas& c) {
                   night_scene(c, 92, false);
                   ruby_dialogue(c, jp_serif, "船長",
                                 {"{明日|あした}の{朝|あさ}、{港|みなと}から{船|ふね}が{出|で}る。",
                                  "{遅|おく}れないように{気|き}をつけて。"});
                 }});

    // More furigana: outlined subtitles over scenes, dark text on light boxes, several sizes and fonts.
    auto ruby_subtitles = [](Canvas& c, std::vector<std::string_view> lines, const Ink& ink, double first_y,
                             double x = 240) {
      // Unlike subtitles, these lines are aligned left at x, and the step of 2.0 again keeps room
      // for each line's readings.
      double y = first_y;
      for (auto line : lines) {
        c.ruby_line(line, x, y, ink);
        y += ink.px * 2.0;
      }
    };
    s.push_back({"furigana-ja-outlined-1080", "furigana-ja", "ja", 1920, 1080, [=](Canvas& c) {
                   foliage_scene(c, 93);
                   Looks looks(c, 93);
                   Ink ink = outlined(looks.pick(japanese_fonts), looks.around(46, 0.15), 3.5);
                   ink.rgb = looks.pick(light_inks);
                   ruby_subtitles(c,
                                  {"{森|もり}の{奥|おく}に{古|ふる}い{祠|ほこら}がある。",
                                   "{決|けっ}して{近|ちか}づいてはならぬ。"},
                                  ink, 800);
                 }});
    s.push_back({"furigana-ja-paper-720", "furigana-ja", "ja", 1280, 720, [=](Canvas& c) {
                   paper_scene(c, 94);
                   Looks looks(c, 94);
                   // Lists the serif font first, so variant 0 uses it here, unlike the shared
                   // Japanese list. Only font and size vary; the ink stays dark because the page
                   // is light.
                   Ink ink{looks.pick(std::vector<std::string>{jp_serif, jp}), looks.around(42, 0.15), 0x2b2118};
                   ruby_subtitles(c,
                                  {"{王国|おうこく}の{歴史|れきし}は{千年|せんねん}に{及|およ}ぶ。",
                                   "{初代|しょだい}の{王|おう}は{竜|りゅう}と{契約|けいやく}を{結|むす}んだ。",
                                   "その{証|あかし}が{今|いま}も{城|しろ}に{残|のこ}っている。"},
                                  ink, 260, 540);
                 }});
    s.push_back({"furigana-ja-small-1080", "furigana-ja", "ja", 1920, 1080, [=](Canvas& c) {
                   night_scene(c, 95, true);
                   Looks looks(c, 95);
                   c.rect(160, 720, 1600, 320, 0x000000, 0.7, 12);
                   // Initialisers in braces are evaluated left to right, so font, size and colour
                   // always take their draws in that order.
                   Ink ink{looks.pick(japanese_fonts), looks.around(34, 0.15), looks.pick(light_inks)};
                   ruby_subtitles(c,
                                  {"{次|つぎ}の{町|まち}までは{歩|ある}いて{三日|みっか}かかる。",
                                   "{食料|しょくりょう}を{買|か}っておこう。"},
                                  ink, 790);
                 }});
    s.push_back({"furigana-ja-sunset-4k", "furigana-ja", "ja", 3840, 2160, [=](Canvas& c) {
                   sunset_scene(c, 96);
                   Looks looks(c, 96);
                   // The colour is not drawn here, so the text stays white in all variants; only
                   // font and size change.
                   Ink ink = outlined(looks.pick(japanese_fonts), looks.around(50, 0.15), 4);
                   ruby_subtitles(c, {"{約束|やくそく}の{場所|ばしょ}で{待|ま}っている。"}, ink, 860);
                 }});

    // Pixel fonts: small, no antialiasing, enlarged nearest-neighbour.
    s.push_back({"pixel-en-1080", "pixel", "en", 1920, 1080, [=](Canvas& c) {
                   dungeon_scene(c, 101);
                   pixel_box(c, 1500, 60, 360, 250);
                   double y = 95;
                   for (auto entry : {"FIGHT", "ITEM", "RUN"}) {
                     // A 12 px glyph enlarged four times is about 48 high, so rows 60 apart leave
                     // a small gap. They start at 95, 155 and 215, inside a box that ends at 310.
                     c.pixel_text(entry, 1560, y, Ink{sans, 12, 0xffffff}, 4);
                     y += 60;
                   }
                   pixel_box(c, 160, 760, 1600, 270);
                   c.pixel_text("You found a Rusty Sword!", 220, 800, Ink{sans, 12, 0xffffff}, 4);
                   c.pixel_text("HP restored by 20.", 220, 880, Ink{sans, 12, 0xffffff}, 4);
                 }});
    s.push_back({"pixel-ja-720", "pixel", "ja", 1280, 720, [=](Canvas& c) {
                   day_scene(c, 102, false);
                   pixel_box(c, 1500, 60, 360, 190);
                   c.pixel_text("たたかう", 1560, 95, Ink{jp, 12, 0xffffff}, 4);
                   c.pixel_text("にげる", 1560, 160, Ink{jp, 12, 0xffffff}, 4);
                   pixel_box(c, 160, 760, 1600, 270);
                   c.pixel_text("やくそうを てにいれた！", 220, 800, Ink{jp, 12, 0xffffff}, 4);
                   c.pixel_text("ゆうしゃは 10の ダメージを うけた！", 220, 890, Ink{jp, 12, 0xffffff}, 4);
                 }});

    // More pixel fonts: glyphs of 8 to 12 pixels, three to five times enlarged, on window boxes and
    // straight on scenes, in Japanese and English.
    const std::vector<std::string> pixel_latin{sans, "DejaVu Sans Mono", "Nimbus Sans", serif};
    // As with the outlined fonts, the first entry of each list is the one variant 0 shows.
    const std::vector<std::string> pixel_japanese{jp, "Noto Sans Mono CJK JP"};
    const std::vector<std::uint32_t> pixel_inks{0xffffff, 0xfff07a, 0xb0ffb0};
    auto blue_window = [](Canvas& c, double x, double y, double w, double h) {
      // Built like pixel_box with a gradient fill, but the frame sits 6 inside each edge, hence
      // the 12 taken off width and height.
      c.vertical_gradient(x, y, w, h, 0x2040a8, 0x081850);
      c.frame(x + 6, y + 6, w - 12, h - 12, 0xf0f0f0, 6);
    };
    // Lines one under the other, `step` apart, in the screen's pixel look.
    auto pixel_lines = [](Canvas& c, std::vector<std::string_view> lines, const Ink& ink, double zoom, double x,
                          double y, double step) {
      for (auto line : lines) {
        c.pixel_text(line, x, y, ink, zoom);
        y += step;
      }
    };
    s.push_back({"pixel-en-window-720", "pixel", "en", 1280, 720, [=](Canvas& c) {
                   day_scene(c, 103, true);
                   Looks looks(c, 103);
                   Ink ink{looks.pick(pixel_latin), 8, looks.pick(pixel_inks)};
                   blue_window(c, 140, 700, 1640, 320);
                   // The zoom is 4 in variant 0, and 4 or 5 in the others. It asks rng directly,
                   // which knows nothing of variant 0, so the variant is tested here. Even at 5,
                   // an 8 px font is about 40 high and fits the step of 80.
                   pixel_lines(c, {"The door is locked.", "Maybe the key is upstairs.", "Look around?"}, ink,
                               c.variant() ? 4 + looks.rng.below(2) : 4, 200, 740, 80);
                 }});
    s.push_back({"pixel-ja-window-1080", "pixel", "ja", 1920, 1080, [=](Canvas& c) {
                   night_scene(c, 104, true);
                   Looks looks(c, 104);
                   blue_window(c, 140, 700, 1640, 320);
                   pixel_lines(c, {"まものが あらわれた！", "どうする？", "こうげき  まほう  にげる"},
                               Ink{looks.pick(pixel_japanese), 12, looks.pick(pixel_inks)}, 4, 200, 740, 90);
                 }});
    s.push_back({"pixel-en-hud-1080", "pixel", "en", 1920, 1080, [=](Canvas& c) {
                   foliage_scene(c, 105);
                   Looks looks(c, 105);
                   Ink ink{looks.pick(pixel_latin), 10, looks.pick(pixel_inks)};
                   // There is no window behind this text, so the shadow is what sets it off from
                   // the leaves.
                   ink.shadow = true;
                   c.pixel_text("LV 12  HP 48/60", 60, 50, ink, 4);
                   c.pixel_text("GOLD 1250", 60, 130, ink, 4);
                   c.pixel_text("Press A to talk", 700, 960, ink, 3);
                 }});
    s.push_back({"pixel-ja-4k", "pixel", "ja", 3840, 2160, [=](Canvas& c) {
                   dungeon_scene(c, 106);
                   Looks looks(c, 106);
                   Ink ink{looks.pick(pixel_japanese), 12, looks.pick(pixel_inks)};
                   pixel_box(c, 160, 720, 1600, 300);
                   pixel_lines(c,
                               {"たからばこを あけた！", "なんと ひかりのつるぎを てにいれた！",
                                "セーブしますか？ はい いいえ"},
                               ink, 4, 220, 760, 90);
                 }});
    s.push_back({"pixel-en-small-1080", "pixel", "en", 1920, 1080, [=](Canvas& c) {
                   paper_scene(c, 107);
                   Looks looks(c, 107);
                   // Only the font is picked; the dark ink is fixed, since the light colours of
                   // pixel_inks would vanish on paper.
                   Ink ink{looks.pick(pixel_latin), 8, 0x201810};
                   c.pixel_text("Day 3 - The Harbour", 540, 160, ink, 5);
                   c.pixel_text("Ships leave at noon.", 540, 260, ink, 5);
                   c.pixel_text("Buy rope and bread.", 540, 340, ink, 5);
                 }});

    // Blurred (a stream or a depth-of-field pass) and compressed screens.
    s.push_back({"blurred-en-1080", "blurred", "en", 1920, 1080,
                 [=](Canvas& c) {
                   day_scene(c, 111, false);
                   dialogue(c, "Old Tom",
                            {"The well ran dry last summer, and the crops", "have not been the same since."},
                            {sans, 40});
                 },
                 2});
    s.push_back({"blurred-ja-720", "blurred", "ja", 1280, 720,
                 [=](Canvas& c) {
                   night_scene(c, 112, false);
                   dialogue(c, "ユキ", {"雪が降ってきたね。", "今夜はこの宿に泊まろうか。"}, {jp, 46});
                 },
                 2});
    // The trailing pair is blur 0 and JPEG quality 25. The zero has to be written because the
    // fields are filled by position.
    s.push_back(
        {"jpeg-en-1080", "jpeg", "en", 1920, 1080,
         [=](Canvas& c) {
           day_scene(c, 121, true);
           subtitles(c, {"Reinforcements are on their way.", "Hold the line until they arrive!"}, outlined(sans, 48));
         },
         0, 25});
    s.push_back(
        {"jpeg-ja-1080", "jpeg", "ja", 1920, 1080,
         [=](Canvas& c) {
           night_scene(c, 122, true);
           dialogue(c, "ソラ", {"この扉の向こうに何があるんだろう。", "鍵はきっと地下室にあるはずだよ。"}, {jp, 44});
         },
         0, 20});

    // Simplified Chinese.
    s.push_back({"chinese-1080", "chinese", "zh", 1920, 1080, [=](Canvas& c) {
                   day_scene(c, 131, false);
                   // The corner menu is drawn before the dialogue as it stands higher on the
                   // screen, and its entries come first in the truth.
                   corner_menu(c, {"背包", "任务", "设置"}, Ink{sc, 36, 0xffffff}, 1690);
                   dialogue(c, "林婉儿", {"少侠，请留步！前面的山路有强盗出没，", "还是等天亮再走吧。"}, {sc, 44});
                 }});
    s.push_back({"chinese-720", "chinese", "zh", 1280, 720, [=](Canvas& c) {
                   day_scene(c, 132, true);
                   subtitles(c, {"这座城已经沉睡了一千年。", "只有你能唤醒它。"}, outlined(sc, 52, 4));
                 }});

    // Korean.
    s.push_back({"korean-1080", "korean", "ko", 1920, 1080, [=](Canvas& c) {
                   night_scene(c, 141, false);
                   corner_menu(c, {"인벤토리", "퀘스트", "설정"}, Ink{kr, 34, 0xffffff}, 1670);
                   dialogue(c, "아리아", {"오늘 밤 축제에 같이 갈래?", "불꽃놀이가 정말 예쁘대."}, {kr, 44});
                 }});
    s.push_back({"korean-4k", "korean", "ko", 3840, 2160, [=](Canvas& c) {
                   day_scene(c, 142, true);
                   quest_panel(c, "퀘스트 갱신", {"동쪽 숲에서 상인을 찾아라", "보상: 300 골드"}, kr, 1220, 150, 620);
                 }});

    // Accented Latin.
    s.push_back({"accented-fr-1080", "accented", "fr", 1920, 1080, [=](Canvas& c) {
                   day_scene(c, 151, false);
                   dialogue(
                       c, "Élodie",
                       {"Où étais-tu passé ? Le château est à deux lieues d'ici.", "Nous devons partir avant l'aube."},
                       {sans, 40});
                 }});
    s.push_back({"accented-de-720", "accented", "de", 1280, 720, [=](Canvas& c) {
                   night_scene(c, 152, true);
                   quest_panel(c, "Auftrag erfüllt",
                               {"Die Brücke über den Fluss", "ist wieder begehbar.", "Belohnung: 250 Münzen"}, sans,
                               1160, 150, 680);
                 }});
    s.push_back(
        {"accented-es-4k", "accented", "es", 3840, 2160, [=](Canvas& c) {
           day_scene(c, 153, true);
           subtitles(c,
                     {"¿Has visto al niño? Salió corriendo hacia el río.", "¡Ten cuidado con los lobos, señora Muñoz!"},
                     outlined(sans, 46));
         }});

    // Generated screens, kScreensPerKind of each kind in each set.
    constexpr int kScreensPerKind = 6;
    const auto& kinds = generated_kinds();
    auto generated = [&](const GeneratedKind& kind, int number, bool japanese, const GeneratedLook& look) {
      // The number alone decides which set the screen belongs to, and the same flag goes into the
      // name, the picks and the spec, so the three cannot disagree.
      bool evaluation = in_evaluation_set(number);
      // The kind, set letter and number together make the name unique, as long as no number is
      // used twice within a kind.
      s.push_back({std::string(kind.kind) + (evaluation ? "-e" : "-t") + std::to_string(number), kind.kind,
                   japanese ? "ja" : "en", look.width, look.height,
                   [number, evaluation, japanese, kind](Canvas& c) {
                     // Picks are made afresh on each draw from number and variant, so rendering
                     // the same screen twice gives the same content. The unsigned 64-bit
                     // arithmetic wraps on overflow. The recipe holds number, flags and kind by
                     // copy, as the builder's locals are gone by then.
                     Picks picks{Rng{std::uint64_t(number) * 0x9e3779b97f4a7c15ull + c.variant()}, evaluation};
                     kind.draw(c, picks, japanese);
                     // Generated layouts need not issue their text in reading order, so the truth
                     // is sorted afterwards. This has to follow the draw, which records the lines
                     // and can still change picks.vertical.
                     c.truth() = c.truth_in_reading_order(picks.vertical);
                   },
                   look.blur_radius, look.jpeg_quality, look.downscale, evaluation});
    };
    for (size_t k = 0; k < kinds.size(); ++k)
      for (int i = 0; i < kScreensPerKind; ++i)
        for (int parity : {1, 0}) {
          // Each kind owns a block of 200 numbers: the first uses 200 to 211, the second starts at
          // 400. The number seeds the content and selects the look, so inserting a kind in the
          // middle changes all the screens of the kinds after it.
          int number = 2 * (100 * int(k + 1) + i) + parity;
          // The share counts quarters: with 2, i = 0, 1, 4 and 5 are Japanese and 2 and 3 English;
          // 4 makes all Japanese and 0 none. Both parities of an i get the same language.
          generated(kinds[k], number, i % 4 < kinds[k].japanese_share, generated_look(number));
        }
    // Menus: numbers past the kinds above, at their own sizes.
    const GeneratedKind menus{"menu", [](Canvas& c, Picks& p, bool) { menu_screen(c, p); }, 4};
    for (int i = 0; i < kScreensPerKind; ++i)
      for (int parity : {1, 0}) {
        // The block after the last kind. It depends on kinds.size(), so adding a kind shifts the
        // menu numbers and with them the menus' names, looks and contents.
        int number = 2 * (100 * int(kinds.size() + 1) + i) + parity;
        // Passes Japanese outright, so the share in menus is not consulted, and its draw function
        // ignores the language flag.
        generated(menus, number, true, menu_look(number));
      }
    // The damaged tuning screens: even numbers past the ones above, so no evaluation screen changes.
    for (const auto& [name, count] : kDamagedTuningKinds) {
      // Finds the kind's index by comparing the text of the names. Each name in
      // kDamagedTuningKinds must occur in generated_kinds(): a miss would give kinds.size(), one
      // past the last valid index.
      auto k = size_t(std::find_if(kinds.begin(), kinds.end(),
                                   [&](const auto& kind) { return kind.kind == std::string_view(name); }) -
                      kinds.begin());
      for (int i = 0; i < count; ++i) {
        // Uses the upper half of the kind's own block: 300, 302 and so on for the first kind. It
        // stays apart from the regular screens while kScreensPerKind is at most 50, and from the
        // next kind's block while count is at most 50.
        int number = 2 * (100 * int(k + 1) + 50 + i);
        generated(kinds[k], number, i % 4 < kinds[k].japanese_share, damaged_look(number));
      }
    }
    return s;
  }();
  return screens;
}

// Draws a screen (with the scenery of `variant`, see Canvas) and applies its blur or compression.
inline Result<Screen> render(const ScreenSpec& spec, std::uint64_t variant = 0) {
  Canvas canvas(spec.width, spec.height, variant);
  // Must run before the next line, since the recipe is what fills both the picture and the truth.
  spec.draw(canvas);
  // The truth can be moved out because the canvas is local and not read again. It is fixed here,
  // so the degradations below alter the pixels only, not the expected text.
  Screen screen{&spec, canvas.picture(), std::move(canvas.truth())};
  if (spec.downscale < 1) {
    auto& p = screen.picture;
    auto w = std::uint32_t(p.width * spec.downscale), h = std::uint32_t(p.height * spec.downscale);
    // The inner call shrinks and the outer one enlarges to the old size, which loses detail but
    // keeps width and height: at 0.75, 1920 by 1080 goes through 1440 by 810. The 4 is the number
    // of channels in RGBA.
    p.rgba = capture::resize(capture::resize(p.rgba, p.width, p.height, 4, w, h), w, h, 4, p.width, p.height);
  }
  // Scales the radius from 1080 lines to the real height so the blur looks equally strong: 2
  // becomes 1 at 720 lines and 4 at 2160.
  int radius = int(std::lround(spec.blur_radius * spec.height / 1080.0));
  // Keeps a requested blur from rounding away: radius 1 at 480 lines would round to 0 and is
  // raised to 1. Without a requested blur the radius stays 0.
  blur(screen.picture, std::max(radius, spec.blur_radius ? 1 : 0));
  if (spec.jpeg_quality) {
    // Compression comes last, so its artefacts are not smoothed by the blur. Encoding and decoding
    // at once leaves plain pixels carrying the JPEG losses; as either step can fail, render
    // returns a Result.
    auto bytes = VORN_TRY(capture::encode_jpeg(screen.picture, spec.jpeg_quality));
    screen.picture = VORN_TRY(capture::decode_image_bytes(bytes));
  }
  return screen;
}

}  // namespace ocr_bench
