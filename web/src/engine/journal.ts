// The journal's entries (the `journal` table) and the records of their quizzes.
import { db_execute, db_select, json_parse, json_str, new_id, notify_db_changed } from '../db';

export interface JournalHighlight {
  t: string;
  g: string;
  r?: string;
}

export interface JournalQuestion {
  q: string;
  options: string[];
  answer: number;
}

export interface JournalBody {
  summary: string;
  summaryTr: string;
  highlights: JournalHighlight[];
  grammar: { pattern: string; explain: string }[];
  quiz: JournalQuestion[];
}

export interface JournalEntry {
  id: string;
  day: string;
  lang: string;
  source: string | null;
  title: string;
  body: JournalBody;
  captureIds: string[];
  createdAt: number;
}

interface JournalRow {
  id: string;
  day: string;
  lang: string;
  source: string | null;
  title: string | null;
  body: string | null;
  capture_ids: string | null;
  created_at: number;
}

function read_body(text: string | null): JournalBody {
  const raw = json_parse<unknown>(text, null);
  const body = typeof raw === 'object' && raw !== null && !Array.isArray(raw) ? (raw as Partial<JournalBody>) : {};
  return {
    summary: typeof body.summary === 'string' ? body.summary : '',
    summaryTr: typeof body.summaryTr === 'string' ? body.summaryTr : '',
    highlights: Array.isArray(body.highlights) ? body.highlights : [],
    grammar: Array.isArray(body.grammar) ? body.grammar : [],
    quiz: Array.isArray(body.quiz) ? body.quiz : [],
  };
}

function to_entry(row: JournalRow): JournalEntry {
  const ids = json_parse<unknown>(row.capture_ids, []);
  return {
    id: row.id,
    day: row.day,
    lang: row.lang,
    source: row.source,
    title: row.title ?? 'Session',
    body: read_body(row.body),
    captureIds: Array.isArray(ids) ? ids.filter((id): id is string => typeof id === 'string') : [],
    createdAt: row.created_at,
  };
}

export async function insert_journal_entry(entry: {
  day: string;
  lang: string;
  source: string | null;
  title: string;
  body: JournalBody;
  captureIds: string[];
}): Promise<string> {
  const id = new_id();
  await db_execute(
    'INSERT INTO journal (id, day, lang, source, title, body, capture_ids, created_at) VALUES ($1,$2,$3,$4,$5,$6,$7,$8)',
    [
      id,
      entry.day,
      entry.lang,
      entry.source ?? null,
      entry.title,
      json_str(entry.body),
      json_str(entry.captureIds),
      Date.now(),
    ],
  );
  notify_db_changed('journal');
  return id;
}

export async function list_journal_entries(lang: string): Promise<JournalEntry[]> {
  const rows = await db_select<JournalRow>('SELECT * FROM journal WHERE lang = $1 ORDER BY created_at DESC', [lang]);
  return rows.map(to_entry);
}

export async function delete_journal_entry(id: string): Promise<void> {
  await db_execute('DELETE FROM journal WHERE id = $1', [id]);
  notify_db_changed('journal');
}

// ---- Quiz records ----

export interface JournalQuizRecord {
  done: boolean;
  score: number;
  best: number;
  total: number;
  at: number;
}

const QUIZ_PREFIX = 'journal.quiz.';
export const quiz_key = (entry_id: string) => `${QUIZ_PREFIX}${entry_id}`;

/**
 * Counts the quiz as tried: true only for the call that wrote its first record, so XP is paid once
 * however often the entry is opened, whatever record the page last read.
 */
export async function claim_first_try(entry_id: string, total: number): Promise<boolean> {
  const record: JournalQuizRecord = { done: false, score: 0, best: 0, total, at: Date.now() };
  const { rowsAffected } = await db_execute('INSERT OR IGNORE INTO kv (key, value) VALUES ($1, $2)', [
    quiz_key(entry_id),
    json_str(record),
  ]);
  if (rowsAffected > 0) notify_db_changed('journal');
  return rowsAffected > 0;
}

/** Stores a finished round; the entry's badge follows. */
export async function save_quiz_record(entry_id: string, record: JournalQuizRecord): Promise<void> {
  await db_execute('INSERT OR REPLACE INTO kv (key, value) VALUES ($1, $2)', [quiz_key(entry_id), json_str(record)]);
  notify_db_changed('journal');
}

/** Every stored quiz record by entry id, in one read; an unreadable record counts as none. */
export async function read_quiz_records(): Promise<Map<string, JournalQuizRecord>> {
  const rows = await db_select<{ key: string; value: string | null }>(
    "SELECT key, value FROM kv WHERE substr(key, 1, 13) = 'journal.quiz.'",
  );
  const records = new Map<string, JournalQuizRecord>();
  for (const row of rows) {
    const record = json_parse<JournalQuizRecord | null>(row.value, null);
    if (record && typeof record === 'object') records.set(row.key.slice(QUIZ_PREFIX.length), record);
  }
  return records;
}
