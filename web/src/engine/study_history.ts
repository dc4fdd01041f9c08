// The learner's study history as the tutor's tools read it: the words due now and the words missed.
import { db_select, db_select_one } from '../db';

export interface DueWord {
  term: string;
  reading: string | null;
  meaning: string | null;
  due: number;
  lapses: number;
}

/** The first `limit` words of a language with a card due by `now`, soonest first, and how many there are. */
export async function due_words_of(
  lang: string,
  now: number,
  limit: number,
): Promise<{ words: DueWord[]; total: number }> {
  const where = 'WHERE i.lang = $1 AND c.suspended = 0 AND c.state <> 0 AND c.due <= $2';
  const words = await db_select<DueWord>(
    `SELECT i.term, i.reading, i.meaning, MIN(c.due) AS due, MAX(c.lapses) AS lapses
     FROM cards c JOIN items i ON i.id = c.item_id ${where} GROUP BY i.id ORDER BY due ASC LIMIT ${limit}`,
    [lang, now],
  );
  const total = await db_select_one<{ n: number }>(
    `SELECT COUNT(DISTINCT i.id) AS n FROM cards c JOIN items i ON i.id = c.item_id ${where}`,
    [lang, now],
  );
  return { words, total: total?.n ?? 0 };
}

/** Words forgotten in reviews since a time, most often forgotten first. */
export function missed_in_reviews(lang: string, since: number, limit: number) {
  return db_select<{ term: string; meaning: string | null; misses: number; last: number }>(
    `SELECT i.term, i.meaning, COUNT(*) AS misses, MAX(r.reviewed_at) AS last
     FROM reviews r JOIN items i ON i.id = r.item_id
     WHERE i.lang = $1 AND r.rating = 1 AND r.reviewed_at >= $2
     GROUP BY i.id ORDER BY misses DESC, last DESC LIMIT ${limit}`,
    [lang, since],
  );
}

/** Wrong answers in game encounters since a time, latest first. */
export function missed_in_games(lang: string, since: number, limit: number) {
  return db_select<{ term: string; meaning: string | null; answer: string | null; source: string | null; at: number }>(
    `SELECT i.term, i.meaning, e.answer, e.source, e.created_at AS at
     FROM encounters e JOIN items i ON i.id = e.item_id
     WHERE i.lang = $1 AND e.correct = 0 AND e.created_at >= $2
     ORDER BY e.created_at DESC LIMIT ${limit}`,
    [lang, since],
  );
}
