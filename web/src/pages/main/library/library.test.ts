import { describe, expect, it } from 'vitest';
import type { WordAnalysis } from '../../../ai/lens_tasks';
import type { Item } from '../../../engine/items';
import { test_item } from '../../../engine/test_items';
import { explained_patch, is_narrowed, library_filter, mark_in_context, typed_word_entry } from './library';

// The library's cases are Japanese words with an empty meaning unless a case gives one.
const item = (patch: Partial<Item>): Item =>
  test_item(patch.term ?? '開ける', { id: 'i1', lang: 'ja', meaning: '', ...patch });

describe('the marked word of a context', () => {
  // [case, context, term, forms, list (exact) mark, drawer (any case) mark]
  it.each([
    ['a form written in the context wins over the term', '宝箱を開けた！', '開ける', ['開けた'], '開けた', '開けた'],
    [
      'the first listed form found is taken, not the first in the text',
      'he ran and runs',
      'run',
      ['runs', 'ran'],
      'runs',
      'runs',
    ],
    ['without a form in the context, the term', 'Le chat dort.', 'chat', ['chats'], 'chat', 'chat'],
    ['only the first occurrence is marked', 'go, go, go', 'go', [], 'go', 'go'],
    ['the list compares exactly; the drawer ignores case', 'Schwert und Schild', 'schwert', [], null, 'Schwert'],
    ['a word that does not occur leaves the context plain', 'nothing here', 'absent', ['gone'], null, null],
    ['blank forms are skipped', 'a sword', 'sword', [''], 'sword', 'sword'],
    ['pattern characters in the word are taken literally', 'what? (yes)', '(yes)', [], '(yes)', '(yes)'],
  ])('%s', (_, context, term, forms, list_mark, drawer_mark) => {
    const it_ = item({ term, forms });
    const exact = mark_in_context(context, it_);
    const loose = mark_in_context(context, it_, { ignore_case: true });
    expect(exact?.mark ?? null).toBe(list_mark);
    expect(loose?.mark ?? null).toBe(drawer_mark);
    for (const marked of [exact, loose]) if (marked) expect(marked.before + marked.mark + marked.after).toBe(context);
  });

  it('marks the first occurrence at its place', () => {
    expect(mark_in_context('go, go, go', item({ term: 'go' }))).toEqual({ before: '', mark: 'go', after: ', go, go' });
    expect(mark_in_context('a Go and a go', item({ term: 'go' }))).toEqual({
      before: 'a Go and a ',
      mark: 'go',
      after: '',
    });
  });
});

describe('the library filter', () => {
  it.each([
    ['everything', { status: 'all', kind: 'all', source: '' }, { lang: 'ja', search: '' }, false],
    ['a status', { status: 'known', kind: 'all', source: '' }, { lang: 'ja', search: '', status: 'known' }, true],
    ['a kind', { status: 'all', kind: 'phrase', source: '' }, { lang: 'ja', search: '', kind: 'phrase' }, true],
    [
      'a source',
      { status: 'all', kind: 'all', source: 'Star Quest' },
      { lang: 'ja', search: '', source: 'Star Quest' },
      true,
    ],
  ] as const)('%s', (_, state, filter, narrowed) => {
    const filters = { lang: 'ja', search: '', ...state };
    expect(library_filter(filters)).toEqual(filter);
    expect(is_narrowed(filters)).toBe(narrowed);
  });

  it('counts a search as narrowing only when it is not blank', () => {
    const base = { lang: 'ja', status: 'all', kind: 'all', source: '' } as const;
    expect(is_narrowed({ ...base, search: '   ' })).toBe(false);
    expect(is_narrowed({ ...base, search: ' 剣 ' })).toBe(true);
  });
});

describe('saving a word typed by hand', () => {
  it.each([
    [
      'the lemma becomes the term; the typed word is the first form',
      {
        word: ' 開けた ',
        sentence: '',
        analysis: {
          lemma: '開ける',
          lemmaReading: 'あける',
          reading: 'あけた',
          pos: 'verb',
          gloss: 'to open',
          forms: ['開けます'],
        },
      },
      {
        term: '開ける',
        kind: 'word',
        reading: 'あける',
        pos: 'verb',
        meaning: 'to open',
        forms: ['開けた', '開けます'],
        context: null,
      },
    ],
    [
      'a lemma with a space is a phrase',
      { word: 'gave up', sentence: ' He gave up. ', analysis: { lemma: 'give up', gloss: 'to quit' } },
      {
        term: 'give up',
        kind: 'phrase',
        reading: null,
        pos: null,
        meaning: 'to quit',
        forms: ['gave up'],
        context: 'He gave up.',
      },
    ],
    [
      'without a lemma, the trimmed word; the reading stands in for the lemma reading',
      { word: '  猫 ', sentence: '', analysis: { reading: 'ねこ', gloss: 'cat' } },
      { term: '猫', kind: 'word', reading: 'ねこ', pos: null, meaning: 'cat', forms: ['猫'], context: null },
    ],
    [
      'a blank lemma counts as none; no gloss saves an empty meaning',
      { word: 'ja', sentence: '', analysis: { lemma: ' ', forms: ['', 'jo'] } },
      { term: 'ja', kind: 'word', reading: null, pos: null, meaning: '', forms: ['ja', 'jo'], context: null },
    ],
  ])('%s', (_, { word, sentence, analysis }, expected) => {
    const entry = typed_word_entry(word, sentence, analysis as WordAnalysis, 'ja');
    expect(entry).toMatchObject({ ...expected, lang: 'ja', source: 'Added by hand', gameDeck: false });
    expect(entry.data).toBe(analysis);
    expect(entry.status).toBeUndefined();
  });
});

describe('what an explanation adds to an item', () => {
  const analysis: WordAnalysis = {
    lemma: '開ける',
    lemmaReading: 'あける',
    reading: 'あけた',
    pos: 'verb',
    gloss: 'to open',
    forms: ['開けた', '開けて', ''],
  };

  it.each([
    [
      'a filled item keeps its meaning, reading and part of speech; forms merge without duplicates',
      { meaning: 'open (a box)', reading: 'あ', pos: 'godan verb', forms: ['開けた', '開ける'] },
      { meaning: 'open (a box)', reading: 'あ', pos: 'godan verb', forms: ['開けた', '開ける', '開けて'] },
    ],
    [
      'an empty item takes the gloss, the lemma reading and the part of speech',
      { meaning: '', reading: null, pos: null, forms: [] },
      { meaning: 'to open', reading: 'あける', pos: 'verb', forms: ['開けた', '開けて'] },
    ],
  ])('%s', (_, stored, expected) => {
    const patch = explained_patch(item(stored), analysis);
    expect(patch).toEqual({ ...expected, data: analysis });
  });

  it('falls back to the reading, then to none', () => {
    expect(explained_patch(item({}), { reading: 'よむ' }).reading).toBe('よむ');
    expect(explained_patch(item({}), {})).toMatchObject({ reading: null, pos: null, meaning: '' });
  });
});
