import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  activity_since,
  add_activity,
  daily_goal_progress,
  level_for_xp,
  level_title,
  streak_of,
  streaks,
  today_activity,
  total_xp,
} from './progress';
import { use_test_library } from './testing';

const lib = use_test_library();

beforeEach(() => vi.useFakeTimers({ toFake: ['Date'] }));
afterEach(() => vi.useRealTimers());

describe('levels', () => {
  it.each([
    [0, 1, 0, 100],
    [99, 1, 99, 100],
    [100, 2, 0, 138],
    [237, 2, 137, 138],
    [238, 3, 0, 183],
    [421, 4, 0, 236],
    [657, 5, 0, 298],
    [3031, 10, 0, 826],
  ])('%i XP is level %i with %i / %i', (xp, level, into, need) => {
    expect(level_for_xp(xp)).toEqual({ level, into, need, progress: into / need });
  });

  it.each([
    [1, 'Wanderer'],
    [3, 'Wanderer'],
    [4, 'Apprentice'],
    [12, 'Adventurer'],
    [27, 'Archmage of Words'],
    [28, 'Legend'],
    [90, 'Legend'],
  ])('level %i is titled %s', (level, title) => {
    expect(level_title(level)).toBe(title);
  });

  it('the daily goal fills up and stops at full', () => {
    expect(daily_goal_progress(90, 60)).toBe(1);
    expect(daily_goal_progress(30, 60)).toBe(0.5);
    expect(daily_goal_progress(5, 0)).toBe(1);
  });
});

describe('activity', () => {
  it('adds counters of one day into one row', async () => {
    vi.setSystemTime(new Date(2026, 2, 7, 15));
    await add_activity({ reviews: 1, xp: 2 });
    await add_activity({ encounters: 1, xp: 4 });
    await add_activity({});
    expect(await today_activity()).toMatchObject({ day: '2026-03-07', reviews: 1, encounters: 1, xp: 6 });
    expect(await total_xp()).toBe(6);
  });

  it('refuses counter names that are not columns', async () => {
    const hostile = { xp: 1, 'xp = 0; --': 1 } as Parameters<typeof add_activity>[0];
    await expect(add_activity(hostile)).rejects.toThrow(/unknown activity counter/);
    expect(lib.rows('SELECT * FROM activity')).toEqual([]);
  });

  it('counts an XP earned at 00:30 local time for the new day, although UTC is still on the old one', async () => {
    // Berlin in March is UTC+1: 00:30 local is 23:30 UTC of the day before.
    vi.setSystemTime(new Date(2026, 2, 8, 0, 30));
    await add_activity({ xp: 3 });
    expect(lib.rows('SELECT day FROM activity')).toEqual([{ day: '2026-03-08' }]);
  });

  it('reads an empty day as zeros and the last n days oldest first', async () => {
    vi.setSystemTime(new Date(2026, 2, 10, 12));
    expect(await today_activity()).toMatchObject({ day: '2026-03-10', xp: 0, reviews: 0 });
    await add_activity({ xp: 1 }, '2026-03-01');
    await add_activity({ xp: 2 }, '2026-03-08');
    await add_activity({ xp: 3 }, '2026-03-10');
    expect((await activity_since(3)).map((d) => d.day)).toEqual(['2026-03-08', '2026-03-10']);
  });
});

describe('streaks', () => {
  const at = (d: number, h = 12) => new Date(2026, 2, d, h);

  it.each([
    [
      'yesterday only: counts from yesterday, today not yet',
      ['2026-03-09'],
      at(10),
      { current: 1, best: 1, today: false },
    ],
    ['yesterday and today', ['2026-03-09', '2026-03-10'], at(10), { current: 2, best: 2, today: true }],
    ['a whole day missed', ['2026-03-08'], at(10), { current: 0, best: 1, today: false }],
    [
      '1st-3rd, then 5th-6th with the 6th today',
      ['2026-03-01', '2026-03-02', '2026-03-03', '2026-03-05', '2026-03-06'],
      at(6),
      { current: 2, best: 3, today: true },
    ],
    // Europe/Berlin moves its clocks on 29 March 2026: a day of 23 hours must not break the run.
    [
      'across the clock change',
      ['2026-03-28', '2026-03-29', '2026-03-30'],
      at(30, 0),
      { current: 3, best: 3, today: true },
    ],
    ['across a month end', ['2026-02-27', '2026-02-28', '2026-03-01'], at(1), { current: 3, best: 3, today: true }],
  ])('%s', (_, days, now, expected) => {
    expect(streak_of(days, now)).toEqual(expected);
  });

  it('reads the days with XP from the table and turns at local midnight', async () => {
    await add_activity({ xp: 5 }, '2026-03-09');
    await add_activity({ reviews: 1 }, '2026-03-10');
    vi.setSystemTime(new Date(2026, 2, 10, 23, 59));
    expect(await streaks()).toEqual({ current: 1, best: 1, today: false });
    vi.setSystemTime(new Date(2026, 2, 11, 0, 1));
    expect(await streaks()).toEqual({ current: 0, best: 1, today: false });
    await add_activity({ xp: 2 });
    expect(await streaks()).toEqual({ current: 1, best: 1, today: true });
  });
});
