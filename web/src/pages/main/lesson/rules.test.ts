import { afterEach, describe, expect, it } from 'vitest';
import { seeded_source, set_random_source } from '../../../lib/random';
import { built_matches, display_size, match_keys, minutes_seconds, next_speed_card, two_columns } from './rules';
import { test_item } from '../../../engine/test_items';

afterEach(() => set_random_source(Math.random));

describe('matching keys', () => {
  it.each([
    [3, ['1', '2', '3'], ['4', '5', '6']],
    [4, ['1', '2', '3', '4'], ['5', '6', '7', '8']],
    [5, ['1', '2', '3', '4', '5'], ['6', '7', '8', '9', '0']],
  ])('%i pairs', (k, left, right) => {
    expect(match_keys(k)).toEqual({ left, right });
  });
});

describe('speed cards', () => {
  const items = ['perro', 'gato', 'pez'].map((t) => test_item(t, { meaning: `the ${t}` }));

  it('never shows the same word twice in a row and shows truths and decoys', () => {
    set_random_source(seeded_source(11));
    const decoys = items.map((i) => i.meaning);
    let card = next_speed_card(items, decoys);
    const seen = { truth: 0, decoy: 0 };
    for (let n = 0; n < 300; n++) {
      const next = next_speed_card(items, decoys, card.item);
      expect(next.item.id).not.toBe(card.item.id);
      if (next.truth) expect(next.meaning).toBe(next.item.meaning);
      else expect(next.meaning).not.toBe(next.item.meaning);
      seen[next.truth ? 'truth' : 'decoy'] += 1;
      card = next;
    }
    expect(seen.truth).toBeGreaterThan(100);
    expect(seen.decoy).toBeGreaterThan(100);
  });

  it('shows the truth when no decoy differs from it after folding', () => {
    set_random_source(seeded_source(5));
    const one = [items[0]];
    for (let n = 0; n < 40; n++) {
      const card = next_speed_card(one, ['The Perro!', 'the perro'], one[0]);
      expect(card).toMatchObject({ truth: true, meaning: 'the perro' });
    }
  });
});

describe('screen measures', () => {
  it.each([
    ['猫', true, 68],
    ['abcdef', true, 56],
    ['abcdefghij', true, 44],
    ['a'.repeat(26), true, 34],
    ['a'.repeat(27), true, 26],
    ['abcdef', false, 46],
    ['abcdefg', false, 38],
    ['a'.repeat(22), false, 30],
    ['a'.repeat(23), false, 23],
    // code points, not UTF-16 units
    ['𠮷'.repeat(6), false, 46],
  ])('%s on the intro card %s: %i px', (term, intro, px) => {
    expect(display_size(term, intro)).toBe(px);
  });

  it('puts choices in two columns only when all are short', () => {
    expect(two_columns(['a'.repeat(14), 'b'], true)).toBe(true);
    expect(two_columns(['a'.repeat(15), 'b'], true)).toBe(false);
    expect(two_columns(['a'.repeat(22), 'b'], false)).toBe(true);
    expect(two_columns(['a'.repeat(23), 'b'], false)).toBe(false);
  });

  it.each([
    [0, '0:00'],
    [59_400, '0:59'],
    [61_000, '1:01'],
    [754_000, '12:34'],
  ])('%i ms reads %s', (ms, text) => {
    expect(minutes_seconds(ms)).toBe(text);
  });

  it('compares a built sentence with its joiner and even white space', () => {
    expect(built_matches(['Le', 'chat', 'dort.'], ['Le', 'chat', 'dort.'], ' ')).toBe(true);
    expect(built_matches(['Le ', ' chat', 'dort.'], ['Le', 'chat', 'dort.'], ' ')).toBe(true);
    expect(built_matches(['chat', 'Le', 'dort.'], ['Le', 'chat', 'dort.'], ' ')).toBe(false);
    expect(built_matches(['猫が', '寝て', 'いる。'], ['猫が寝', 'ている。'], '')).toBe(true);
  });
});
