/*
 * Draws made-up game screens, such as dialogue boxes, subtitles, titles and menus, for a text
 * recognition benchmark. A draw function from generated_kinds gets a Canvas and a Picks, paints a
 * backdrop, then boxes, then text, and takes its choices one after another from the generator in
 * Picks. An added or removed pick therefore shifts the later ones on that screen. generated_look
 * and damaged_look seed generators of their own from the screen number, so size and damage do not
 * depend on layout picks. Positions are written for a 1920 by 1080 screen. The font lists are
 * resolved on first use and then shared by later screens.
 */
#pragma once
// Generated screens: each numbered screen draws its own backdrop, layout, fonts, effects, damage and
// resolution from its number. Odd numbers form the evaluation set, even numbers the tuning set; their
// texts come from the odd and even entries of the text lists alike, so the evaluation set shares no
// seed and no sentence with anything a change was tuned on. Decide on the evaluation set only.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/ocr_assets.hpp"
#include "bench/ocr_canvas.hpp"
#include "bench/ocr_scenes.hpp"
#include "capture/image.hpp"

namespace ocr_bench {

// Expects numbers from zero up: in C++ a negative odd number leaves a remainder of -1 and would
// count as tuning.
inline bool in_evaluation_set(int number) { return number % 2 == 1; }

// Fonts a generated screen asked for and the machine lacked (bench/setup brings them).
inline std::set<std::string>& missing_fonts() {
  // Filled as a side effect of installed(), so it is complete only once each face list has been
  // built; call all_faces() before reporting it. Being a set, it holds a family once however many
  // lists or weights ask for it.
  static std::set<std::string> missing;
  return missing;
}

// One entry of a font list. A family can appear several times with different weights, and each
// entry is equally likely to be picked, so repeats make a family more frequent.
struct Face {
  std::string family;
  int weight = 400;
  // Zero for ordinary faces. pixel_screen uses this both as the font size and as a factor of the
  // line step, so each entry in the pixel lists must set it or the text would have no size.
  double native_px = 0;  // bitmap-style faces: the size their pixels are drawn at
};

// A list of faces as drawn on this machine: one it lacks is drawn in the list's first face it has, so a
// screen picks the same entry (and the same everything after it) whatever the machine has.
inline std::vector<Face> installed(const std::vector<Face>& faces) {
  // Remembers the answer per family across all lists, so a family named in several lists or
  // weights is looked up once. Neither this map nor missing_fonts() is locked, so build the lists
  // on one thread first.
  static std::map<std::string, bool> known;
  auto has = [&](const Face& face) {
    // try_emplace inserts false only for a family not seen yet, and fresh tells whether it did;
    // the real lookup then overwrites that placeholder.
    auto [it, fresh] = known.try_emplace(face.family, false);
    if (fresh) it->second = font_installed(face.family);
    return it->second;
  };
  // Found before the loop because entries ahead of the first installed face need it as well. It
  // equals end() when the machine has none of the list.
  auto stand_in = std::find_if(faces.begin(), faces.end(), has);
  std::vector<Face> out;
  for (const auto& face : faces) {
    if (has(face)) {
      out.push_back(face);
      continue;
    }
    // Records the family that was asked for, not the one drawn in its place.
    missing_fonts().insert(face.family);
    Face other = stand_in != faces.end() ? *stand_in : Face{"Noto Sans CJK JP"};
    // The size stays that of the requested entry, so zoom and line step in pixel_screen do not
    // depend on which fonts are present. A missing 8 pixel face replaced by a 16 pixel one is
    // still drawn at 8.
    other.native_px = face.native_px;
    out.push_back(other);
  }
  // Has as many entries as the input, in the same order. Dropping missing faces instead would
  // change the range passed to rng.below and with it the face picked for a given number.
  return out;
}

// The static is built on the first call, so later calls cost nothing and references to entries
// stay valid for the whole run. Noto Sans CJK JP fills 5 of the 24 entries and is picked about one
// time in five. Adding or removing an entry changes which face existing screen numbers get.
inline const std::vector<Face>& japanese_faces() {
  static const auto faces = installed({{"Noto Sans CJK JP", 300},
                                       {"Noto Sans CJK JP", 400},
                                       {"Noto Sans CJK JP", 500},
                                       {"Noto Sans CJK JP", 700},
                                       {"Noto Sans CJK JP", 900},
                                       {"Noto Serif CJK JP", 400},
                                       {"Noto Serif CJK JP", 600},
                                       {"Noto Serif CJK JP", 900},
                                       {"IPAGothic"},
                                       {"IPAMincho"},
                                       {"IPAexGothic"},
                                       {"IPAexMincho"},
                                       {"VL Gothic"},
                                       {"TakaoPGothic"},
                                       {"TakaoMincho"},
                                       {"M PLUS 1", 500},
                                       {"M PLUS 2", 700},
                                       {"Sawarabi Gothic"},
                                       {"Sawarabi Mincho"},
                                       {"MotoyaLMaru"},
                                       {"MotoyaLCedar"},
                                       {"Klee One", 600},
                                       {"Ume Gothic"},
                                       {"Ume Mincho"}});
  return faces;
}
// The last two entries are ordinary outline fonts given a small native size, so that enlarging
// them shows coarse pixels as well.
inline const std::vector<Face>& japanese_pixel_faces() {
  static const auto faces = installed({{"MisakiGothic", 400, 8},
                                       {"MisakiMincho", 400, 8},
                                       {"MisakiGothic2nd", 400, 8},
                                       {"DotGothic16", 400, 16},
                                       {"Unifont-JP", 400, 16},
                                       {"Noto Sans CJK JP", 400, 12},
                                       {"VL Gothic", 400, 12}});
  return faces;
}
inline const std::vector<Face>& latin_faces() {
  static const auto faces = installed({{"DejaVu Sans"},
                                       {"Nimbus Sans"},
                                       {"FreeSans"},
                                       {"FreeSerif"},
                                       {"Roboto"},
                                       {"Roboto", 700},
                                       {"Cantarell"},
                                       {"Comic Neue", 700},
                                       {"Linux Libertine O"},
                                       {"Linux Biolinum O"},
                                       {"Vollkorn"},
                                       {"Comfortaa", 700},
                                       {"M PLUS 2", 500},
                                       {"C059"}});
  return faces;
}
inline const std::vector<Face>& display_faces() {
  static const auto faces = installed({{"Bebas Neue"},
                                       {"League Spartan", 800},
                                       {"Lobster Two", 700},
                                       {"Yanone Kaffeesatz", 700},
                                       {"Linux Libertine Display O"},
                                       {"Vollkorn", 900},
                                       {"C059", 700},
                                       {"URW Gothic", 700},
                                       {"Cantarell", 800},
                                       {"Roboto", 900}});
  return faces;
}
inline const std::vector<Face>& japanese_display_faces() {
  static const auto faces = installed({{"Noto Serif CJK JP", 900},
                                       {"Noto Sans CJK JP", 900},
                                       {"Noto Serif CJK JP", 700},
                                       {"M PLUS 1", 900},
                                       {"IPAexMincho"},
                                       {"Sawarabi Mincho"},
                                       {"MotoyaLCedar"},
                                       {"Klee One", 600},
                                       {"TakaoMincho"}});
  return faces;
}
inline const std::vector<Face>& latin_pixel_faces() {
  static const auto faces = installed({{"C-64", 400, 8},
                                       {"Unifont", 400, 16},
                                       {"MisakiGothic", 400, 8},
                                       {"DotGothic16", 400, 16},
                                       {"DejaVu Sans", 400, 10},
                                       {"DejaVu Sans Mono", 400, 11}});
  return faces;
}

// Every list, looked up: fills missing_fonts().
inline void all_faces() {
  // Calling the six functions inside the braces is what builds the lists; the loop body has
  // nothing left to do and only uses the variable.
  for (const auto* faces : {&japanese_faces(), &japanese_pixel_faces(), &latin_faces(), &display_faces(),
                            &japanese_display_faces(), &latin_pixel_faces()})
    (void)faces;
}

// ---- texts: the evaluation set takes the odd entries, the tuning set the even ones -------------------

inline const std::vector<std::string> kJapaneseLines{"この橋を渡れば、もう引き返せない。",
                                                     "君が来てくれて本当に助かったよ。",
                                                     "宿屋の主人が何か知っているらしい。",
                                                     "今日は朝から雨が止まないね。",
                                                     "地図によると、村はこの先だ。",
                                                     "その剣、どこで手に入れたんだ？",
                                                     "夜になると魔物が増えるから気をつけて。",
                                                     "お腹が空いたし、少し休もうか。",
                                                     "ここから先は一人で行かせてくれ。",
                                                     "王様が君を呼んでいるそうだ。",
                                                     "なぜ黙っていたの？ずっと信じていたのに。",
                                                     "明日の朝、港で待ち合わせしよう。",
                                                     "この鍵で地下の扉が開くはずだ。",
                                                     "まさか、あの人が犯人だったなんて。",
                                                     "薬草を五つ集めてきてくれないか。",
                                                     "星がきれいな夜だね。",
                                                     "誰かが後をつけてきている気がする。",
                                                     "祭りの準備で町中が賑やかだ。",
                                                     "あなたの力が必要なの。お願い。",
                                                     "三年前、この村は炎に包まれた。",
                                                     "よし、準備はできた。出発しよう！",
                                                     "その話、もう少し詳しく聞かせて。",
                                                     "扉の向こうから声が聞こえる。",
                                                     "約束したでしょう、必ず帰るって。",
                                                     "海の向こうには新しい大陸がある。",
                                                     "もう少しで頂上だ、頑張って！",
                                                     "この手紙を姉さんに届けてほしい。",
                                                     "今夜は宿に泊まって、明日出発だ。",
                                                     "魔法の使い方を教えてあげる。",
                                                     "静かに。見張りが近くにいる。",
                                                     "お前の父親は立派な騎士だった。",
                                                     "雪が深くて、これ以上は進めない。"};

// Position decides the set, here and in the other lists read through Picks::text: counting from
// zero, entry 0 is for tuning, entry 1 for evaluation, and so on. Inserting a single line in the
// middle would move each later sentence into the other set, so add lines at the end.
inline const std::vector<std::string> kEnglishLines{"The river has flooded the southern road.",
                                                    "I never thought I'd see you again.",
                                                    "Bring me three wolf pelts and I'll pay you well.",
                                                    "Quiet! The guards change shifts at midnight.",
                                                    "This map is older than the kingdom itself.",
                                                    "We should rest here before the climb.",
                                                    "Who sent you? Answer me!",
                                                    "The lighthouse keeper knows more than he says.",
                                                    "Your sword arm is getting stronger.",
                                                    "Follow the lanterns to the old temple.",
                                                    "Nobody has come back from that forest.",
                                                    "The merchant's cart was found empty.",
                                                    "Keep this ring. It belonged to your mother.",
                                                    "We leave at first light, with or without him.",
                                                    "Something is wrong with the water supply.",
                                                    "The queen will see you in the throne room.",
                                                    "Careful, the floor is cracked here.",
                                                    "I can hear the bells from the harbour.",
                                                    "Trust me, I've done this before.",
                                                    "The storm will pass by morning."};

// Ruby in braces: {word|reading}.
inline const std::vector<std::string> kRubyLines{
    "{騎士|きし}の{誓|ちか}いを{忘|わす}れるな。",          "{東|ひがし}の{空|そら}が{赤|あか}く{染|そ}まる。",
    "{魔法|まほう}の{杖|つえ}を{探|さが}している。",        "{古|ふる}い{井戸|いど}の{底|そこ}に{何|なに}かある。",
    "{明日|あす}は{必|かなら}ず{晴|は}れるだろう。",        "{城|しろ}の{門|もん}は{夜|よる}に{閉|し}まる。",
    "{薬|くすり}を{飲|の}んで{休|やす}みなさい。",          "{竜|りゅう}の{鱗|うろこ}は{鋼|はがね}より{硬|かた}い。",
    "{私|わたし}の{名前|なまえ}を{覚|おぼ}えている？",      "{森|もり}の{精霊|せいれい}が{怒|おこ}っている。",
    "{海賊|かいぞく}の{宝|たから}はこの{島|しま}にある。",  "{約束|やくそく}の{時間|じかん}に{遅|おく}れた。",
    "{静|しず}かな{湖|みずうみ}に{月|つき}が{映|うつ}る。", "{彼|かれ}は{王国|おうこく}一の{剣士|けんし}だ。",
    "{雪|ゆき}の{降|ふ}る{町|まち}で{再会|さいかい}した。", "{砂漠|さばく}を{越|こ}えて{都|みやこ}へ{向|む}かう。",
    "{勇気|ゆうき}を{出|だ}して{一歩|いっぽ}{進|すす}め。", "{神殿|しんでん}の{鐘|かね}が{鳴|な}り{響|ひび}く。",
    "{旅人|たびびと}よ、{道|みち}に{迷|まよ}ったのか。",    "{風|かぜ}が{強|つよ}くなってきた。"};

// Kana without kanji, with spaces between the words as in old console games. The 16 entries leave
// 8 for each set, of which a screen shows at most 3.
inline const std::vector<std::string> kPixelJapaneseLines{
    "スライムが あらわれた！",        "どうぐを つかいますか？",          "ぼうけんの しょを かきこみますか？",
    "ゆうしゃは レベルが あがった！", "とびらには かぎが かかっている。", "まちの ひとに はなしを きこう。",
    "おかねが たりません。",          "まもののむれを やっつけた！",      "やどやに とまりますか？",
    "ふしぎな ちからを かんじる。",   "たからばこは からっぽだった。",    "ふねに のりますか？ はい いいえ",
    "おうさまに あいに いこう。",     "まほうの つえを てにいれた！",     "ここは はじまりの むら です。",
    "つぎの レベルまで あと 120"};

inline const std::vector<std::string> kPixelEnglishLines{
    "A wild slime appeared!", "Use which item?",           "Save your progress?",     "You gained a level!",
    "The door is locked.",    "Talk to the villagers.",    "Not enough gold.",        "Enemies defeated!",
    "Rest at the inn?",       "You feel a strange power.", "The chest was empty.",    "Board the ship? YES NO",
    "Visit the king.",        "Got the Magic Staff!",      "Welcome to Oak Village.", "Next level: 120 EXP"};

inline const std::vector<std::string> kJapaneseTitles{
    "蒼き月の伝説", "終わりなき旅路", "星の守り人",   "竜と魔法の王国", "忘れられた都", "永遠の約束",
    "光と影の物語", "風の歌を聴け",   "紅蓮の騎士団", "夜明けの剣",     "白銀の迷宮",   "雪原の少女"};
inline const std::vector<std::string> kJapaneseSubtitles{
    "第一章 旅立ちの朝", "第二章 囚われの王女", "第四章 砂漠の遺跡", "第五章 嵐の前夜",
    "最終章 光の彼方へ", "序章 目覚め",         "第三章 海底神殿",   "第六章 裏切りの城"};
inline const std::vector<std::string> kEnglishTitles{"SHADOWS OF THE NORTH",
                                                     "The Last Lighthouse",
                                                     "EMBER KNIGHTS",
                                                     "Tales of the Hollow Crown",
                                                     "STARFALL",
                                                     "The Glass Citadel",
                                                     "IRON TIDE",
                                                     "Song of the Deep Woods",
                                                     "MOONLIT RUINS",
                                                     "Beyond the Ashen Sea",
                                                     "CROWN OF THORNS",
                                                     "The Silent Valley"};
inline const std::vector<std::string> kEnglishSubtitles{
    "Chapter One: Departure", "Episode 2 - The Captive", "Act IV: Desert Ruins",         "Part Five: The Storm",
    "Final Chapter",          "Prologue: Awakening",     "Chapter Three: Sunken Temple", "Episode 6 - Betrayal"};
inline const std::vector<std::string> kJapanesePrompts{
    "ボタンを押してください", "スタートボタンを押してね", "何かキーを押してください", "はじめから", "つづきから",
    "タッチしてスタート"};
inline const std::vector<std::string> kEnglishPrompts{"PRESS START", "Press any button", "Press Enter to begin",
                                                      "NEW GAME",    "CONTINUE",         "Tap to start"};
// Picked with Picks::any from the whole list, not by halves, so both sets can show the same
// speaker. The same holds for kEnglishNames and kPlaces.
inline const std::vector<std::string> kNames{"リリア", "カイト", "老人", "ミナ", "ソラ",
                                             "団長",   "アリス", "ゲン", "店主", "ユキ"};
inline const std::vector<std::string> kEnglishNames{"Mira", "Captain Vos", "Old Tom", "Lena",
                                                    "Kael", "Innkeeper",   "Rowan",   "Sister Ada"};
// Each set's half has 7 entries and mixed_ui_screen asks for up to 6 different ones. With fewer
// than 12 entries here some menus would come out shorter than asked.
inline const std::vector<std::string> kMenus{"アイテム", "装備",       "スキル", "ステータス", "セーブ",
                                             "ロード",   "オプション", "魔法",   "作戦",       "仲間",
                                             "クエスト", "地図",       "図鑑",   "設定"};
inline const std::vector<std::string> kQuests{"村長に報告する",         "森で薬草を集める (2/5)", "地下水路を調べる",
                                              "北の砦へ向かう",         "商人を護衛する",         "竜の巣を探す (0/1)",
                                              "盗まれた指輪を取り戻す", "港で船長と話す"};
inline const std::vector<std::string> kPlaces{"始まりの村", "東の森",     "王都", "水晶の洞窟",
                                              "港町",       "砂漠の遺跡", "雪山", "古城"};

// One screen's choices: a seeded generator with pickers.
struct Picks {
  Rng rng;
  // Selects the half of a text list that text() and texts() read from; it has no influence on
  // any().
  bool evaluation;
  // Meaningful only after the draw function has run, since vertical_screen and one of the
  // furigana_screen layouts set it while drawing.
  bool vertical = false;  // set by a screen of columns: its truth is read right to left

  template <class T>
  const T& any(const std::vector<T>& options) {
    // The list must not be empty. The result refers into the list, so a pick from a temporary
    // vector has to be copied or used up within the same statement, as the callers here do.
    return options[size_t(rng.below(int(options.size())))];
  }
  // An entry of a text list from this set's half.
  const std::string& text(const std::vector<std::string>& list) {
    // Counts the entries in this set's half, rounding up for tuning, which owns index 0. A list of
    // 5 gives tuning 6 / 2 = 3 entries (0, 2, 4) and evaluation 5 / 2 = 2 entries (1, 3).
    // Evaluation needs a list of at least two, or its half is empty.
    size_t halves = (list.size() + (evaluation ? 0 : 1)) / 2;
    // Doubling the pick steps over the other set's entries, and the added 1 moves evaluation to
    // the odd ones: pick 1 reads entry 2 for tuning and entry 3 for evaluation.
    return list[2 * size_t(rng.below(int(halves))) + (evaluation ? 1 : 0)];
  }
  // `count` different entries of this set's half.
  std::vector<std::string> texts(const std::vector<std::string>& list, size_t count) {
    std::vector<std::string> out;
    // Draws again on a repeat, compared by content. The limit of 100 tries ends the loop when the
    // half holds fewer different entries than asked for, so the result can be shorter than count;
    // layouts that must fit their lines exactly should use its size.
    for (int tries = 0; out.size() < count && tries < 100; ++tries)
      if (auto& t = text(list); std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    return out;
  }
  double between(double lo, double hi) { return rng.uniform(lo, hi); }
  // Both ends are included: whole(1, 3) is 1 + below(3), so 1, 2 or 3. It needs hi to be at least
  // lo.
  int whole(int lo, int hi) { return lo + rng.below(hi - lo + 1); }
  bool chance(double p) { return rng.uniform(0, 1) < p; }
  // Size and colour go in through the initialiser and the weight is set afterwards. Outline,
  // shadow, gradient and alpha keep their defaults until the caller changes them.
  Ink ink(const Face& face, double px, std::uint32_t rgb) {
    Ink out{face.family, px, rgb};
    out.weight = face.weight;
    return out;
  }
};

// Blends two 0xRRGGBB colours channel by channel: t = 0 gives a, t = 1 gives b. Fractions are cut
// off, so black and white at 0.5 give 127.5, stored as 127, or 0x7f7f7f. The clamp keeps a channel
// from spilling into its neighbour when t lies outside 0 to 1.
inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, double t) {
  std::uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    double v = ((a >> shift) & 255) * (1 - t) + ((b >> shift) & 255) * t;
    out |= std::uint32_t(std::clamp(v, 0.0, 255.0)) << shift;
  }
  return out;
}

// Gives a random hue whose brightness lands between lo and hi on a scale of 0 to 255, which is how
// callers keep text and ground apart. It draws any colour first, then blends it towards white or
// black just far enough to reach the wanted brightness.
inline std::uint32_t random_colour(Picks& p, double lo, double hi) {
  std::uint32_t rgb = std::uint32_t(p.rng.next() & 0xffffff);
  double luma = 0.3 * ((rgb >> 16) & 255) + 0.59 * ((rgb >> 8) & 255) + 0.11 * (rgb & 255);
  double want = p.between(lo, hi);
  // With brightness 100 and 200 wanted, the share of white is 100 / 155, about 0.65, and 100 +
  // 0.65 * 155 is about 200. With brightness 200 and 50 wanted, the share of black is 150 / 200 =
  // 0.75, leaving 50. The max of 1 prevents a division by zero for pure black and by tiny values
  // near white.
  return want > luma ? mix(rgb, 0xffffff, (want - luma) / std::max(1.0, 255 - luma))
                     : mix(rgb, 0x000000, (luma - want) / std::max(1.0, luma));
}

// ---- backdrops ------------------------------------------------------------------------------------

inline void gradient_backdrop(Canvas& c, Picks& p) {
  cairo_t* cr = c.cr();
  double angle = p.between(0, M_PI);
  double w = c.width(), h = c.height();
  // The two end points lie opposite each other around the centre. Angle 0 runs from the left edge
  // to the right, a quarter turn from top to bottom, and angles in between run diagonally.
  PatternPtr pattern(cairo_pattern_create_linear(w / 2 - std::cos(angle) * w / 2, h / 2 - std::sin(angle) * h / 2,
                                                 w / 2 + std::cos(angle) * w / 2, h / 2 + std::sin(angle) * h / 2));
  // At least two, because the offsets below divide by stops - 1. Three stops sit at 0, 0.5 and 1.
  int stops = p.whole(2, 4);
  for (int i = 0; i < stops; ++i) {
    std::uint32_t colour = random_colour(p, 20, 235);
    cairo_pattern_add_color_stop_rgb(pattern.get(), double(i) / (stops - 1), ((colour >> 16) & 255) / 255.0,
                                     ((colour >> 8) & 255) / 255.0, (colour & 255) / 255.0);
  }
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_set_source(cr, pattern.get());
  cairo_fill(cr);
  if (p.chance(0.5)) c.noise(p.rng, p.whole(3, 20));
}

// A photograph when bench/setup brought some (the evaluation set's usual ground), else a drawn scene.
inline bool photo_backdrop(Canvas& c, Picks& p) {
  const auto& photos = assets().photos;
  // Returns before any pick or drawing, so backdrop() can fall back to a drawn scene. A photograph
  // that is used takes several picks, so the rest of a screen differs between a machine with
  // photographs and one without.
  if (photos.empty()) return false;
  auto picture = capture::load_image_file(p.any(photos));
  if (!picture) return false;
  c.photo(*picture, p.between(1, 1.6), p.between(0, 1), p.between(0, 1));
  if (p.chance(0.3)) c.noise(p.rng, p.whole(4, 16));
  return true;
}

// `busy`: a ground with detail everywhere (photographs, leaves, city lights, scattered shapes).
inline void backdrop(Canvas& c, Picks& p, bool busy) {
  // Photographs are tried for 0 to 2, which is half of the busy grounds and 3 in 8 of the others.
  // The values 6 and 7 exist only for grounds that are not busy.
  int choice = p.whole(0, busy ? 5 : 7);
  // Drawn before the photograph is tried and whether or not it gets used, so that each choice
  // takes this pick. Drawn scenes work from this seed instead of from p.
  std::uint64_t seed = p.rng.next();
  if (choice <= 2 && photo_backdrop(c, p)) return;
  switch (choice) {
    case 3:
      return busy ? foliage_scene(c, seed) : gradient_backdrop(c, p);
    case 4:
      return busy ? city_lights_scene(c, seed) : night_scene(c, seed, false);
    case 5:
      return busy ? day_scene(c, seed, true) : dungeon_scene(c, seed);
    case 6:
      return sunset_scene(c, seed);
    case 7:
      return day_scene(c, seed, false);
    // Reached for 0 to 2 when no photograph could be drawn. Without photographs, half of the busy
    // grounds are therefore night scenes, and half of the others are gradients once case 3 is
    // counted in.
    default:
      return busy ? night_scene(c, seed, true) : gradient_backdrop(c, p);
  }
}

// ---- layouts --------------------------------------------------------------------------------------

// A text box: dark and translucent with light text, light and opaque with dark text, or a gradient;
// the text colour it takes.
inline std::uint32_t text_box(Canvas& c, Picks& p, double x, double y, double w, double h) {
  // Picked before the style, so it takes its pick even for the gradient box, which has no rounded
  // corners.
  double radius = p.any(std::vector<double>{0, 6, 18, 30});
  switch (p.whole(0, 3)) {
    case 0:
      c.rect(x, y, w, h, random_colour(p, 5, 50), p.between(0.6, 0.95), radius);
      break;
    case 1:
      c.rect(x, y, w, h, random_colour(p, 215, 250), p.between(0.88, 1), radius);
      if (p.chance(0.6)) c.frame(x + 6, y + 6, w - 12, h - 12, random_colour(p, 60, 140), p.between(2, 5), radius);
      // The only light ground, with brightness from 215 up, so it leaves early with a dark text
      // colour. The other styles break out of the switch to the light colour at the end.
      return random_colour(p, 10, 60);
    case 2:
      c.vertical_gradient(x, y, w, h, random_colour(p, 40, 90), random_colour(p, 5, 40), p.between(0.8, 1));
      break;
    default:
      c.rect(x, y, w, h, 0x000000, p.between(0.4, 0.7), radius);
      c.frame(x + 8, y + 8, w - 16, h - 16, random_colour(p, 180, 240), p.between(2, 6), radius);
  }
  return p.chance(0.7) ? 0xffffff : random_colour(p, 200, 250);
}

// Outline of `real_px` screen pixels (1-4) around a light fill.
inline void outline_in_pixels(Canvas& c, Ink& ink, double real_px, std::uint32_t colour) {
  // Ink sizes are in layout units that the canvas scales up or down, so dividing by the scale
  // fixes the width on the final screen. At a scale of 2, an outline of 4 screen pixels is stored
  // as 2 units.
  ink.outline = colour;
  ink.outline_px = real_px / c.scale();
}

inline void dialogue_screen(Canvas& c, Picks& p, bool japanese) {
  backdrop(c, p, p.chance(0.4));
  const Face& face = japanese ? p.any(japanese_faces()) : p.any(latin_faces());
  double px = p.between(30, 54), step = p.between(1.3, 1.8);
  int count = p.whole(1, 3);
  // Height follows the lines: 2 lines at 40 with a step of 1.5 need 120, plus 60 to 110 of
  // padding.
  double h = px * step * count + p.between(60, 110), w = p.between(1300, 1800);
  // The sideways shift cannot push the box off the screen: at the full width of 1800 the margin is
  // 60 and the shift at most 60. Four in five boxes sit at the bottom, ending between 1020 and
  // 1060, and the rest near the top.
  double x = (1920 - w) / 2 + p.between(-60, 60), y = p.chance(0.8) ? 1060 - h - p.between(0, 40) : p.between(30, 90);
  // The box has to be painted before any text, and the text colour is known only once its style
  // has been picked.
  std::uint32_t rgb = text_box(c, p, x, y, w, h);
  double left = x + p.between(40, 80);
  if (p.chance(0.2)) {  // a portrait beside the text
    c.rect(left, y + 20, h - 40, h - 40, random_colour(p, 60, 200), 1, 8);
    // The portrait is h - 40 wide, so moving on by h leaves a gap of 40 before the text.
    left += h;
  }
  Ink ink = p.ink(face, px, rgb);
  if (p.chance(0.3)) ink.shadow = true, ink.shadow_px = p.between(1, 3) / c.scale();
  const auto& name = japanese ? p.any(kNames) : p.any(kEnglishNames);
  switch (p.whole(0, 2)) {
    case 0: {  // a plate over the box's top edge
      Ink name_ink = p.ink(face, px * 0.85, random_colour(p, 190, 250));
      // Measured with the same ink it is drawn with. The extra 60 gives 30 on each side, since the
      // plate starts at x + 30 and the name at x + 60.
      double plate_w = c.measure(name, name_ink).w + 60;
      c.rect(x + 30, y - px * 0.9, plate_w, px * 1.6, random_colour(p, 20, 110), 1, 8);
      c.text(name, x + 60, y - px * 0.9 + px * 0.15, name_ink);
      break;
    }
    case 1: {  // the name on its own line in the box, in another colour
      Ink name_ink = ink;
      // White text gets a fixed amber name; other colours are pulled halfway to blue. Dark text of
      // 0x202020 gives a name of 0x283870, so the name stands out from the lines without losing
      // its contrast to the box.
      name_ink.rgb = rgb == 0xffffff ? 0xffd27a : mix(rgb, 0x3050c0, 0.5);
      c.text(japanese ? "【" + name + "】" : name, left, y + 20, name_ink);
      // The box is already painted, so this moves only the lines below the name.
      y += px * 1.3;
      break;
    }
    default:
      break;  // no name
  }
  double ly = y + p.between(25, 45);
  for (const auto& line : p.texts(japanese ? kJapaneseLines : kEnglishLines, size_t(count))) {
    c.text(line, left, ly, ink);
    ly += px * step;
  }
}

inline void furigana_screen(Canvas& c, Picks& p) {
  const Face& face = p.any(japanese_faces());
  double scale = p.between(0.4, 0.6);
  switch (p.whole(0, 2)) {
    case 0: {  // a dialogue box
      backdrop(c, p, p.chance(0.4));
      double px = p.between(34, 52);
      int count = p.whole(1, 3);
      // Lines are 2.1 font sizes apart to leave room for the readings above each one. Two lines at
      // 40 give 168 + 80 = 248, so the box starts at 812 and ends at 1060.
      double h = px * 2.1 * count + 80, y = 1060 - h;
      // text_box runs while the arguments are evaluated: it paints the box and returns the colour
      // for the ink, so the box is in place before the lines are drawn.
      Ink ink = p.ink(face, px, text_box(c, p, 140, y, 1640, h));
      // Starts lower by the height of a reading, which sits above the base text. At 40 with a
      // scale of 0.5 that is 20 below the padding of 40.
      double ly = y + 40 + px * scale;
      for (const auto& line : p.texts(kRubyLines, size_t(count))) {
        c.ruby_line(line, 220, ly, ink, scale);
        ly += px * 2.1;
      }
      break;
    }
    case 1: {  // outlined subtitles straight on a scene
      backdrop(c, p, true);
      Ink ink = p.ink(face, p.between(40, 60), p.any(std::vector<std::uint32_t>{0xffffff, 0xfff2a0, 0xd8f4ff}));
      outline_in_pixels(c, ink, p.between(1, 4), p.any(std::vector<std::uint32_t>{0x000000, 0x1a1030, 0x302010}));
      // Low enough to read as subtitles, yet two lines still fit: at most 830 + 60 * 2.1 = 956 for
      // the second, plus its own height of 60.
      double ly = p.between(760, 830);
      for (const auto& line : p.texts(kRubyLines, size_t(p.whole(1, 2)))) {
        c.ruby_line(line, p.between(160, 420), ly, ink, scale);
        ly += ink.px * 2.1;
      }
      break;
    }
    default: {  // vertical columns, the readings beside them
      p.vertical = true;
      backdrop(c, p, false);
      auto lines = p.texts(kRubyLines, size_t(p.whole(2, 4)));
      // Only the base text counts towards the column length, since readings run beside it. Code
      // points are counted, not bytes, because a Japanese character takes several bytes in UTF-8.
      size_t longest = 0;
      for (const auto& line : lines)
        longest = std::max(longest, Canvas::count_code_points(Canvas::parse_ruby(line).base));
      // Reckons 1.08 font sizes per character and shrinks the font if the longest column would
      // pass 880. A column of 20 characters is limited to 880 / 21.6, about 40.7; shorter ones
      // keep the picked size.
      double px = std::min(p.between(40, 56), 880 / (1.08 * double(longest)));
      double w = px * 2.2 * double(lines.size()) + 100, x = p.between(300, 1800 - w);
      Ink ink = p.ink(face, px, text_box(c, p, x, 60, w, 960));
      // Starts at the right edge of the box and steps left, so the first line of the list is the
      // rightmost column, in Japanese reading order. The step of 2.2 font sizes leaves space for
      // the readings.
      double cx = x + w - 60 - px;
      for (const auto& line : lines) {
        c.vertical_ruby(line, cx, 110, ink, scale);
        cx -= px * 2.2;
      }
    }
  }
}

inline void vertical_screen(Canvas& c, Picks& p) {
  p.vertical = true;
  backdrop(c, p, false);
  const Face& face = p.any(japanese_faces());
  auto lines = p.texts(kJapaneseLines, size_t(p.whole(2, 4)));
  size_t longest = 0;
  for (const auto& line : lines) longest = std::max(longest, Canvas::count_code_points(line));
  // The longest sentence in the list has 20 characters, which limits the size to 900 / 21.6, about
  // 41.7. From 80 down, such a column ends near 980, inside the box that reaches 1040.
  double px = std::min(p.between(36, 60), 900 / (1.08 * double(longest)));  // the longest column fits the box
  // The width grows with the number of columns returned, so x is picked afterwards, from a range
  // that keeps the right edge at 1800 or less.
  double w = px * 1.9 * double(lines.size()) + 90, x = p.between(200, 1800 - w);
  Ink ink = p.ink(face, px, text_box(c, p, x, 40, w, 1000));
  double cx = x + w - 45 - px / 2;
  for (const auto& line : lines) {
    c.vertical_text(line, cx, 80, ink);
    cx -= px * 1.9;
  }
}

inline void outlined_screen(Canvas& c, Picks& p, bool japanese) {
  backdrop(c, p, true);
  const auto& faces = japanese ? japanese_faces() : latin_faces();
  std::vector<std::uint32_t> fills{0xffffff, 0xffe34a, 0xfff6d8, 0xa8f0ff, 0xffb0d0};
  std::vector<std::uint32_t> rims{0x000000, 0x101010, 0x1a1040, 0x402010, 0x0a3020};
  // Picks face, fill, rim and shadow anew on each call, so labels and subtitles on one screen can
  // look different. Lines of the same subtitle share one ink.
  auto outlined_ink = [&](double px) {
    Ink ink = p.ink(p.any(faces), px, p.any(fills));
    outline_in_pixels(c, ink, p.between(1, 4), p.any(rims));
    if (p.chance(0.3)) ink.shadow = true, ink.shadow_px = p.between(2, 5) / c.scale();
    return ink;
  };
  // Each label has its own band of heights: 300 to 420 for i = 1 and 520 to 640 for i = 2. They
  // cannot overlap each other or the subtitles, which start at 713 or lower.
  for (int i = p.whole(0, 2); i > 0; --i) {  // labels over characters and places
    // The two branches give a temporary string, the second by copying the name; binding it to a
    // const reference keeps it alive for the loop body.
    const auto& label =
        japanese ? p.any(kNames) + (p.chance(0.5) ? "" : " Lv" + std::to_string(p.whole(1, 60))) : p.any(kEnglishNames);
    c.text_centred(label, p.between(250, 1670), p.between(80 + 220 * i, 200 + 220 * i),
                   outlined_ink(p.between(24, 36)));
  }
  Ink ink = outlined_ink(p.between(38, 60));
  // Raised by one line step so that a second line starts between 800 and 900 and stays on the
  // screen.
  double y = p.between(800, 900) - ink.px * 1.45;
  for (const auto& line : p.texts(japanese ? kJapaneseLines : kEnglishLines, size_t(p.whole(1, 2)))) {
    c.text_centred(line, 960, y, ink);
    y += ink.px * 1.45;
  }
}

inline void pixel_screen(Canvas& c, Picks& p, bool japanese) {
  const Face& face = japanese ? p.any(japanese_pixel_faces()) : p.any(latin_pixel_faces());
  // The whole screen drawn at a console's resolution and enlarged: glyphs of native_px, made 2-5
  // times bigger at 1080p.
  double zoom = face.native_px <= 8 ? p.whole(3, 5) : p.whole(2, 4);
  // The font is drawn at its native size and enlarged by zoom, a whole number, so that each source
  // pixel grows by the same amount. White is listed twice and so comes up 2 times in 5.
  Ink ink =
      p.ink(face, face.native_px, p.any(std::vector<std::uint32_t>{0xffffff, 0xffffff, 0xfff07a, 0xb0ffb0, 0xf0f0ff}));
  auto lines = p.texts(japanese ? kPixelJapaneseLines : kPixelEnglishLines, size_t(p.whole(1, 3)));
  double step = face.native_px * zoom * p.between(1.5, 2.2);
  if (p.chance(0.7)) {  // a window
    backdrop(c, p, p.chance(0.5));
    double h = step * double(lines.size()) + 70, y = p.chance(0.8) ? 1050 - h : 40;
    if (p.chance(0.5)) {
      c.rect(120, y, 1680, h, 0x000000);
      c.frame(130, y + 10, 1660, h - 20, 0xffffff, p.whole(4, 8));
    } else {
      c.vertical_gradient(120, y, 1680, h, 0x2040a8, 0x081850);
      c.frame(126, y + 6, 1668, h - 12, 0xf0f0f0, 6);
    }
    double ly = y + 35;
    for (const auto& line : lines) {
      c.pixel_text(line, 180, ly, ink, zoom);
      ly += step;
    }
  } else {  // straight on the scene, with a hard shadow
    backdrop(c, p, false);
    ink.shadow = true;
    double ly = p.between(60, 500);
    for (const auto& line : lines) {
      c.pixel_text(line, p.between(60, 500), ly, ink, zoom);
      // A random extra gap and a new left edge for each line make these read as separate pieces of
      // text instead of one block.
      ly += step + p.between(0, 120);
    }
  }
}

inline void title_screen(Canvas& c, Picks& p, bool japanese) {
  backdrop(c, p, p.chance(0.6));
  const Face& face = japanese ? p.any(japanese_display_faces()) : p.any(display_faces());
  Ink title = p.ink(face, p.between(80, 170), random_colour(p, 170, 255));
  switch (p.whole(0, 3)) {
    case 0:
      outline_in_pixels(c, title, p.between(2, 6), random_colour(p, 0, 60));
      break;
    case 1:
      title.shadow = true, title.shadow_px = p.between(3, 9) / c.scale();
      break;
    case 2:
      title.gradient = true, title.fill_to = random_colour(p, 120, 200);
      outline_in_pixels(c, title, p.between(2, 5), random_colour(p, 0, 50));
      break;
    default:
      outline_in_pixels(c, title, p.between(1, 4), random_colour(p, 0, 60));
      title.shadow = true, title.shadow_px = p.between(3, 8) / c.scale();
  }
  const std::string& name = p.text(japanese ? kJapaneseTitles : kEnglishTitles);
  // Only shrinks, never enlarges: a title measured at 2400 is multiplied by 0.75, so size 160
  // becomes 120. The max of 1 guards against a measured width of zero. It comes after the effects
  // are set, which keep their width in screen pixels.
  title.px *= std::min(1.0, 1800 / std::max(1.0, c.measure(name, title).w));  // a long title fits the screen
  double y = p.between(140, 320);
  c.text_centred(name, 960, y, title);
  if (p.chance(0.7)) {
    Ink sub =
        p.ink(japanese ? p.any(japanese_faces()) : p.any(latin_faces()), p.between(36, 60), random_colour(p, 200, 255));
    sub.shadow = true;
    // Uses the shrunken title size, so the gap fits what was drawn. At most the subtitle starts at
    // 320 + 170 * 1.5 = 575, well above the prompt, which starts at 780 or lower.
    c.text_centred(p.text(japanese ? kJapaneseSubtitles : kEnglishSubtitles), 960, y + title.px * 1.5, sub);
  }
  Ink prompt = p.ink(japanese ? p.any(japanese_faces()) : p.any(latin_faces()), p.between(28, 44), 0xffffff);
  prompt.alpha = p.between(0.7, 1);
  if (p.chance(0.5))
    outline_in_pixels(c, prompt, p.between(1, 3), 0x000000);
  else
    prompt.shadow = true;
  c.text_centred(p.text(japanese ? kJapanesePrompts : kEnglishPrompts), 960, p.between(780, 920), prompt);
}

// Japanese game UI with Latin pieces: status, a menu, a quest, place, buttons.
inline void mixed_ui_screen(Canvas& c, Picks& p) {
  backdrop(c, p, p.chance(0.5));
  const Face& face = p.any(japanese_faces());
  double px = p.between(16, 28);
  // Picks the shadow for each label separately, so text with and without a shadow can appear on
  // the same screen.
  auto label = [&](double size, std::uint32_t rgb) {
    Ink ink = p.ink(face, size, rgb);
    if (p.chance(0.5)) ink.shadow = true, ink.shadow_px = p.between(1, 2) / c.scale();
    return ink;
  };
  // Puts status and quest on one side and the place name and menu on the other, so the blocks do
  // not collide.
  bool left = p.chance(0.5);
  // Status.
  double sx = left ? 30 : 1920 - 30 - px * 14, sy = 30;
  // Four rows of 1.5 font sizes. At the largest size of 28 the panel ends at 208, clear of the
  // quest, which starts at 320 or lower.
  c.rect(sx - 12, sy - 10, px * 14, px * 1.5 * 4 + 20, 0x000000, p.between(0.4, 0.75), 8);
  // The maxima are picked first and the current values then drawn up to them, so a bar never shows
  // more than its limit, as in HP 35/120.
  int hp = p.whole(40, 999), mp = p.whole(10, 300);
  c.text("HP " + std::to_string(p.whole(1, hp)) + "/" + std::to_string(hp), sx, sy, label(px, 0xffffff));
  c.text("MP " + std::to_string(p.whole(0, mp)) + "/" + std::to_string(mp), sx, sy + px * 1.5, label(px, 0xa0d8ff));
  c.text("レベル " + std::to_string(p.whole(1, 99)), sx, sy + px * 3, label(px, 0xffffff));
  c.text("所持金 " + std::to_string(p.whole(0, 99999)) + "G", sx, sy + px * 4.5, label(px, 0xffd84a));
  // Place name opposite.
  c.text_centred(p.any(kPlaces), left ? 1700 : 220, p.between(40, 120), label(px * 1.1, 0xe8f0ff));
  // Quest.
  Ink quest = label(px * 1.05, 0xffe9a0);
  c.text("クエスト: " + p.text(kQuests), left ? 30 : 1400, p.between(320, 420), quest);
  // Menu.
  auto entries = p.texts(kMenus, size_t(p.whole(3, 6)));
  // The upper limit subtracts the height of the menu, so its box ends at 1010 or higher. The
  // button hints start below that, at 1018 for the largest font.
  double mx = left ? 1920 - 60 - px * 9 : 60, my = p.between(520, 1000 - px * 1.9 * double(entries.size()));
  std::uint32_t rgb = text_box(c, p, mx - 20, my - 20, px * 9, px * 1.9 * double(entries.size()) + 30);
  for (const auto& entry : entries) {
    c.text(entry, mx + px, my, label(px * 1.1, rgb));
    my += px * 1.9;
  }
  // Button hints along the bottom.
  Ink hint = label(px * 0.95, 0xffffff);
  // The list is a temporary, but it lives until this statement ends, so the picked text stays
  // valid for the whole call.
  c.text(p.any(std::vector<std::string>{"A 決定   B 戻る", "Enter: 決定  Esc: キャンセル", "X メニュー  Y マップ",
                                        "Tab 切り替え  Space ジャンプ"}),
         p.between(400, 1100), 1080 - px * 2.2, hint);
}

// ---- the sets ---------------------------------------------------------------------------------------

struct GeneratedKind {
  const char* kind;
  void (*draw)(Canvas&, Picks&, bool japanese);
  // 4 means always Japanese, 0 always English, and 3 three screens in four.
  int japanese_share;  // of every 4 screens, how many are Japanese
};

// Some lambdas leave the language flag unnamed because their layout has a fixed language. Their
// share has to be 4 or 0 to match, or a screen would be counted under the wrong language.
inline const std::vector<GeneratedKind>& generated_kinds() {
  static const std::vector<GeneratedKind> kinds{
      {"furigana", [](Canvas& c, Picks& p, bool) { furigana_screen(c, p); }, 4},
      {"outlined", [](Canvas& c, Picks& p, bool ja) { outlined_screen(c, p, ja); }, 3},
      {"pixel", [](Canvas& c, Picks& p, bool ja) { pixel_screen(c, p, ja); }, 3},
      {"title", [](Canvas& c, Picks& p, bool ja) { title_screen(c, p, ja); }, 2},
      {"dialogue-ja", [](Canvas& c, Picks& p, bool) { dialogue_screen(c, p, true); }, 4},
      {"mixed-ui", [](Canvas& c, Picks& p, bool) { mixed_ui_screen(c, p); }, 4},
      {"vertical-ja", [](Canvas& c, Picks& p, bool) { vertical_screen(c, p); }, 4},
      {"dialogue-en", [](Canvas& c, Picks& p, bool) { dialogue_screen(c, p, false); }, 0},
  };
  return kinds;
}

// The output size and the damage done to a finished screen. Zero for blur_radius or jpeg_quality
// means that step is left out.
struct GeneratedLook {
  int width, height;
  int blur_radius, jpeg_quality;
  double downscale;  // drawn smaller and enlarged back (a stream, a low internal resolution): 1 none
};

// The screen size and damage of screen `number`.
inline GeneratedLook generated_look(int number) {
  // A separate generator, so changing the picks of a layout leaves the size and damage of each
  // numbered screen as they were. The product wraps around in 64 bits, which is well defined for
  // unsigned values.
  Rng rng{std::uint64_t(number) * 0x2545f4914f6cdd1dull + 17};
  // 1920 by 1080 is listed twice, so it comes up 2 times in 6 and each other size once.
  static constexpr int kSizes[][2] = {{1280, 720}, {1600, 900}, {1920, 1080}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
  const auto& size = kSizes[rng.below(6)];
  GeneratedLook look{size[0], size[1], 0, 0, 1};
  // Quality runs from 30 to 85. The three kinds of damage are decided independently, so 0.65 * 0.7
  // * 0.88, about 40 percent of screens, stay undamaged. A damage that is chosen can take a
  // further pick, so reordering these lines changes existing screens.
  if (rng.uniform(0, 1) < 0.35) look.jpeg_quality = 30 + rng.below(56);
  if (rng.uniform(0, 1) < 0.3) look.downscale = rng.uniform(0.5, 0.85);
  if (rng.uniform(0, 1) < 0.12) look.blur_radius = 1;
  return look;
}

// Kinds whose small strokes the damage above smears the most, and how many more tuning screens each
// gets that always take it: the tuning set's share of damage is left to chance otherwise, and a kind
// can come out with none.
inline constexpr std::pair<const char*, int> kDamagedTuningKinds[] = {{"pixel", 6}, {"mixed-ui", 4}};

// The screen size and damage of extra tuning screen `number`: always shrunk and enlarged back, mostly
// compressed, sometimes blurred, in the ranges generated_look draws from.
inline GeneratedLook damaged_look(int number) {
  // Only the screen size survives from this call; the three damage fields are overwritten below.
  GeneratedLook look = generated_look(number);
  // A different multiplier and offset from those in generated_look, so the damage is not drawn
  // from the same sequence that chose the size.
  Rng rng{std::uint64_t(number) * 0x9e3779b97f4a7c15ull + 29};
  look.downscale = rng.uniform(0.5, 0.85);
  look.jpeg_quality = rng.uniform(0, 1) < 0.8 ? 30 + rng.below(56) : 0;
  look.blur_radius = rng.uniform(0, 1) < 0.3 ? 1 : 0;
  return look;
}

}  // namespace ocr_bench
