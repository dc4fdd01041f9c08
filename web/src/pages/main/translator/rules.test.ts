import { describe, expect, it } from 'vitest';
import {
  HISTORY_LIMIT,
  add_to_history,
  append_spoken,
  clear_language,
  counter_text,
  cut_text,
  game_lines,
  guess_item_kind,
  history_of_language,
  language_family,
  make_request,
  option_entry,
  read_direction,
  read_history,
  reading_as_ruby,
  ruby_spans,
  register_tone,
  resolve_language_code,
  translation_age,
  wrong_direction,
  type HistoryEntry,
} from './rules';

const entry = (text: string, extra: Partial<HistoryEntry> = {}): HistoryEntry => ({
  id: `id-${text}`,
  text,
  dir: 'toNative',
  to: 'en',
  lang: 'ja',
  native: 'en',
  result: { options: [{ text: `tr ${text}` }], words: [] },
  at: 1,
  ...extra,
});

describe('the kind of a saved text', () => {
  it.each([
    ['宿屋です', 'ja', 'word'],
    ['宿屋へようこ', 'ja', 'phrase'],
    ['宿屋へ', 'ja', 'word'],
    ['宿屋へようこそ', 'ja', 'phrase'],
    ['宿屋へ。', 'ja', 'sentence'],
    ['行くぞ！」', 'ja', 'sentence'],
    ['一二三四五六七八九十一二三四五六七', 'ja', 'sentence'],
    ['sword', 'en', 'word'],
    ['Go!', 'en', 'sentence'],
    ['the legendary sword', 'en', 'phrase'],
    ['you have found the legendary sword today', 'en', 'sentence'],
    ['a b c d e f', 'en', 'phrase'],
    ['"Run."', 'en', 'sentence'],
  ])('%s (%s) is a %s', (text, lang, kind) => {
    expect(guess_item_kind(text, lang)).toBe(kind);
  });
});

describe('language codes', () => {
  it.each([
    ['ja', 'ja'],
    [' JP ', 'ja'],
    ['kr', 'ko'],
    ['zh', 'zh-Hans'],
    ['zh-CN', 'zh-Hans'],
    ['zh_TW', 'zh-Hant'],
    ['zh-HK', 'zh-Hant'],
    ['zh-hant', 'zh-Hant'],
    ['ZH-HANS', 'zh-Hans'],
    ['en-US', 'en'],
    ['pt_BR', 'pt'],
    ['yue', 'yue'],
    ['xx-YY', 'xx'],
  ])('%j reads as %s', (code, resolved) => {
    expect(resolve_language_code(code)).toBe(resolved);
  });

  it('puts every Chinese code and Cantonese in one family, and every other language in its own', () => {
    expect(new Set(['zh', 'zh-TW', 'zh-Hans', 'yue', 'zh_hk'].map(language_family)).size).toBe(1);
    expect(language_family('ja')).not.toBe(language_family('zh'));
    expect(language_family('jp')).toBe(language_family('ja'));
  });

  it.each([
    // native, target, detected, hint shown
    ['en', 'ja', 'en', true],
    ['en', 'ja', 'EN-gb', true],
    ['en', 'ja', 'ja', false],
    ['en', 'ja', undefined, false],
    ['zh-Hans', 'yue', 'zh', false],
    ['zh-Hans', 'ja', 'zh-TW', true],
  ])('native %s, target %s, detected %s: wrong direction %s', (native, lang, detected, hint) => {
    expect(wrong_direction(make_request('x', 'toNative', lang, native), detected)).toBe(hint);
  });

  it('never hints when writing toward the target language', () => {
    expect(wrong_direction(make_request('x', 'toTarget', 'ja', 'en'), 'en')).toBe(false);
  });
});

describe('the history', () => {
  it('keeps one entry for the same text, direction and language, moved to the top', () => {
    const list = [entry('a'), entry('b')];
    const again = entry('b', { id: 'new' });
    expect(add_to_history(list, again).map((e) => e.id)).toEqual(['new', 'id-a']);
    // another direction or output language is another translation
    expect(add_to_history(list, entry('b', { id: 'other', dir: 'toTarget', to: 'ja' }))).toHaveLength(3);
  });

  it('drops the oldest entry at the 31st', () => {
    let list: HistoryEntry[] = [];
    for (let i = 0; i < 31; i++) list = add_to_history(list, entry(`t${i}`));
    expect(list).toHaveLength(HISTORY_LIMIT);
    expect(list[0].text).toBe('t30');
    expect(list.some((e) => e.text === 't0')).toBe(false);
  });

  it('clears only the current target language and shows only its rows', () => {
    const list = [entry('a'), entry('b', { lang: 'ko' }), entry('c')];
    expect(history_of_language(list, 'ja').map((e) => e.text)).toEqual(['a', 'c']);
    expect(clear_language(list, 'ja').map((e) => e.text)).toEqual(['b']);
  });

  it('reads only valid entries from storage', () => {
    const stored = [
      entry('ok'),
      null,
      'text',
      { ...entry('no id'), id: 7 },
      { ...entry('no result'), result: null },
      { ...entry('no options'), result: { options: 'x' } },
      { ...entry('no to'), to: undefined },
      entry('fine'),
    ];
    expect(read_history(stored).map((e) => e.text)).toEqual(['ok', 'fine']);
    expect(read_history({ not: 'a list' })).toEqual([]);
    expect(read_history(Array.from({ length: 40 }, (_, i) => entry(`${i}`)))).toHaveLength(HISTORY_LIMIT);
  });
});

describe('the stored direction', () => {
  it.each([
    ['toTarget', 'toTarget'],
    ['toNative', 'toNative'],
    ['TOTARGET', 'toNative'],
    [null, 'toNative'],
  ])('%j reads as %s', (stored, dir) => {
    expect(read_direction({ getItem: () => stored })).toBe(dir);
  });

  it('reads a failing storage as toNative', () => {
    expect(
      read_direction({
        getItem: () => {
          throw new Error('denied');
        },
      }),
    ).toBe('toNative');
  });
});

describe('showing and saving a translation', () => {
  it.each([
    ['informal', 'casual'],
    ['Casual, friendly', 'casual'],
    ['polite', 'formal'],
    ['formal', 'formal'],
    ['archaic', 'literary'],
    ['neutral', 'neutral'],
    ['rough', 'plain'],
  ])('register %j is coloured %s', (register, tone) => {
    expect(register_tone(register)).toBe(tone);
  });

  it.each([
    ['宿屋', 'やどや', true],
    ['いらっしゃいませ', 'irasshaimase', true],
    ['いらっしゃいませ！', 'x', false],
    ['Bien venue', 'x', false],
    ['宿屋', '宿屋', false],
    ['宿屋', undefined, false],
  ])('%s with reading %j is ruby: %s', (text, reading, ruby) => {
    expect(reading_as_ruby(text, reading)).toBe(ruby);
  });

  it.each([
    [
      'kana stay bare, each kanji run gets its part',
      '宿屋に行きます',
      'やどやにいきます',
      [['宿屋', 'やどや'], ['に'], ['行', 'い'], ['きます']],
    ],
    ['okurigana and a leading honorific', 'お願いします', 'おねがいします', [['お'], ['願', 'ねが'], ['いします']]],
    [
      'katakana in the text meet hiragana in the reading',
      'コーヒーを飲む',
      'コーヒーをのむ',
      [['コーヒーを'], ['飲', 'の'], ['む']],
    ],
    [
      'a reading in katakana keeps its own characters',
      '東京タワー',
      'トウキョウタワー',
      [['東京', 'トウキョウ'], ['タワー']],
    ],
    ['no kana: the reading covers the whole text', '你好', 'nǐ hǎo', [['你好', 'nǐ hǎo']]],
    ['kana missing from the reading: nothing lines up', '宿屋に行きます', 'yadoya ni ikimasu', null],
  ])('a reading shared over its text: %s', (_name, text, reading, spans) => {
    const expected = spans && spans.map(([t, r]) => (r === undefined ? { text: t } : { text: t, reading: r }));
    expect(ruby_spans(text, reading)).toEqual(expected);
  });

  it('takes the target-language side as the term in both directions', () => {
    const option = { text: 'やどや', reading: 'yadoya' };
    expect(option_entry(make_request('inn', 'toTarget', 'ja', 'en'), option)).toEqual({
      term: 'やどや',
      meaning: 'inn',
      reading: 'yadoya',
    });
    expect(option_entry(make_request('宿屋', 'toNative', 'ja', 'en'), { text: 'inn', reading: 'x' })).toEqual({
      term: '宿屋',
      meaning: 'inn',
      reading: null,
    });
  });

  it('cuts long texts with an ellipsis, counting characters', () => {
    expect(cut_text('a'.repeat(400), 400)).toBe('a'.repeat(400));
    expect(cut_text('a'.repeat(401), 400)).toBe(`${'a'.repeat(400)}…`);
    expect(cut_text('😀'.repeat(3), 2)).toBe('😀😀…');
  });

  it('counts with US digit grouping', () => {
    expect(counter_text(1234)).toBe('1,234 / 2,000');
    expect(counter_text(7)).toBe('7 / 2,000');
  });

  it.each([
    [30_000, 'just now'],
    [5 * 60_000, '5m'],
    [3 * 3600_000, '3h'],
    [2 * 86_400_000, '2d'],
  ])('a translation %d ms old reads %s', (age, text) => {
    expect(translation_age(1_000_000_000_000 - age, 1_000_000_000_000)).toBe(text);
  });

  it('adds spoken text on a new line, or as the whole input when blank', () => {
    expect(append_spoken('first line  \n', 'second')).toBe('first line\nsecond');
    expect(append_spoken('  ', 'spoken')).toBe('spoken');
  });

  it('offers game lines by exact code, then by base code', () => {
    expect(game_lines('zh-Hant')[0].line).toBe('歡迎光臨！要買點什麼嗎？');
    expect(game_lines('pt-BR')[0].tag).toBe('Innkeeper');
    expect(game_lines('fi')).toEqual([]);
  });
});
