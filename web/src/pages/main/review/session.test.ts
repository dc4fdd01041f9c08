import { describe, expect, it } from 'vitest';
import type { CardRow, QueueEntry } from '../../../engine/srs';
import { after_grade, split_context, summarize } from './session';

const NOW = 1_000_000;
const entry = (id: string) => ({ card: { id, due: NOW } as CardRow, item: { term: id } }) as unknown as QueueEntry;
const queue = ['a', 'b', 'c', 'd', 'e', 'f'].map(entry);

describe('re-insertion after Again', () => {
  it('brings a card due within 20 minutes back after three other cards', () => {
    const next = { id: 'a', due: NOW + 60_000 } as CardRow;
    const out = after_grade(queue, 0, 1, next, NOW);
    expect(out.map((e) => e.card.id)).toEqual(['a', 'b', 'c', 'd', 'a', 'e', 'f']);
    expect(out[4].card).toBe(next);
  });

  it('puts it at the end near the end of the queue', () => {
    const out = after_grade(queue, 4, 1, { id: 'e', due: NOW + 60_000 } as CardRow, NOW);
    expect(out.map((e) => e.card.id)).toEqual(['a', 'b', 'c', 'd', 'e', 'f', 'e']);
  });

  it.each([
    ['Again sent 20 minutes away', 1, 20 * 60_000],
    ['Hard due in a minute', 2, 60_000],
    ['Good', 3, 10 * 60_000],
  ] as const)('%s does not come back', (_, grade, ahead) => {
    expect(after_grade(queue, 0, grade, { id: 'a', due: NOW + ahead } as CardRow, NOW)).toHaveLength(6);
  });
});

describe('context around the word', () => {
  it('marks the first form that occurs, else the term', () => {
    expect(split_context('Ich sah Hunde und Hunde.', { term: 'Hund', forms: ['Hunde'] })).toEqual({
      before: 'Ich sah ',
      word: 'Hunde',
      after: ' und Hunde.',
    });
    expect(split_context('猫が好き', { term: '猫', forms: [] })).toEqual({ before: '', word: '猫', after: 'が好き' });
    expect(split_context('nothing here', { term: 'cat', forms: [] })).toBeNull();
  });
});

describe('session summary', () => {
  it('counts recalled cards, tricky terms once, and celebrates 5+ cards at 80 %', () => {
    const results = [1, 3, 4, 3, 3, 1].map((grade, i) => ({
      cardId: `c${i}`,
      term: i === 5 ? 't0' : `t${i}`,
      grade: grade as 1 | 3 | 4,
    }));
    expect(summarize(results, 95_000)).toEqual({
      count: 6,
      share: 4 / 6,
      minutes: 2,
      tricky: ['t0'],
      celebrate: false,
    });
    expect(
      summarize(
        results.slice(1, 6).map((r) => ({ ...r, grade: 3 as const })),
        1_000,
      ).celebrate,
    ).toBe(true);
    expect(summarize([], 10)).toMatchObject({ count: 0, share: 0, minutes: 1 });
  });
});
