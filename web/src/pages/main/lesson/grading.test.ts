import { describe, expect, it } from 'vitest';
import { accepted_meanings, grade_meaning, grade_term } from './grading';
import { test_item } from '../../../engine/test_items';

describe('accepted meanings', () => {
  it('splits lists, drops bracketed notes and takes the gloss and every saved meaning', () => {
    const item = test_item('x', {
      meaning: 'to run (fast); sprint / dash or race',
      data: { gloss: 'Jog', meanings: ['hurry [colloquial]', '', 'run'] },
    });
    expect(accepted_meanings(item)).toEqual([
      'to run sprint dash or race',
      'to run',
      'sprint',
      'dash',
      'race',
      'jog',
      'hurry',
      'run',
    ]);
  });

  it('does not split inside words that contain "or"', () => {
    expect(accepted_meanings(test_item('x', { meaning: 'order' }))).toEqual(['order']);
  });
});

describe('grading a typed meaning', () => {
  const meaning = (m: string) => test_item('x', { meaning: m });
  it.each([
    // leading article or infinitive marker on either side
    ['to eat', 'eat', 'exact'],
    ['eat', 'to eat', 'exact'],
    ['the house', 'a house', 'exact'],
    ['be quiet', 'quiet', 'exact'],
    // typo allowance: floor(0.2 × length)
    ['cat', 'cap', null],
    ['door', 'dorr', null],
    ['house', 'hause', 'close'],
    ['beautiful', 'beautifol', 'close'],
    ['beautiful', 'beautifal!', 'close'],
    ['beautiful', 'beutifol', null],
    ['friendship', 'frendshpi', null],
    ['friendship', 'frendshp', 'close'],
    // lists: each part on its own
    ['dog; hound', 'hound', 'exact'],
    ['cold / chilly', 'chilly', 'exact'],
    ['big or large', 'large', 'exact'],
    // accents and case are folded away
    ['café', 'Cafe', 'exact'],
    ['dog', '', null],
    ['dog', '  ', null],
  ])('%s ← %s: %s', (m, answer, expected) => {
    expect(grade_meaning(answer, meaning(m))).toBe(expected);
  });
});

describe('grading a typed word', () => {
  it.each([
    // a kanji word typed in its kana reading; no typo allowance without spaces
    [{ term: '食べる', reading: 'たべる', lang: 'ja' }, 'たべる', 'exact'],
    [{ term: '食べる', reading: 'たべる', lang: 'ja' }, '食べる', 'exact'],
    [{ term: '食べる', reading: 'たべる', lang: 'ja' }, 'たべろ', null],
    [{ term: '友達', reading: null, lang: 'ja', data: { lemmaReading: 'ともだち' } }, 'ともだち', 'exact'],
    // pinyin with or without tone marks when the reading is stored with them
    [{ term: '你好', reading: 'nǐ hǎo', lang: 'zh-Hans' }, 'ni hao', 'exact'],
    [{ term: '你好', reading: 'nǐ hǎo', lang: 'zh-Hans' }, 'nǐhǎo', 'exact'],
    [{ term: '你好', reading: 'nǐ hǎo', lang: 'zh-Hans' }, 'ni hai', null],
    // Latin script: accents, case, spaces, apostrophes and hyphens do not count
    [{ term: "aujourd'hui", lang: 'fr' }, 'Aujourd hui', 'exact'],
    [{ term: 'après-midi', lang: 'fr' }, 'apres midi', 'exact'],
    [{ term: 'la maison (f.)', lang: 'fr' }, 'la maison', 'exact'],
    // a typo where words are spaced
    [{ term: 'Schmetterling', lang: 'de' }, 'schmeterling', 'close'],
    [{ term: 'Hund', lang: 'de' }, 'hunt', null],
  ] as const)('%o ← %s: %s', (fields, answer, expected) => {
    expect(grade_term(answer, test_item(fields.term, fields as never))).toBe(expected);
  });
});
