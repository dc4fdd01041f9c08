// How the journal names a day: Today, Yesterday, a weekday this week, else the date.
import { add_days, day_key } from '../../../db';

export interface DayLabel {
  label: string;
  sub?: string;
}

const fmt = (options: Intl.DateTimeFormatOptions) => new Intl.DateTimeFormat('en-US', options);
const WEEKDAY = fmt({ weekday: 'long' });
const MONTH_DAY = fmt({ month: 'long', day: 'numeric' });
const MONTH_DAY_YEAR = fmt({ month: 'long', day: 'numeric', year: 'numeric' });
const LONG = fmt({ weekday: 'long', month: 'long', day: 'numeric' });
const LONG_YEAR = fmt({ weekday: 'long', month: 'long', day: 'numeric', year: 'numeric' });

/** A day key ("2026-12-14") as the timeline labels it; a key that is no date is shown as it is. */
export function day_label(key: string, now: Date = new Date()): DayLabel {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  if (!match) return { label: key };
  // Noon keeps the date the same whatever the hour of a time-zone change.
  const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]), 12);
  if (Number.isNaN(date.getTime())) return { label: key };
  const this_year = date.getFullYear() === now.getFullYear();
  const long = (this_year ? LONG : LONG_YEAR).format(date);
  if (key === day_key(now)) return { label: 'Today', sub: long };
  if (key === day_key(add_days(now, -1))) return { label: 'Yesterday', sub: long };
  for (let back = 2; back <= 6; back++) {
    if (key === day_key(add_days(now, -back))) return { label: WEEKDAY.format(date), sub: MONTH_DAY.format(date) };
  }
  return { label: (this_year ? MONTH_DAY : MONTH_DAY_YEAR).format(date), sub: WEEKDAY.format(date) };
}

/** "Saturday, December 12" for the card of today. */
export function long_date(when: Date = new Date()): string {
  return LONG.format(when);
}
