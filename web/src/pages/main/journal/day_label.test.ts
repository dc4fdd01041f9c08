import { describe, expect, it } from 'vitest';
import { day_label } from './day_label';

describe('day labels (Berlin time)', () => {
  // Monday 14 December 2026, five minutes after local midnight
  const just_after_midnight = new Date(2026, 11, 14, 0, 5);
  // and five minutes before the next one
  const just_before_midnight = new Date(2026, 11, 14, 23, 55);

  it.each([
    ['2026-12-14', just_after_midnight, { label: 'Today', sub: 'Monday, December 14' }],
    ['2026-12-14', just_before_midnight, { label: 'Today', sub: 'Monday, December 14' }],
    ['2026-12-13', just_after_midnight, { label: 'Yesterday', sub: 'Sunday, December 13' }],
    ['2026-12-12', just_before_midnight, { label: 'Saturday', sub: 'December 12' }],
    ['2026-12-08', just_after_midnight, { label: 'Tuesday', sub: 'December 8' }],
    ['2026-12-07', just_after_midnight, { label: 'December 7', sub: 'Monday' }],
    ['2025-12-31', just_after_midnight, { label: 'December 31, 2025', sub: 'Wednesday' }],
    ['someday', just_after_midnight, { label: 'someday' }],
  ])('%s seen at %s', (key, now, expected) => {
    expect(day_label(key, now)).toEqual(expected);
  });

  it('adds the year to the long date of a day in another year', () => {
    expect(day_label('2026-12-31', new Date(2027, 0, 1, 0, 1))).toEqual({
      label: 'Yesterday',
      sub: 'Thursday, December 31, 2026',
    });
  });
});
