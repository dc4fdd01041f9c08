// The game screens the desktop Lens bench (lens_overlay_gtk_bench.mjs) shows in a window and reads from
// the hotkey: scenes for tests/e2e/x_screen.mjs's render_scene, at the screen's 1920x1080. Each keeps
// its shade at (960, 300), where the bench looks for the window drawn.

const jp = (text, x, y, size = 52) => ({ text, x, y, size, font: 'Noto-Sans-CJK-JP' });

// A dense game screen: two columns of 30 Japanese lines, 1,500 characters.
const story = '昔々ある所に古い塔の番人が住んでいて毎晩北の空を見上げては遠い国から来る旅人の話を静かに待っていました';
export const TOWER = {
  shade: '#1b2233',
  texts: Array.from({ length: 60 }, (_, i) =>
    jp((story + story).slice(i % 25, (i % 25) + 25), 30 + (i % 2) * 950, Math.round(40 + Math.floor(i / 2) * 34.5), 30),
  ),
};

// A typical dialogue screen: a name plate, three lines of Japanese and two English choices.
export const DIALOGUE = {
  shade: '#2b3a55',
  boxes: [
    { x: 120, y: 640, w: 1680, h: 400, fill: '#0d1220' },
    { x: 160, y: 580, w: 360, h: 90, fill: '#3a2f1c' },
  ],
  texts: [
    jp('エルナ', 200, 645, 48),
    jp('ねえ、聞いて。北の塔の扉がまた開いたみたい。', 200, 750),
    jp('昨日の夜、誰かが鍵を持って行ったのよ。', 200, 830),
    jp('一緒に見に行ってくれる？', 200, 910),
    { text: '> Go to the tower', x: 1250, y: 960, size: 40 },
    { text: '> Not now', x: 1250, y: 1015, size: 40 },
  ],
};

// An inventory and status menu: a header, two panels of 24 lines each and a row of key hints, 50 lines
// where every line mixes Japanese with English words, counts, numbers with separators, `×`, `—`, `/` and
// parentheses. All of it above the bottom 30 pixels, which a window's title bar pushes off the screen.
const INVENTORY = [
  'ポーション ×12',
  'ハイポーション (Hi-Potion) ×3',
  'Ether エーテル ×7',
  'Antidote 毒を治す',
  '鉄の剣 (Iron Sword) ×1',
  'Silver Ring — 銀の指輪',
  '革の盾 ×2',
  'Magic Staff 魔力が大きく上がる',
  '炎の巻物 (Fire Scroll) ×5',
  'Wooden Bow — 木の弓',
  '鋼の兜 ×1',
  "Traveller's Cloak 眠りを防ぐ",
  'フェニックスの尾 (Phoenix Down) ×4',
  'Dragon Scale — 竜の鱗',
  '氷の結晶 ×9',
  'Holy Water 呪いを解く',
  '煙玉 (Smoke Bomb) ×6',
  'Golden Key — 金の鍵',
  '疾風の靴 ×1',
  'Moonlight Blade 攻撃力が少し上がる',
  '癒しの薬草 (Healing Herb) ×23',
  'Thunder Rod — 雷の杖',
  '賢者の石 ×1',
  'Old Map 宝箱を開けられる',
];
const STATUS = [
  'ステータス — Status',
  'エルナ Lv 42',
  'HP 1,204 / 1,350',
  'MP 86 / 120',
  '攻撃力 (ATK) 214',
  '防御力 (DEF) 187',
  '魔力 (MAG) 302',
  '素早さ (SPD) 96',
  '運 (LUCK) 41',
  '命中率 (HIT) 1,080',
  '回避率 (EVA) 23',
  '会心率 (CRIT) 12',
  '経験値 (EXP) 12,480 / 15,000',
  'レベル 42 — DEF 1,187',
  '武器 Weapon: 月光の剣',
  '盾 Shield: 革の盾',
  '頭 Head: 鋼の兜',
  '体 Body: 旅人の外套',
  '装飾品 Accessory: 銀の指輪',
  '足 Feet: 疾風の靴',
  '所持金 (Gold) 45,210 G',
  'プレイ時間 (Time) 38:12',
  '仲間 Party 3 / 4',
  '倉庫 Storage 118 / 200',
];
const menu_text = (text, x, y) => jp(text, x, y, 26);
export const MENU = {
  shade: '#141c2e',
  boxes: [
    { x: 40, y: 90, w: 900, h: 905, fill: '#232f4a' },
    { x: 980, y: 90, w: 900, h: 905, fill: '#232f4a' },
  ],
  texts: [
    jp('アイテム一覧 — Inventory', 70, 62, 40),
    ...INVENTORY.map((text, i) => menu_text(text, 80, 135 + i * 36.5)),
    ...STATUS.map((text, i) => menu_text(text, 1020, 135 + i * 36.5)),
    menu_text('Save セーブする (F5)      Back 戻る (Esc)      Sort 並び替え (Tab)      Use 使う (Enter)', 70, 1035),
  ],
};
