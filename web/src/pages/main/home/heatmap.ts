// The activity grid of Home: 21 weeks of 7 days, Monday on top, ending with the current week.
import { add_days, day_key } from '../../../db';

export const HEATMAP_WEEKS = 21;

export interface HeatCell {
  day: string;
  xp: number;
  /** Shade 0 to 4. */
  level: number;
  /** Lies after today: drawn invisible. */
  future: boolean;
}

export function heat_level(xp: number): number {
  if (xp <= 0) return 0;
  if (xp < 20) return 1;
  if (xp < 50) return 2;
  if (xp < 100) return 3;
  return 4;
}

/**
 * Columns of the grid. The last column is the current week, so today is always shown and its later
 * days are marked future; the first column starts 20 weeks before, at most 146 days back, so every cell
 * lies inside the 150 days Home reads and none shows a zero that was really activity.
 */
export function heatmap_columns(xp_by_day: ReadonlyMap<string, number>, now: Date = new Date()): HeatCell[][] {
  // Local noon keeps calendar arithmetic clear of clock changes.
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 12);
  const today_key = day_key(today);
  const this_monday = add_days(today, -((today.getDay() + 6) % 7));
  const monday = add_days(this_monday, -7 * (HEATMAP_WEEKS - 1));
  const columns: HeatCell[][] = [];
  for (let w = 0; w < HEATMAP_WEEKS; w++) {
    const column: HeatCell[] = [];
    for (let d = 0; d < 7; d++) {
      const day = day_key(add_days(monday, w * 7 + d));
      const xp = xp_by_day.get(day) ?? 0;
      column.push({ day, xp, level: heat_level(xp), future: day > today_key });
    }
    columns.push(column);
  }
  return columns;
}
