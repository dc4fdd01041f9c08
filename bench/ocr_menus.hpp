#pragma once
// Generated game menus: item lists, status and equipment pages and shop screens of 40-60 lines, every
// line mixing Japanese and English words with numbers, thousands separators, "×", "—", "/", parentheses
// and key hints; one column or two, at 1080p and 4K. Texts come from the odd (evaluation) and even
// (tuning) entries of the lists below, as for the other generated screens.
#include <string>
#include <utility>
#include <vector>

#include "bench/ocr_generated.hpp"

namespace ocr_bench {

// Pairs "Japanese|English".
inline const std::vector<std::string> kMenuItems{"ポーション|Potion",
                                                 "ハイポーション|Hi-Potion",
                                                 "エーテル|Ether",
                                                 "毒消し草|Antidote",
                                                 "鉄の剣|Iron Sword",
                                                 "銀の指輪|Silver Ring",
                                                 "革の盾|Leather Shield",
                                                 "魔法の杖|Magic Staff",
                                                 "炎の巻物|Fire Scroll",
                                                 "木の弓|Wooden Bow",
                                                 "鋼の兜|Steel Helm",
                                                 "旅人の外套|Traveller's Cloak",
                                                 "フェニックスの尾|Phoenix Down",
                                                 "竜の鱗|Dragon Scale",
                                                 "氷の結晶|Ice Crystal",
                                                 "聖水|Holy Water",
                                                 "煙玉|Smoke Bomb",
                                                 "金の鍵|Golden Key",
                                                 "疾風の靴|Swift Boots",
                                                 "月光の剣|Moonlight Blade",
                                                 "癒しの薬草|Healing Herb",
                                                 "雷の杖|Thunder Rod",
                                                 "賢者の石|Sage's Stone",
                                                 "古い地図|Old Map"};
inline const std::vector<std::string> kMenuDescriptions{"HPを50回復する",
                                                        "MPを30回復する",
                                                        "毒を治す",
                                                        "攻撃力が少し上がる",
                                                        "戦闘から逃げられる",
                                                        "仲間を一人復活させる",
                                                        "炎で敵全体を攻撃する",
                                                        "防御力が上がる",
                                                        "素早さが上がる",
                                                        "宝箱を開けられる",
                                                        "眠りを防ぐ",
                                                        "魔力が大きく上がる",
                                                        "敵一体に雷を落とす",
                                                        "全員のHPを回復する",
                                                        "氷で敵を凍らせる",
                                                        "呪いを解く"};
inline const std::vector<std::string> kMenuStats{"攻撃力|ATK", "防御力|DEF",  "魔力|MAG",   "素早さ|SPD",
                                                 "運|LUCK",    "命中率|HIT",  "回避率|EVA", "魔法防御|MDEF",
                                                 "経験値|EXP", "会心率|CRIT", "体力|VIT",   "器用さ|DEX"};
inline const std::vector<std::string> kMenuHeaders{
    "アイテム一覧|Inventory", "ステータス|Status", "装備|Equipment",     "ショップ|Shop",
    "大切なもの|Key Items",   "スキル一覧|Skills", "魔法|Magic",         "武器屋|Weapon Shop",
    "道具屋|Item Shop",       "仲間|Party",        "防具屋|Armour Shop", "倉庫|Storage"};
inline const std::vector<std::string> kMenuHints{"Save|セーブする|F5", "Back|戻る|Esc",   "Use|使う|Enter",
                                                 "Sort|並び替え|Tab",  "Buy|買う|A",      "Sell|売る|B",
                                                 "Equip|装備する|E",   "Drop|捨てる|Del", "Load|ロードする|F9",
                                                 "Help|ヘルプ|F1",     "Menu|メニュー|M", "Details|詳細|Space"};
inline const std::vector<std::string> kMenuSlots{"武器|Weapon", "盾|Shield",        "頭|Head", "体|Body",
                                                 "腕|Arms",     "装飾品|Accessory", "足|Feet", "指輪|Ring"};

// The parts of a "|"-separated entry.
inline std::vector<std::string> menu_parts(const std::string& entry) {
  std::vector<std::string> out;
  for (size_t at = 0;;) {
    size_t bar = entry.find('|', at);
    out.push_back(entry.substr(at, bar - at));
    if (bar == std::string::npos) return out;
    at = bar + 1;
  }
}

// A number with thousands separators: 1,204.
inline std::string with_separators(int n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// One menu line of the screen's kind (0 item list, 1 status and equipment, 2 shop); every form holds
// Japanese and Latin.
inline std::string menu_line(Picks& p, int kind) {
  auto item = menu_parts(p.text(kMenuItems));
  auto stat = menu_parts(p.text(kMenuStats));
  int form = p.whole(0, 3);
  if (kind == 0) switch (form) {
      case 0:
        return item[0] + " ×" + std::to_string(p.whole(1, 99));
      case 1:
        return item[1] + " " + p.text(kMenuDescriptions);
      case 2:
        return item[0] + " (" + item[1] + ") ×" + std::to_string(p.whole(1, 99));
      default:
        return item[1] + " — " + item[0];
    }
  if (kind == 1) switch (form) {
      case 0:
        return stat[0] + " (" + stat[1] + ") " + with_separators(p.whole(8, 2400));
      case 1: {
        int most = p.whole(200, 9999);
        return p.text(kNames) + (p.chance(0.5) ? " HP " : " MP ") + with_separators(p.whole(1, most)) + " / " +
               with_separators(most);
      }
      case 2: {
        auto slot = menu_parts(p.text(kMenuSlots));
        return slot[0] + " " + slot[1] + ": " + item[0];
      }
      default:
        return "レベル " + std::to_string(p.whole(1, 99)) + " — " + stat[1] + " " + with_separators(p.whole(8, 2400));
    }
  switch (form) {
    case 0:
      return item[1] + " " + item[0] + " " + with_separators(p.whole(5, 60000)) + " G";
    case 1:
      return item[0] + " ×" + std::to_string(p.whole(1, 20)) + " / " + with_separators(p.whole(10, 9000)) + " G";
    case 2:
      return "所持金 (Gold) " + with_separators(p.whole(100, 999999)) + " G";
    default:
      return item[1] + " 在庫 " + std::to_string(p.whole(0, 99)) + " (" + stat[1] + " +" +
             std::to_string(p.whole(1, 60)) + ")";
  }
}

// A menu screen of 40-60 lines: a header, the entries in one column or two, key hints along the foot.
inline void menu_screen(Canvas& c, Picks& p) {
  // Seeds of nearby numbers are one step apart in the generator's sequence: started from its first
  // output, each screen's choices are its own.
  p.rng = Rng{p.rng.next()};
  backdrop(c, p, p.chance(0.3));
  const int kind = p.whole(0, 2);
  const bool two_columns = p.chance(0.5);
  // Two columns hold up to 60 lines; one column of 40 is as dense as a 1080p screen gets.
  const int lines = two_columns ? p.whole(40, 60) : p.whole(40, 44);
  const int hints = p.whole(2, 4);  // distinct ones: six in each set's half
  const int rows = two_columns ? (lines - 1 - hints + 1) / 2 : lines - 1 - hints;
  // The rows, the header and the hints fill the screen's height: the more rows, the smaller the text.
  const double step = 1000.0 / (rows + 2.5);
  const double px = std::min(step * p.between(0.62, 0.75), 30.0);
  const Face& face = p.any(japanese_faces());
  std::uint32_t rgb = text_box(c, p, 30, 20, 1860, 1040);
  Ink ink = p.ink(face, px, rgb);
  if (p.chance(0.3)) ink.shadow = true, ink.shadow_px = p.between(1, 2) / c.scale();
  Ink heading = ink;
  heading.px = std::min(px * 1.3, 40.0);
  auto header = menu_parts(p.text(kMenuHeaders));
  c.text(header[0] + " — " + header[1], 80, 34, heading);
  double top = 34 + heading.px * 1.6;
  int left = two_columns ? lines - 1 - hints - rows : 0;  // rows in the second column
  for (int row = 0; row < rows; ++row) {
    double y = top + row * step;
    c.text(menu_line(p, kind), 80, y, ink);
    if (row < left) c.text(menu_line(p, kind), 1000, y, ink);
  }
  // Key hints along the foot, one row.
  double x = 80, y = top + rows * step + step * 0.3;
  for (const auto& entry : p.texts(kMenuHints, size_t(hints))) {
    auto hint = menu_parts(entry);
    x += c.text(hint[0] + " " + hint[1] + " (" + hint[2] + ")", x, y, ink).w + px * 2.5;
  }
}

// The menus' screen size: 1080p or 4K, a little damage now and then.
inline GeneratedLook menu_look(int number) {
  Rng rng{std::uint64_t(number) * 0x2545f4914f6cdd1dull + 41};
  GeneratedLook look{1920, 1080, 0, 0, 1};
  if (rng.uniform(0, 1) < 0.4) look.width = 3840, look.height = 2160;
  if (rng.uniform(0, 1) < 0.25) look.jpeg_quality = 50 + rng.below(36);
  return look;
}

}  // namespace ocr_bench
