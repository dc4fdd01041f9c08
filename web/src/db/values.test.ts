import { describe, expect, it } from 'vitest';
import { add_days, day_key, json_parse, json_str, new_id, start_of_day } from './values';

describe('JSON columns', () => {
  it.each([
    [null, 'fb'],
    [undefined, 'fb'],
    ['', 'fb'],
    ['{"a":1', 'fb'],
    ['[1,2', 'fb'],
    ['not json', 'fb'],
    ['null', null],
    ['0', 0],
    ['false', false],
    ['"text"', 'text'],
    ['[1,"a"]', [1, 'a']],
    ['{"blocks":{"0":"x"}}', { blocks: { 0: 'x' } }],
  ])('json_parse(%j) gives %j', (text, expected) => {
    expect(json_parse(text as string | null | undefined, 'fb')).toEqual(expected);
  });

  it.each([
    [undefined, null],
    [null, null],
    [[], '[]'],
    [{ a: [1, 2] }, '{"a":[1,2]}'],
    ['x', '"x"'],
    [0, '0'],
    [false, 'false'],
  ])('json_str(%j) gives %j', (value, expected) => {
    expect(json_str(value)).toBe(expected);
  });
});

describe('ids', () => {
  it('are distinct UUID v4 texts', () => {
    const ids = new Set(Array.from({ length: 50 }, new_id));
    expect(ids.size).toBe(50);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});

// The tests run in Europe/Berlin (see the Vitest settings): one or two hours ahead of UTC, with a
// clock change on 2026-03-29 and 2026-10-25.
describe('local days', () => {
  it('run away from UTC, or these tests prove nothing', () => {
    expect(new Date(2026, 0, 15).getTimezoneOffset()).toBe(-60);
  });

  it.each([
    ['just after local midnight, UTC still the day before', new Date(2026, 2, 7, 0, 30), '2026-03-07'],
    ['just before local midnight', new Date(2026, 2, 6, 23, 59, 59, 999), '2026-03-06'],
    ['from epoch ms', Date.UTC(2026, 2, 6, 23, 30), '2026-03-07'],
    ['new year in local time only', Date.UTC(2025, 11, 31, 23, 15), '2026-01-01'],
    ['a four-digit year with zero padding', new Date(2026, 0, 5, 12), '2026-01-05'],
  ])('day_key %s', (_, when, expected) => {
    expect(day_key(when)).toBe(expected);
  });

  it('day_key without an argument is today', () => {
    expect(day_key()).toBe(day_key(new Date()));
  });

  it('add_days moves by calendar days, not by 24 hours', () => {
    const before_change = new Date(2026, 2, 28, 12, 0);
    const after = add_days(before_change, 1);
    expect(day_key(after)).toBe('2026-03-29');
    expect(after.getHours()).toBe(12);
    expect(after.getTime() - before_change.getTime()).toBe(23 * 3600_000);

    expect(day_key(add_days(new Date(2026, 2, 1, 0, 30), -1))).toBe('2026-02-28');
    expect(day_key(add_days(Date.UTC(2026, 9, 24, 22, 30), 1))).toBe('2026-10-26');
    // The argument is not changed.
    expect(day_key(before_change)).toBe('2026-03-28');
  });

  it('start_of_day is local midnight, also on a day of 23 hours', () => {
    const start = start_of_day(new Date(2026, 2, 29, 18, 45));
    expect([start.getDate(), start.getHours(), start.getMinutes()]).toEqual([29, 0, 0]);
    expect(start.toISOString()).toBe('2026-03-28T23:00:00.000Z');
    expect(add_days(start, 1).getTime() - start.getTime()).toBe(23 * 3600_000);
    expect(start_of_day().getTime()).toBe(start_of_day(Date.now()).getTime());
  });
});
