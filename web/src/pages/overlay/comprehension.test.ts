import { describe, expect, it } from 'vitest';
import type { WordToken } from '../../ai/client';
import type { ItemStatus, StatusEntry } from '../../engine/items';
import { screen_comprehension } from './comprehension';
import { build_lens_layout } from './layout';
import { line, ocr_of } from './testing';

function index(entries: Record<string, ItemStatus>): Map<string, StatusEntry> {
  return new Map(Object.entries(entries).map(([term, status]) => [term, { id: term, status, term, meaning: '' }]));
}

function layout(text: string, tokens: WordToken[] = []) {
  return build_lens_layout(ocr_of([line(text, [0.1, 0.1, 0.8, 0.05])]), 'en', tokens.length ? { 0: tokens } : {}, {});
}

describe('how much of the screen is known', () => {
  it.each([
    ['an empty screen', '', {}, { known: 0, learning: 0, unknown: 0, total: 0, pct: 0 }],
    ['numbers and punctuation only', '120 / 120 !', {}, { known: 0, learning: 0, unknown: 0, total: 0, pct: 0 }],
    [
      'ignored words count nowhere',
      'the cat sleeps',
      { the: 'ignored', cat: 'known' },
      { known: 1, learning: 0, unknown: 1, total: 2, pct: 0.5 },
    ],
    [
      'a repeated word counts once',
      'cat cat dog',
      { cat: 'learning' },
      { known: 0, learning: 1, unknown: 1, total: 2, pct: 0 },
    ],
    ['a saved new word is unknown', 'cat', { cat: 'new' }, { known: 0, learning: 0, unknown: 1, total: 1, pct: 0 }],
  ] as const)('%s', (_case, text, saved, expected) => {
    expect(screen_comprehension(layout(text), index(saved), 'en')).toEqual(expected);
  });

  it('counts two forms of one dictionary word once', () => {
    const words = layout('runs ran', [
      { t: 'runs', l: 'run' },
      { t: 'ran', l: 'run' },
    ]);
    expect(screen_comprehension(words, index({ run: 'known' }), 'en')).toMatchObject({ known: 1, total: 1, pct: 1 });
  });
});
