import { describe, expect, it } from 'vitest';
import { day_key } from '../../../db';
import { heat_level, heatmap_columns } from './heatmap';

describe('activity heatmap', () => {
  // Every weekday, and a week with the Berlin clock change (29 March 2026, a Sunday).
  const days = [
    new Date(2026, 2, 23, 0, 5), // Monday just after midnight
    new Date(2026, 2, 25, 12),
    new Date(2026, 2, 28, 23, 55),
    new Date(2026, 2, 29, 12), // Sunday, 23 hours long
    new Date(2026, 2, 30, 12),
    new Date(2026, 9, 25, 12), // the autumn change
  ];

  it.each(days.map((d) => [d.toString(), d] as const))(
    'on %s shows today, no future cell before it and Monday on top',
    (_, now) => {
      const columns = heatmap_columns(new Map(), now);
      expect(columns).toHaveLength(21);
      expect(columns.every((c) => c.length === 7)).toBe(true);
      const cells = columns.flat();
      const today = day_key(now);
      const at = cells.findIndex((c) => c.day === today);
      expect(at).toBeGreaterThanOrEqual(140);
      // consecutive calendar days, no repeats or gaps across clock changes
      for (let i = 1; i < cells.length; i++) {
        const [a, b] = [cells[i - 1].day, cells[i].day].map((k) => new Date(`${k}T12:00:00`));
        expect(Math.round((b.getTime() - a.getTime()) / 86_400_000)).toBe(1);
      }
      expect(new Date(`${cells[0].day}T12:00:00`).getDay()).toBe(1);
      expect(cells.filter((c) => c.future).map((c) => c.day)).toEqual(cells.slice(at + 1).map((c) => c.day));
      // the first cell lies within the 150 days Home reads
      const first = new Date(`${cells[0].day}T12:00:00`);
      expect(
        (new Date(now.getFullYear(), now.getMonth(), now.getDate(), 12).getTime() - first.getTime()) / 86_400_000,
      ).toBeLessThanOrEqual(149);
    },
  );

  it('puts XP on its day and shades it in five steps', () => {
    const now = new Date(2026, 4, 13, 12);
    const cells = heatmap_columns(
      new Map([
        ['2026-05-13', 120],
        ['2026-05-11', 19],
      ]),
      now,
    ).flat();
    expect(cells.find((c) => c.day === '2026-05-13')).toMatchObject({ xp: 120, level: 4, future: false });
    expect(cells.find((c) => c.day === '2026-05-11')).toMatchObject({ xp: 19, level: 1 });
    expect([0, -1, 1, 19, 20, 49, 50, 99, 100].map(heat_level)).toEqual([0, 0, 1, 1, 2, 2, 3, 3, 4]);
  });
});
