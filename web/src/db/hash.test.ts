import { describe, expect, it } from 'vitest';
import { text_hash } from './hash';

describe('text_hash', () => {
  it.each([
    ['abc', 0, '1dtlchkfkb1'],
    ['', 0, 'wvjl67o803'],
    ['a', 0, '262p94epp1d'],
    ['abc', 1, '186f8ts8naa'],
    // Seeds are 32-bit: the top value must not turn into a negative or a float on the way.
    ['abc', 0xffffffff, '2bhcbael665'],
    // UTF-16 code units, not bytes or code points: an emoji is two units.
    ['日本語', 0, '1ropxw1fld'],
    ['😀', 0, '1aj4jtz2pim'],
    ['["ja","en","A2","食べる",""]', 0, '21i4zp2n5xt'],
    ['x'.repeat(1000), 0, '21ded0ooxff'],
  ])('text_hash(%j, %d) is %s', (text, seed, expected) => {
    expect(text_hash(text, seed)).toBe(expected);
  });

  it('stays below 2^53 and in lower-case base 36', () => {
    for (const text of ['', 'abc', '😀'.repeat(50), 'The quick brown fox']) {
      const hash = text_hash(text);
      expect(hash).toMatch(/^[0-9a-z]+$/);
      expect(parseInt(hash, 36)).toBeLessThan(2 ** 53);
    }
  });
});
