import { expect, it } from 'vitest';
import { edit_distance } from './edit_distance';

it.each([
  ['kitten', 'sitting', 3],
  ['', 'abc', 3],
  ['abc', '', 3],
  ['same', 'same', 0],
  ['flaw', 'lawn', 2],
])('edit_distance(%s, %s) = %i', (a, b, d) => {
  expect(edit_distance(a, b)).toBe(d);
});
