import { describe, expect, it } from 'vitest';
import { chunk, pick_random, shuffle, unique_by } from './lists';
import { set_random_source } from './random';

describe('list helpers', () => {
  it('shuffle returns a permutation of a copy', () => {
    const list = [1, 2, 3, 4, 5, 6];
    const out = shuffle(list);
    expect(out).not.toBe(list);
    expect([...out].sort()).toEqual(list);
    expect(list).toEqual([1, 2, 3, 4, 5, 6]);
  });

  it('shuffle is Fisher–Yates from the last element down', () => {
    // random() = 0 always swaps with index 0: [a,b,c] -> swap(2,0) -> [c,b,a] -> swap(1,0) -> [b,c,a]
    const previous = set_random_source(() => 0);
    expect(shuffle(['a', 'b', 'c'])).toEqual(['b', 'c', 'a']);
    set_random_source(previous);
  });

  it('pick_random, chunk and unique_by', () => {
    expect(pick_random([1, 2, 3], 2)).toHaveLength(2);
    expect(pick_random([1, 2], 5)).toHaveLength(2);
    expect(chunk([1, 2, 3, 4, 5], 2)).toEqual([[1, 2], [3, 4], [5]]);
    expect(chunk([], 400)).toEqual([]);
    expect(
      unique_by(
        [
          { k: 1, v: 'a' },
          { k: 2, v: 'b' },
          { k: 1, v: 'c' },
        ],
        (x) => x.k,
      ).map((x) => x.v),
    ).toEqual(['a', 'b']);
  });
});
