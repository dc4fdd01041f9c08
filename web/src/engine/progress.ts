// XP, levels, titles and streaks, counted per local day in `activity`.
import { add_days, day_key, db_execute, db_select, db_select_one, notify_db_changed } from '../db';

/** XP per event; callers add these amounts with their counters. */
export const XP = {
  review: 2,
  reviewNew: 3,
  save: 5,
  lookup: 1,
  capture: 2,
  encounterMc: 4,
  encounterTyped: 6,
  graduate: 10,
  encounterWrong: 1,
  lessonExercise: 2,
  lessonComplete: 25,
  speaking: 5,
  chat: 2,
} as const;

export interface ActivityDay {
  day: string;
  xp: number;
  reviews: number;
  new_items: number;
  lookups: number;
  captures: number;
  encounters: number;
  lessons: number;
  seconds: number;
}

export type ActivityCounter = Exclude<keyof ActivityDay, 'day'>;

// Counter names are written into the statement, so only these may pass.
const COUNTERS: readonly ActivityCounter[] = [
  'xp',
  'reviews',
  'new_items',
  'lookups',
  'captures',
  'encounters',
  'lessons',
  'seconds',
];

export interface Level {
  level: number;
  into: number;
  need: number;
  progress: number;
}

export interface Streak {
  current: number;
  best: number;
  today: boolean;
}

const TITLES = [
  'Wanderer',
  'Apprentice',
  'Scribe',
  'Adventurer',
  'Linguist',
  'Loremaster',
  'Polyglot',
  'Sage',
  'Archmage of Words',
  'Legend',
];

export function level_for_xp(xp: number): Level {
  let level = 1;
  let need = 100;
  let rest = Math.max(0, xp);
  while (rest >= need) {
    rest -= need;
    level += 1;
    need = Math.round(need * 1.18 + 20);
  }
  return { level, into: rest, need, progress: rest / need };
}

export function level_title(level: number): string {
  return TITLES[Math.min(9, Math.max(0, Math.floor((level - 1) / 3)))];
}

export function daily_goal_progress(today_xp: number, goal: number): number {
  return Math.min(1, today_xp / Math.max(1, goal));
}

function zero_day(day: string): ActivityDay {
  return { day, xp: 0, reviews: 0, new_items: 0, lookups: 0, captures: 0, encounters: 0, lessons: 0, seconds: 0 };
}

/** One statement and its values, ready for `db_execute` or to join others in one request. */
export interface SqlStatement {
  sql: string;
  params: (string | number)[];
}

/**
 * The upsert that adds `counters` to a day's row (nothing for no counters). Its values are numbered
 * from `$first`, so it can follow other statements of one request; with `when`, an SQL condition, it
 * adds only when that holds.
 */
export function activity_statement(
  counters: Partial<Record<ActivityCounter, number>>,
  day: string = day_key(),
  { first = 1, when }: { first?: number; when?: string } = {},
): SqlStatement | undefined {
  const names = COUNTERS.filter((name) => counters[name] !== undefined);
  if (names.length === 0) return undefined;
  for (const name of Object.keys(counters)) {
    if (!COUNTERS.includes(name as ActivityCounter)) throw new Error(`unknown activity counter ${name}`);
  }
  const params: (string | number)[] = [day, ...names.map((name) => counters[name] ?? 0)];
  const columns = names.join(', ');
  const values = params.map((_, i) => `$${first + i}`).join(', ');
  const updates = names.map((name) => `${name} = ${name} + excluded.${name}`).join(', ');
  // The WHERE of the SELECT form also keeps SQLite from reading ON CONFLICT as a join.
  const source = when === undefined ? `VALUES (${values})` : `SELECT ${values} WHERE ${when}`;
  return {
    sql: `INSERT INTO activity (day, ${columns}) ${source} ON CONFLICT(day) DO UPDATE SET ${updates}`,
    params,
  };
}

export async function add_activity(
  counters: Partial<Record<ActivityCounter, number>>,
  day: string = day_key(),
): Promise<void> {
  const statement = activity_statement(counters, day);
  if (!statement) return;
  await db_execute(statement.sql, statement.params);
  notify_db_changed('activity');
}

export async function today_activity(): Promise<ActivityDay> {
  const today = day_key();
  const row = await db_select_one<ActivityDay>('SELECT * FROM activity WHERE day = $1', [today]);
  return row ?? zero_day(today);
}

export async function activity_since(days: number): Promise<ActivityDay[]> {
  const first = day_key(add_days(new Date(), -(days - 1)));
  return db_select<ActivityDay>('SELECT * FROM activity WHERE day >= $1 ORDER BY day ASC', [first]);
}

export async function total_xp(): Promise<number> {
  const row = await db_select_one<{ n: number | null }>('SELECT SUM(xp) AS n FROM activity');
  return row?.n ?? 0;
}

function day_from_key(key: string): Date {
  const [y, m, d] = key.split('-').map(Number);
  return new Date(y, m - 1, d, 12);
}

/** Streak from the active days (day keys with XP), as of `now`. */
export function streak_of(active_days: readonly string[], now: Date = new Date()): Streak {
  const days = new Set(active_days);
  const today = days.has(day_key(now));
  let current = 0;
  let cursor = today ? now : add_days(now, -1);
  while (days.has(day_key(cursor))) {
    current += 1;
    cursor = add_days(cursor, -1);
  }
  let best = 0;
  let run = 0;
  let previous: string | undefined;
  for (const day of [...days].sort()) {
    // noon of the previous day plus one day: daylight-saving changes cannot skip or repeat a date
    const follows = previous !== undefined && day_key(add_days(day_from_key(previous), 1)) === day;
    run = follows ? run + 1 : 1;
    best = Math.max(best, run);
    previous = day;
  }
  return { current, best: Math.max(best, current), today };
}

export async function streaks(): Promise<Streak> {
  const rows = await db_select<{ day: string }>('SELECT day FROM activity WHERE xp > 0 ORDER BY day DESC LIMIT 400');
  return streak_of(rows.map((r) => r.day));
}
