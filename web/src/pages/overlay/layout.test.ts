// Goldens of the layout as Node's ICU segmenter cuts text; other engines may cut words differently.
import { describe, expect, it } from 'vitest';
import type { WordToken } from '../../ai/client';
import type { Box } from '../../bridge/native_types';
import type { StatusEntry } from '../../engine/items';
import {
  align_tokens,
  build_lens_layout,
  group_lines,
  piece_box,
  range_text,
  reading_order,
  sentence_at,
  status_of,
  union_box,
  word_at_selection,
  type LensLayout,
  type LensWord,
} from './layout';
import { line, ocr_of } from './testing';
import { code_point_map } from '../../lib/segment';

/** A piece as "text@line:start-end", with "=token" when it has one and "·" when it is not a word. */
function piece(w: LensWord): string {
  return `${w.text}@${w.line}:${w.start}-${w.end}${w.token ? `=${w.token.t}` : ''}${w.isWord ? '' : '·'}`;
}

function layout_of(
  lang: string,
  lines: [string, Box][],
  tokens: Record<number, WordToken[]> = {},
  splits = {},
): LensLayout {
  return build_lens_layout(ocr_of(lines.map(([text, box]) => line(text, box))), lang, tokens, splits);
}

const t = (...texts: string[]): WordToken[] => texts.map((text) => ({ t: text }));

describe('grouping lines into blocks', () => {
  it.each<{ name: string; boxes: Box[]; blocks: number[][] }>([
    {
      name: 'a line of the same size just under the previous one at the same left edge joins it',
      boxes: [
        [0.1, 0.1, 0.3, 0.05],
        [0.1, 0.16, 0.25, 0.05],
      ],
      blocks: [[0, 1]],
    },
    {
      name: 'a line 1.3 times as tall starts a block even when it touches',
      boxes: [
        [0.1, 0.1, 0.3, 0.05],
        [0.1, 0.15, 0.3, 0.065],
      ],
      blocks: [[0], [1]],
    },
    {
      name: 'a line 0.95 line-heights or more below starts a block',
      boxes: [
        [0.1, 0.1, 0.3, 0.04],
        [0.1, 0.1 + 0.04 + 0.04, 0.3, 0.04],
      ],
      blocks: [[0], [1]],
    },
    {
      name: 'a line beside the previous one at the same height starts a block',
      boxes: [
        [0.1, 0.1, 0.3, 0.05],
        [0.45, 0.1, 0.3, 0.05],
      ],
      blocks: [[0], [1]],
    },
    {
      name: 'a line below without overlap and 2.2 line-heights or more to the side starts a block',
      boxes: [
        [0.1, 0.1, 0.1, 0.05],
        [0.1 + 0.111, 0.16, 0.1, 0.05],
      ],
      blocks: [[0], [1]],
    },
    {
      name: 'a line below without overlap but with a close left edge joins',
      boxes: [
        [0.1, 0.1, 0.01, 0.05],
        [0.1 + 0.1, 0.16, 0.1, 0.05],
      ],
      blocks: [[0, 1]],
    },
    {
      name: 'a line that fits an older block better still joins the newest that passes',
      boxes: [
        [0.1, 0.3, 0.3, 0.05],
        [0.45, 0.3, 0.3, 0.05],
        [0.1, 0.36, 0.6, 0.05],
      ],
      blocks: [[0], [1, 2]],
    },
  ])('$name', ({ boxes, blocks }) => {
    const lines = boxes.map((bbox, i) => ({ text: `line ${i}`, bbox, i }));
    expect(group_lines(lines).map((b) => b.map((l) => l.i))).toEqual(blocks);
  });

  it('leaves blank lines out, and a capture of only blank lines lays out as nothing', () => {
    const empty = { blocks: [], lines: [], words: [] };
    expect(build_lens_layout(null, 'en')).toEqual(empty);
    expect(
      layout_of('en', [
        ['  ', [0.1, 0.1, 0.3, 0.05]],
        ['', [0.1, 0.2, 0.3, 0.05]],
      ]),
    ).toEqual(empty);
    const lines = [
      { text: ' ', bbox: [0.1, 0.1, 0.3, 0.05] as Box },
      { text: 'A', bbox: [0.1, 0.16, 0.3, 0.05] as Box },
    ];
    expect(group_lines(lines)).toEqual([[lines[1]]]);
  });
});

describe('block text and offsets', () => {
  const boxes: Box[] = [
    [0.1, 0.1, 0.3, 0.05],
    [0.1, 0.16, 0.3, 0.05],
  ];

  it('joins lines with one space in spaced languages and directly in spaceless ones', () => {
    const en = layout_of('en', [
      ['Open the', boxes[0]],
      ['door.', boxes[1]],
    ]);
    expect(en.blocks[0].text).toBe('Open the door.');
    expect(en.blocks[0].map.slice(7, 10)).toEqual([[0, 7], null, [1, 0]]);
    expect(en.lines.map((l) => l.offset)).toEqual([0, 9]);
    expect(en.words.map(piece)).toEqual(['Open@0:0-4', 'the@0:5-8', 'door@1:0-4', '.@1:4-5·']);
    expect(en.words.map((w) => [w.bStart, w.bEnd])).toEqual([
      [0, 4],
      [5, 8],
      [9, 13],
      [13, 14],
    ]);
    expect(en.blocks[0].bbox).toEqual(union_box(boxes));

    const ja = layout_of('ja', [
      ['扉を', boxes[0]],
      ['開けた。', boxes[1]],
    ]);
    expect(ja.blocks[0].text).toBe('扉を開けた。');
    expect(ja.blocks[0].map).toEqual([
      [0, 0],
      [0, 1],
      [1, 0],
      [1, 1],
      [1, 2],
      [1, 3],
    ]);
  });

  it('counts code points, not UTF-16 units, outside the Basic Multilingual Plane', () => {
    expect(code_point_map('a😀b')).toEqual([0, 1, 1, 2, 3]);
    const text = '𝒜lpha 😀 beta';
    const layout = layout_of('en', [[text, [0, 0.5, 0.6, 0.05]]]);
    expect(layout.words.map(piece)).toEqual(['𝒜lpha@0:0-5', '😀@0:6-7·', 'beta@0:8-12']);
    // one box per code point, 0.05 wide: "beta" covers boxes 8 to 11
    const beta = layout.words[2].box;
    expect(beta.map((v) => +v.toFixed(4))).toEqual([0.4, 0.5, 0.2, 0.05]);
    expect(range_text(layout.blocks[0], 6, 12)).toBe('😀 beta');
  });

  it('slices the line box when the OCR gave no character boxes', () => {
    const bare = { bbox: [0.2, 0.3, 0.4, 0.1] as Box, chars: [], cps: Array.from('abcd') };
    expect(piece_box(bare, 1, 3)).toEqual([0.2 + 0.1, 0.3, 0.2, 0.1]);
    const zero = {
      ...bare,
      chars: [
        [0, 0, 0, 0],
        [0, 0, 0, 0],
      ] as Box[],
    };
    expect(piece_box(zero, 0, 2)).toEqual([0.2, 0.3, 0.2, 0.1]);
  });
});

describe('words from the AI tokens', () => {
  const one: [string, Box][] = [['ＨＰが１００回復した', [0.1, 0.1, 0.5, 0.05]]];

  it.each<{ name: string; lines: [string, Box][]; tokens: WordToken[]; pieces: string[] }>([
    {
      name: 'tokens in plain forms match text in full-width forms',
      lines: one,
      tokens: t('HP', 'が', '100', '回復', 'した'),
      pieces: ['ＨＰ@0:0-2=HP', 'が@0:2-3=が', '１００@0:3-6=100·', '回復@0:6-8=回復', 'した@0:8-10=した'],
    },
    {
      name: 'a token missing from the text is skipped; text between tokens becomes pieces without one',
      lines: [['今日はいい天気です。', [0.1, 0.1, 0.5, 0.05]]],
      tokens: t('今日', 'は', '明日', '天気', 'です'),
      pieces: ['今日@0:0-2=今日', 'は@0:2-3=は', 'いい@0:3-5', '天気@0:5-7=天気', 'です@0:7-9=です', '。@0:9-10·'],
    },
    {
      name: 'a token across a line break gives one piece on each line',
      lines: [
        ['よろしくお願', [0.1, 0.1, 0.3, 0.05]],
        ['いします', [0.1, 0.16, 0.2, 0.05]],
      ],
      tokens: t('よろしく', 'お願いします'),
      pieces: ['よろしく@0:0-4=よろしく', 'お願@0:4-6=お願いします', 'いします@1:0-4=お願いします'],
    },
  ])('$name', ({ lines, tokens, pieces }) => {
    const layout = layout_of('ja', lines, { 0: tokens });
    expect(layout.words.map(piece)).toEqual(pieces);
  });

  it('attaches tokens to the segmenter words of a spaced language', () => {
    const layout = layout_of('en', [['The cats ran off.', [0.1, 0.1, 0.5, 0.05]]], {
      0: [
        { t: 'cats', l: 'cat' },
        { t: 'ran off', l: 'run off' },
      ],
    });
    expect(layout.words.map(piece)).toEqual([
      'The@0:0-3',
      'cats@0:4-8=cats',
      'ran@0:9-12=ran off',
      'off@0:13-16=ran off',
      '.@0:16-17·',
    ]);
  });

  it('looks no further than 60 code points past the previous match', () => {
    const text = `${'あ'.repeat(61)}猫`;
    expect(align_tokens(text, t('猫'))).toEqual([]);
    expect(align_tokens(text.slice(1), t('猫'))).toEqual([{ token: { t: '猫' }, start: 60, end: 61 }]);
    // combining marks are matched through their composed form
    expect(align_tokens('cafe\u0301 noir', t('café', 'noir')).map((m) => [m.start, m.end])).toEqual([
      [0, 5],
      [6, 10],
    ]);
  });
});

describe('sentences', () => {
  const block: [string, Box][] = [['Hello there how are you', [0.1, 0.1, 0.5, 0.05]]];

  it.each<{ name: string; splits: string[]; sentences: string[] }>([
    {
      name: 'two splits found in order replace the segmenter',
      splits: ['Hello there', ' how are you '],
      sentences: ['Hello there 0-11', 'how are you 12-23'],
    },
    {
      name: 'a single split is refused',
      splits: ['Hello there how are you'],
      sentences: ['Hello there how are you 0-23'],
    },
    {
      name: 'a split not in the text is refused',
      splits: ['Hello there', 'goodbye'],
      sentences: ['Hello there how are you 0-23'],
    },
    {
      name: 'splits out of order are refused',
      splits: ['how are you', 'Hello there'],
      sentences: ['Hello there how are you 0-23'],
    },
  ])('$name', ({ splits, sentences }) => {
    const layout = layout_of('en', block, {}, { 0: splits });
    expect(layout.blocks[0].sentences.map((s) => `${s.text} ${s.start}-${s.end}`)).toEqual(sentences);
  });

  it('gives each word the sentence it starts in', () => {
    const layout = layout_of('en', [['Stop. Who goes there?', [0.1, 0.1, 0.5, 0.05]]]);
    expect(layout.blocks[0].sentences.map((s) => s.text)).toEqual(['Stop.', 'Who goes there?']);
    expect(layout.words.filter((w) => w.isWord).map((w) => `${w.text}${w.sentence}`)).toEqual([
      'Stop0',
      'Who1',
      'goes1',
      'there1',
    ]);
    const sentences = [
      { index: 0, text: 'a', start: 2, end: 4 },
      { index: 1, text: 'b', start: 6, end: 8 },
    ];
    expect([0, 3, 5, 9].map((o) => sentence_at({ sentences }, o))).toEqual([0, 0, 1, 1]);
    expect(sentence_at({ sentences: [] }, 3)).toBe(0);
  });
});

describe('reading the layout', () => {
  const layout = layout_of('en', [
    ['Hi, you!', [0.1, 0.1, 0.3, 0.05]],
    ['Second block', [0.6, 0.5, 0.3, 0.05]],
  ]);

  it.each([
    { index: 0, found: 'Hi' },
    { index: 2, found: ',' },
    { index: 3, found: undefined },
    { index: 7, found: '!' },
  ])('a word selection at $index resolves to $found', ({ index, found }) => {
    expect(word_at_selection(layout, { kind: 'word', line: 0, index })?.text).toBe(found);
  });

  it('orders the words by block and offset and finds their saved items', () => {
    expect(reading_order(layout).map((w) => w.text)).toEqual(['Hi', 'you', 'Second', 'block']);
    expect(word_at_selection(layout, { kind: 'block', block: 0 })).toBeUndefined();
    const entry = (term: string): StatusEntry => ({ id: term, status: 'learning', meaning: '', term });
    const index = new Map([
      ['went', entry('went')],
      ['go', entry('go')],
      ['ran', entry('ran')],
    ]);
    const word = (norm: string, token?: WordToken) => ({ norm, token });
    expect(status_of(word('went', { t: 'x', l: 'go' }), index, 'en')?.id).toBe('went');
    expect(status_of(word('goes', { t: 'goes', l: 'Go' }), index, 'en')?.id).toBe('go');
    expect(status_of(word('runs', { t: 'Ran', l: 'run' }), index, 'en')?.id).toBe('ran');
    expect(status_of(word('walk'), index, 'en')).toBeUndefined();
  });

  it('is rebuilt only when one of its inputs changes', () => {
    const ocr = ocr_of([line('猫が鳴く', [0.1, 0.1, 0.3, 0.05])]);
    const tokens = { 0: t('猫', 'が', '鳴く') };
    const first = build_lens_layout(ocr, 'ja', tokens, {});
    const splits = {};
    expect(build_lens_layout(ocr, 'ja', tokens, splits)).not.toBe(first);
    expect(build_lens_layout(ocr, 'ja', tokens, splits)).toBe(build_lens_layout(ocr, 'ja', tokens, splits));
    expect(build_lens_layout(ocr, 'ja', { 0: t('猫が', '鳴く') }, splits).words.map((w) => w.text)).toEqual([
      '猫が',
      '鳴く',
    ]);
  });
});

describe('laying out again after a streamed gloss', () => {
  const cases = [
    {
      lang: 'ja',
      other: 'en',
      texts: ['猫が鳴く。犬も走る。', '鳥が飛ぶ'],
      first: t('猫', 'が', '鳴く'),
      second: t('鳥', 'が', '飛ぶ'),
      splits: ['猫が鳴く。', '犬も走る。'],
    },
    {
      lang: 'en',
      other: 'ja',
      texts: ['The cat sleeps. A dog runs.', 'Birds fly'],
      first: t('The', 'cat'),
      second: t('Birds', 'fly'),
      splits: ['The cat sleeps.', 'A dog runs.'],
    },
  ];
  const ocr_for = (texts: string[]) =>
    ocr_of([line(texts[0], [0.1, 0.1, 0.4, 0.05]), line(texts[1], [0.1, 0.7, 0.3, 0.05])]);
  /** Every block and word object of `a` that `b` holds too. */
  const shared = (a: LensLayout, b: LensLayout) => [
    ...a.blocks.filter((x) => b.blocks.includes(x)),
    ...a.words.filter((x) => b.words.includes(x)),
  ];

  it.each(cases)(
    'lays out only the block whose tokens or splits changed ($lang)',
    ({ lang, texts, first, second, splits }) => {
      const ocr = ocr_for(texts);
      const before = build_lens_layout(ocr, lang, { 1: second }, {});
      const partial = build_lens_layout(ocr, lang, { 0: first, 1: second }, {});
      const block_1 = (l: LensLayout) => l.words.filter((w) => w.block === 1);
      expect(partial.blocks[1]).toBe(before.blocks[1]);
      expect(partial.lines).toBe(before.lines);
      expect(block_1(partial)).toHaveLength(block_1(before).length);
      block_1(partial).forEach((w, i) => expect(w).toBe(block_1(before)[i]));
      expect(partial.words.filter((w) => w.block === 0 && w.token)).not.toHaveLength(0);

      const split = build_lens_layout(ocr, lang, { 0: first, 1: second }, { 0: splits });
      expect(split.blocks[0]).not.toBe(partial.blocks[0]);
      expect(split.blocks[0].sentences.map((s) => s.text)).toEqual(splits);
      expect(split.blocks[1]).toBe(before.blocks[1]);

      // the same results as laying out the whole screen anew
      expect(partial).toEqual(build_lens_layout(structuredClone(ocr), lang, { 0: first, 1: second }, {}));
      expect(split).toEqual(build_lens_layout(structuredClone(ocr), lang, { 0: first, 1: second }, { 0: splits }));
    },
  );

  it.each(cases)(
    'lays out everything anew for another language or OCR result ($lang)',
    ({ lang, other, texts, second }) => {
      const ocr = ocr_for(texts);
      const tokens = { 1: second };
      const before = build_lens_layout(ocr, lang, tokens, {});
      const relang = build_lens_layout(ocr, other, tokens, {});
      expect(shared(relang, before)).toEqual([]);
      expect(relang).toEqual(build_lens_layout(structuredClone(ocr), other, tokens, {}));
      const again = build_lens_layout(ocr, lang, tokens, {});
      const reocr = build_lens_layout(structuredClone(ocr), lang, tokens, {});
      expect(shared(reocr, again)).toEqual([]);
      expect(reocr.lines).not.toBe(again.lines);
      expect(reocr).toEqual(again);
    },
  );
});
