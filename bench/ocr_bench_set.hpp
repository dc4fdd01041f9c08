#pragma once
// The screens a run reads: the generated set with the dense screen added, narrowed by the options.
#include <string_view>
#include <vector>

#include "bench/ocr_bench_options.hpp"
#include "bench/ocr_screens.hpp"
#include "ocr/engine.hpp"
#include "ocr/engines.hpp"

namespace ocr_bench {

// A dense 1080p screen of the kind a Lens read takes longest on: a quest log of sixty lines, Japanese
// sentences and English labels side by side.
inline void dense_log(Canvas& c) {
  night_scene(c, 90, false);
  static constexpr std::string_view kJapanese[] = {
      "北の森で薬草を十本集める",     "村長に手紙を届けてください", "古い塔の鍵は地下室にある",
      "鍛冶屋が新しい剣を作った",     "今夜は宿屋で休みましょう",   "東の橋が嵐で壊れたらしい",
      "魔法使いの弟子を探している",   "湖の向こうに城が見える",     "商人は明日の朝に出発する",
      "この洞窟には竜が住んでいる",   "仲間と一緒に山を越えよう",   "王女は図書館で待っている",
      "市場で珍しい宝石を売っている", "兵士たちが門を守っている",   "雪が降る前に帰りたいな"};
  static constexpr std::string_view kEnglish[] = {
      "Potion x3", "Iron Sword",  "Leather Shield",    "Old Key",     "Map of the North",
      "Ether x2",  "Silver Ring", "Traveller's Cloak", "Fire Scroll", "Healing Herb x10",
      "Lantern",   "Rope (20 m)", "Gold: 1,250",       "Level 12",    "Quest Log"};
  c.rect(40, 30, 1840, 1020, 0x10142a, 0.85, 12);
  Ink ja{"Noto Sans CJK JP", 24, 0xf0f0f0};
  Ink en{"DejaVu Sans", 22, 0xffe9a8};
  for (int row = 0; row < 30; ++row) {
    const double y = 44 + row * 33.0;
    const auto& left = kJapanese[size_t(row) % std::size(kJapanese)];
    const auto& right = kEnglish[size_t(row * 7) % std::size(kEnglish)];
    if (row % 2 == 0) {
      c.text(left, 80, y, ja);
      c.text(right, 1000, y, en);
    } else {
      c.text(right, 80, y, en);
      c.text(kJapanese[size_t(row + 5) % std::size(kJapanese)], 1000, y, ja);
    }
  }
}

// The set, and the dense screen (drawn by hand: it tunes, like the other hand-drawn ones).
inline const std::vector<ScreenSpec>& bench_screens() {
  static const std::vector<ScreenSpec> screens = [] {
    auto all = all_screens();
    all.push_back({"dense-ja-en-1080", "dense", "ja", 1920, 1080, dense_log});
    return all;
  }();
  return screens;
}

inline std::vector<const ScreenSpec*> selected(const Options& o) {
  std::vector<const ScreenSpec*> out;
  for (const auto& spec : bench_screens())
    if ((o.kinds.empty() || o.kinds.contains(spec.kind)) && (o.screens.empty() || o.screens.contains(spec.name)) &&
        (o.set == "all" || (o.set == "evaluation") == spec.evaluation))
      out.push_back(&spec);
  return out;
}

inline vorn::ocr::OcrOptions options_for(const ScreenSpec& spec) {
  vorn::ocr::OcrOptions options;
  options.langs = vorn::ocr::ocr_tags_for(spec.lang);
  return options;
}

}  // namespace ocr_bench
