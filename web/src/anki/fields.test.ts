// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import {
  clean_anki_field,
  field_labels,
  guess_field_mapping,
  guess_item_kind,
  note_to_entry,
  split_furigana,
  type FieldMapping,
} from './fields';

describe('clean_anki_field', () => {
  it.each([
    ['markup and entities', '<b>dog</b><br>a &amp; b', 'dog\na & b'],
    ['sound references, empty ones too, without markup', 'inu [sound:inu.mp3][sound:]', 'inu'],
    ['a field of only markup', '<div><br></div>', ''],
    ['cloze with a hint', 'the {{c1::cat::animal}} sat', 'the cat sat'],
    ['several clozes', '{{c1::a}} and {{c12::b}}', 'a and b'],
    ['a cloze over two lines stays', '{{c1::first\nsecond}}', '{{c1::first\nsecond}}'],
    ['no-break space, carriage return and blank lines', ' one\u00a0\u00a0two\r\n\n\n  three ', 'one two\nthree'],
    ['nothing', undefined, ''],
  ])('%s', (_, value, expected) => {
    expect(clean_anki_field(value)).toBe(expected);
  });
});

describe('split_furigana', () => {
  it.each([
    ['日本語[にほんご]', { base: '日本語', reading: 'にほんご' }],
    [
      '毎日[まいにち] 日本語[にほんご]を 勉強[べんきょう]する',
      { base: '毎日日本語を勉強する', reading: 'まいにちにほんごをべんきょうする' },
    ],
    ['<b>食[た]</b>べる', { base: '<b>食</b>べる', reading: '<b>た</b>べる' }],
    ['犬', null],
    ['empty [] brackets', null],
  ])('%s', (text, expected) => {
    expect(split_furigana(text)).toEqual(expected);
  });
});

describe('field_labels', () => {
  it('labels every position, naming blank and missing names by position', () => {
    expect(field_labels({ fieldNames: [' Front ', '  '], fields: ['a', 'b', 'c'] })).toEqual([
      'Front',
      'Field 2',
      'Field 3',
    ]);
  });
});

describe('guess_field_mapping', () => {
  const rows = (n: number, ...columns: string[]) => Array.from({ length: n }, () => columns);

  it.each<[string, string[], string[][], string, FieldMapping]>([
    [
      'labels pick every role',
      ['Expression', 'Meaning', 'Reading', 'Sentence'],
      rows(3, '食べる', 'to eat', 'たべる', '私は食べる'),
      'ja',
      { term: 0, meaning: 1, reading: 2, example: 3 },
    ],
    [
      'Front holding English beside Back holding Japanese is swapped for Japanese',
      ['Front', 'Back'],
      rows(5, 'dog', '犬'),
      'ja',
      { term: 1, meaning: 0, reading: -1, example: -1 },
    ],
    [
      'the same columns read as Spanish are not swapped',
      ['Front', 'Back'],
      rows(5, 'dog', '犬'),
      'es',
      { term: 0, meaning: 1, reading: -1, example: -1 },
    ],
    [
      'combining marks count as outside Latin letters',
      ['Front', 'Back'],
      rows(4, 'cat', 'cafe\u0301'),
      'ru',
      { term: 1, meaning: 0, reading: -1, example: -1 },
    ],
    [
      'columns of ranks and dates are never usable',
      ['Rank', 'Date', 'Word', 'Definition'],
      [
        ['1', '2024-01-02', '犬', 'dog'],
        ['#2', '3/4', '猫', 'cat'],
        ['3.', '12:30', '鳥', 'bird'],
      ],
      'ja',
      { term: 2, meaning: 3, reading: -1, example: -1 },
    ],
    [
      '"Example English" is no example, and no meaning by its label',
      ['Word', 'Example English', 'Example'],
      rows(3, '犬', 'The dog barks.', '犬が吠える。'),
      'ja',
      { term: 0, meaning: 1, reading: -1, example: 2 },
    ],
    [
      'an example label is never picked as word, reading or meaning by its label',
      ['Sentence', 'Example reading', 'Usage meaning', 'Vocab', 'Gloss'],
      rows(3, '犬が吠える。', 'いぬがほえる', 'The dog barks', '犬', 'dog'),
      'ja',
      { term: 3, meaning: 4, reading: -1, example: 0 },
    ],
    [
      'the word falls back to the first column with text, then to column 0',
      ['A', 'B'],
      rows(3, '', '犬'),
      'ja',
      { term: 1, meaning: -1, reading: -1, example: -1 },
    ],
    ['nothing usable', ['A'], rows(3, ''), 'ja', { term: 0, meaning: -1, reading: -1, example: -1 }],
    ['no columns at all', [], [], 'ja', { term: 0, meaning: -1, reading: -1, example: -1 }],
    [
      'a column used in fewer than 30% of the samples is not usable',
      ['Word', 'Notes', 'Translation'],
      [
        ['犬', 'x', ''],
        ['猫', '', ''],
        ['鳥', '', ''],
        ['魚', '', ''],
        ['牛', '', 'cow'],
      ],
      'ja',
      { term: 0, meaning: -1, reading: -1, example: -1 },
    ],
  ])('%s', (_, labels, samples, lang, expected) => {
    expect(guess_field_mapping(labels, samples, lang)).toEqual(expected);
  });
});

describe('guess_item_kind', () => {
  it.each([
    ['犬', 'ja', 'word'],
    ['ice cream', 'en', 'word'],
    ['kick the bucket', 'en', 'phrase'],
    ['猫 が 好き', 'ja', 'word'],
    ['Hola.', 'es', 'sentence'],
    ['元気？', 'ja', 'sentence'],
    ['x'.repeat(41), 'en', 'sentence'],
    ['x'.repeat(40), 'en', 'word'],
  ])('%s in %s is a %s', (term, lang, kind) => {
    expect(guess_item_kind(term, lang)).toBe(kind);
  });
});

describe('note_to_entry', () => {
  const all: FieldMapping = { term: 0, meaning: 1, reading: 2, example: 3 };
  const entry = (fields: string[], lang = 'ja', mapping = all) => note_to_entry({ fields }, mapping, lang);

  it('takes first lines, joins meaning lines and drops a reading equal to the term', () => {
    expect(entry(['犬<br>いぬ', 'dog<br>hound', '犬', '犬がいる。<br>second'])).toEqual({
      term: '犬',
      reading: null,
      meaning: 'dog; hound',
      example: '犬がいる。',
      kind: 'word',
    });
  });

  it('splits bracket readings only for languages written with Chinese characters', () => {
    expect(entry(['日本語[にほんご]', 'Japanese', '', '日本語[にほんご]が 好[す]き'])).toMatchObject({
      term: '日本語',
      reading: 'にほんご',
      example: '日本語が好き',
    });
    // a filled reading wins over the brackets of the term, unless it carries brackets itself
    expect(entry(['日本語[にほんご]', 'Japanese', 'ニホンゴ'])).toMatchObject({ term: '日本語', reading: 'ニホンゴ' });
    expect(entry(['中文', 'Chinese', '中文[zhōngwén]'], 'zh-Hans')).toMatchObject({
      term: '中文',
      reading: 'zhōngwén',
    });
    expect(entry(['perro[x]', 'dog'], 'es')).toMatchObject({ term: 'perro[x]', reading: null });
  });

  it('cuts each part to its length, the kind read before the cut', () => {
    const long = 'a'.repeat(300);
    const made = entry([long, 'm'.repeat(1200), 'r'.repeat(250), 'e'.repeat(700)], 'en')!;
    expect([made.term.length, made.meaning.length, made.reading!.length, made.example!.length]).toEqual([
      200, 1000, 200, 600,
    ]);
    expect(made.kind).toBe('sentence');
  });

  it('gives null without a word or a meaning, missing positions reading as empty', () => {
    expect(entry(['犬', ''])).toBeNull();
    expect(entry(['<br>', 'dog'])).toBeNull();
    expect(entry(['犬'], 'ja', { term: 0, meaning: 5, reading: -1, example: -1 })).toBeNull();
    expect(entry(['犬', 'dog'], 'ja', { term: 0, meaning: 1, reading: -1, example: 7 })).toMatchObject({
      example: null,
    });
  });
});
