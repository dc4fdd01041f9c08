// Spaced repetition on FSRS-6: grading cards, logging reviews, building review queues and the numbers
// of the review start screen. Every window schedules with the same settings.
import { FSRS, Rating, State, createEmptyCard, generatorParameters, type Card, type Grade } from 'ts-fsrs';
import { day_key, db_execute, db_select, db_select_one, new_id, notify_db_changed, start_of_day } from '../db';
import { engine_settings } from './settings';
import { edit_distance } from '../lib/edit_distance';
import { type Item, type ItemRow, to_item } from './items';
import { XP, activity_statement } from './progress';
import { fold_text } from '../lib/text';

export { Rating, State };
export type ReviewMode = 'srs' | 'encounter' | 'lesson';
export type Grade1to4 = 1 | 2 | 3 | 4;

const DAY_MS = 86_400_000;

export interface CardRow {
  id: string;
  item_id: string;
  template: string;
  due: number;
  stability: number;
  difficulty: number;
  elapsed_days: number;
  scheduled_days: number;
  learning_steps: number;
  reps: number;
  lapses: number;
  state: number;
  last_review: number | null;
  suspended: number;
}

export interface QueueEntry {
  card: CardRow;
  item: Item;
}

let scheduler: { retention: number; fsrs: FSRS } | undefined;

function retention_setting(): number {
  const value = Number(engine_settings().srs?.retention);
  return value > 0 && value < 1 ? value : 0.9;
}

/** The shared scheduler, rebuilt only when the retention setting moved. */
export function get_scheduler(): FSRS {
  const retention = retention_setting();
  if (scheduler?.retention !== retention) {
    const params = generatorParameters({
      request_retention: retention,
      maximum_interval: 36_500,
      enable_fuzz: true,
      enable_short_term: true,
      learning_steps: ['1m', '10m'],
      relearning_steps: ['10m'],
    });
    scheduler = { retention, fsrs: new FSRS(params) };
  }
  return scheduler.fsrs;
}

export function to_fsrs_card(row: CardRow): Card {
  return {
    ...createEmptyCard(new Date(row.due)),
    due: new Date(row.due),
    stability: row.stability,
    difficulty: row.difficulty,
    elapsed_days: row.elapsed_days,
    scheduled_days: row.scheduled_days,
    learning_steps: row.learning_steps,
    reps: row.reps,
    lapses: row.lapses,
    state: row.state as State,
    last_review: row.last_review === null ? undefined : new Date(row.last_review),
  };
}

function from_fsrs_card(row: CardRow, card: Card, now: number): CardRow {
  return {
    ...row,
    due: card.due.getTime(),
    stability: card.stability,
    difficulty: card.difficulty,
    elapsed_days: card.elapsed_days,
    scheduled_days: card.scheduled_days,
    learning_steps: card.learning_steps,
    reps: card.reps,
    lapses: card.lapses,
    state: card.state,
    last_review: now,
  };
}

export async function get_card(id: string): Promise<CardRow | undefined> {
  return db_select_one<CardRow>('SELECT * FROM cards WHERE id = $1', [id]);
}

// How often a grade is built again on a card that another window keeps changing meanwhile.
const GRADE_ATTEMPTS = 4;

/**
 * Grades a card and logs the review, all in one request that writes everything or nothing: the card,
 * its review row and today's activity. `card` is the row as the caller read it. When another window
 * (the encounter popup, a lesson) reviewed the card since, the write finds it changed and leaves it;
 * the card is then read again and the grade built on that review instead of overwriting it.
 */
export async function review_card(
  card: CardRow,
  rating: Grade1to4,
  options: { mode?: ReviewMode; durationMs?: number } = {},
): Promise<CardRow> {
  let current: CardRow | undefined = card;
  for (let attempt = 0; attempt < GRADE_ATTEMPTS; attempt++) {
    if (!current) throw new Error('This card no longer exists.');
    const next = await write_review(current, rating, options);
    if (next) {
      notify_db_changed('activity');
      notify_db_changed('cards', 'reviews');
      return next;
    }
    current = await get_card(card.id);
  }
  throw new Error('This card keeps changing in another window; grade it again.');
}

/** The graded card, or nothing when the card is no longer the row that was read. */
async function write_review(
  current: CardRow,
  rating: Grade1to4,
  options: { mode?: ReviewMode; durationMs?: number },
): Promise<CardRow | undefined> {
  const now = Date.now();
  const result = get_scheduler().next(to_fsrs_card(current), new Date(now), rating as Grade);
  const next = from_fsrs_card(current, result.card, now);
  const params: (string | number | null)[] = [
    next.id,
    next.due,
    next.stability,
    next.difficulty,
    next.elapsed_days,
    next.scheduled_days,
    next.learning_steps,
    next.reps,
    next.lapses,
    next.state,
    now,
    new_id(),
    current.item_id,
    rating,
    current.state,
    options.mode ?? 'srs',
    options.durationMs === undefined ? null : Math.round(options.durationMs),
    current.reps,
    current.last_review,
  ];
  // Each review raises `reps` and sets `last_review`, so the pair tells whether the row is still the
  // one read. The log and the activity follow only the card's update: `changes()` is what the
  // statement before wrote.
  const activity = activity_statement(
    { reviews: 1, xp: current.state === State.New ? XP.reviewNew : XP.review },
    day_key(now),
    { first: params.length + 1, when: 'changes() = 1' },
  )!;
  const { rowsAffected } = await db_execute(
    `UPDATE cards SET due = $2, stability = $3, difficulty = $4, elapsed_days = $5, scheduled_days = $6,
       learning_steps = $7, reps = $8, lapses = $9, state = $10, last_review = $11
       WHERE id = $1 AND reps = $18 AND last_review IS $19;
     INSERT INTO reviews (id, card_id, item_id, rating, state, mode, duration_ms, reviewed_at)
       SELECT $12, $1, $13, $14, $15, $16, $17, $11 WHERE changes() = 1;
     ${activity.sql}`,
    [...params, ...activity.params],
  );
  return rowsAffected > 0 ? next : undefined;
}

/** A lesson or encounter answer fed to the item's recognition card. */
export async function encounter_review(item_id: string, correct: boolean, mode: 'encounter' | 'lesson') {
  const card = await db_select_one<CardRow>("SELECT * FROM cards WHERE item_id = $1 AND template = 'recognition'", [
    item_id,
  ]);
  if (!card) return;
  const now = Date.now();
  if (card.due <= now || !correct) {
    await review_card(card, correct ? Rating.Good : Rating.Again, { mode });
    return;
  }
  // Right answer on a card not yet due: logged, but the schedule stays.
  await db_execute(
    `INSERT INTO reviews (id, card_id, item_id, rating, state, mode, duration_ms, reviewed_at)
     VALUES ($1, $2, $3, 3, $4, $5, NULL, $6)`,
    [new_id(), card.id, item_id, card.state, mode, now],
  );
}

export function preview_due_times(card: CardRow, now = Date.now()): Record<Grade1to4, number> {
  const preview = get_scheduler().repeat(to_fsrs_card(card), new Date(now));
  return {
    1: preview[Rating.Again].card.due.getTime(),
    2: preview[Rating.Hard].card.due.getTime(),
    3: preview[Rating.Good].card.due.getTime(),
    4: preview[Rating.Easy].card.due.getTime(),
  };
}

type JoinedRow = CardRow & { [K in keyof ItemRow as `i_${K}`]: ItemRow[K] };

const ITEM_COLUMNS = [
  'id',
  'lang',
  'kind',
  'term',
  'term_norm',
  'reading',
  'lemma',
  'pos',
  'meaning',
  'notes',
  'forms',
  'data',
  'status',
  'enc_stage',
  'enc_streak',
  'enc_count',
  'context',
  'context_tr',
  'source',
  'capture_id',
  'crop_path',
  'audio_path',
  'favorite',
  'created_at',
  'updated_at',
] as const;

const JOIN_SELECT = `SELECT c.*, ${ITEM_COLUMNS.map((c) => `i.${c} AS i_${c}`).join(', ')}
  FROM cards c JOIN items i ON i.id = c.item_id`;

function to_entry(row: JoinedRow): QueueEntry {
  const card: CardRow = {
    id: row.id,
    item_id: row.item_id,
    template: row.template,
    due: row.due,
    stability: row.stability,
    difficulty: row.difficulty,
    elapsed_days: row.elapsed_days,
    scheduled_days: row.scheduled_days,
    learning_steps: row.learning_steps,
    reps: row.reps,
    lapses: row.lapses,
    state: row.state,
    last_review: row.last_review,
    suspended: row.suspended,
  };
  const item = Object.fromEntries(ITEM_COLUMNS.map((c) => [c, row[`i_${c}`]])) as unknown as ItemRow;
  return { card, item: to_item(item) };
}

export async function new_reviewed_today(lang: string): Promise<number> {
  const row = await db_select_one<{ n: number }>(
    `SELECT COUNT(DISTINCT r.card_id) AS n FROM reviews r JOIN items i ON i.id = r.item_id
     WHERE r.reviewed_at >= $1 AND r.state = 0 AND i.lang = $2 AND r.mode = 'srs'`,
    [start_of_day().getTime(), lang],
  );
  return row?.n ?? 0;
}

/** New cards the learner may still start today in a language. */
export async function new_allowance(lang: string): Promise<number> {
  const per_day = Number(engine_settings().srs?.newPerDay ?? 20);
  return Math.max(0, per_day - (await new_reviewed_today(lang)));
}

export interface QueueOptions {
  lang: string;
  deckId?: string | null;
  cram?: boolean;
  limit?: number;
}

export async function build_review_queue({ lang, deckId, cram = false, limit = 200 }: QueueOptions) {
  const lim = Math.max(0, Math.floor(limit));
  const params: (string | number)[] = [lang];
  let where = 'i.lang = $1 AND c.suspended = 0';
  if (deckId) {
    params.push(deckId);
    where += ` AND c.item_id IN (SELECT item_id FROM deck_items WHERE deck_id = $${params.length})`;
  }
  if (cram) {
    const rows = await db_select<JoinedRow>(
      `${JOIN_SELECT} WHERE ${where} AND c.template = 'recognition' ORDER BY random() LIMIT ${lim}`,
      params,
    );
    return rows.map(to_entry);
  }
  const now = Date.now();
  const now_param = `$${params.length + 1}`;
  const due = (
    await db_select<JoinedRow>(
      `${JOIN_SELECT} WHERE ${where} AND c.state != 0 AND c.due <= ${now_param} ORDER BY c.due ASC LIMIT ${lim}`,
      [...params, now],
    )
  ).map(to_entry);

  const allowance = await new_allowance(lang);
  let fresh: QueueEntry[] = [];
  if (allowance > 0) {
    const fetched = (
      await db_select<JoinedRow>(
        `${JOIN_SELECT} WHERE ${where} AND c.state = 0 AND c.due <= ${now_param}
         ORDER BY CASE WHEN c.template = 'recognition' THEN 0 ELSE 1 END, i.created_at ASC LIMIT ${allowance * 2}`,
        [...params, now],
      )
    ).map(to_entry);
    const kept = fetched.filter((e) => e.card.template === 'recognition').slice(0, allowance);
    const kept_items = new Set(kept.map((e) => e.card.item_id));
    const companions = fetched.filter((e) => e.card.template !== 'recognition' && kept_items.has(e.card.item_id));
    fresh = [...kept, ...companions];
  }
  return merge_queue(due, fresh).slice(0, lim);
}

/** One new card after every fourth due card; the new cards left over go at the end. */
export function merge_queue<T>(due: readonly T[], fresh: readonly T[]): T[] {
  const out: T[] = [];
  let next_new = 0;
  due.forEach((entry, i) => {
    out.push(entry);
    if ((i + 1) % 4 === 0 && next_new < fresh.length) out.push(fresh[next_new++]);
  });
  out.push(...fresh.slice(next_new));
  return out;
}

export interface ReviewCounts {
  due: number;
  fresh: number;
  total: number;
}

export async function review_counts(lang: string, deckId?: string | null): Promise<ReviewCounts> {
  const params: (string | number)[] = [lang, Date.now()];
  let deck = '';
  if (deckId) {
    params.push(deckId);
    deck = 'AND c.item_id IN (SELECT item_id FROM deck_items WHERE deck_id = $3)';
  }
  const row = await db_select_one<{ due: number | null; fresh: number | null; total: number | null }>(
    `SELECT SUM(CASE WHEN c.state != 0 AND c.due <= $2 THEN 1 ELSE 0 END) AS due,
            SUM(CASE WHEN c.state = 0 THEN 1 ELSE 0 END) AS fresh,
            COUNT(*) AS total
     FROM cards c JOIN items i ON i.id = c.item_id
     WHERE i.lang = $1 AND c.suspended = 0 ${deck}`,
    params,
  );
  const allowance = await new_allowance(lang);
  return { due: row?.due ?? 0, fresh: Math.min(row?.fresh ?? 0, allowance), total: row?.total ?? 0 };
}

export async function review_forecast(lang: string, days = 14): Promise<{ day: number; count: number }[]> {
  const s = start_of_day().getTime();
  const rows = await db_select<{ d: number; n: number }>(
    `SELECT (MAX(c.due, $2) - $2) / ${DAY_MS} AS d, COUNT(*) AS n
     FROM cards c JOIN items i ON i.id = c.item_id
     WHERE i.lang = $1 AND c.suspended = 0 AND c.state != 0 AND c.due < $3
     GROUP BY d`,
    [lang, s, s + days * DAY_MS],
  );
  const counts = new Map(rows.map((r) => [Math.floor(r.d), r.n]));
  return Array.from({ length: days }, (_, day) => ({ day, count: counts.get(day) ?? 0 }));
}

export async function recall_rate(lang: string): Promise<{ total: number; correct: number; rate: number }> {
  const row = await db_select_one<{ total: number; correct: number | null }>(
    `SELECT COUNT(*) AS total, SUM(CASE WHEN r.rating >= 3 THEN 1 ELSE 0 END) AS correct
     FROM reviews r JOIN items i ON i.id = r.item_id
     WHERE i.lang = $1 AND r.reviewed_at >= $2 AND r.state != 0`,
    [lang, Date.now() - 30 * DAY_MS],
  );
  const total = row?.total ?? 0;
  const correct = row?.correct ?? 0;
  return { total, correct, rate: total ? correct / total : 0 };
}

export async function cards_of_item(item_id: string): Promise<CardRow[]> {
  return db_select<CardRow>('SELECT * FROM cards WHERE item_id = $1', [item_id]);
}

/** Whether a typed answer names the item: folded, and within a small edit distance of a candidate. */
export function check_typed_answer(typed: string, item: Pick<Item, 'term' | 'reading' | 'lemma' | 'forms'>): boolean {
  const answer = fold_text(typed);
  if (!answer) return false;
  const candidates = [item.term, item.reading, item.lemma, ...item.forms]
    .filter((c): c is string => typeof c === 'string')
    .map(fold_text)
    .filter((c) => c !== '');
  return candidates.some((c) => c === answer || edit_distance(answer, c) <= Math.max(0, Math.floor(0.15 * c.length)));
}
