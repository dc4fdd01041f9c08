// Explored screens ("moments"), encounter answers, and the AI client's cache and usage log.
import { in_shell } from '../bridge';
import { NativeApi } from '../bridge/native_api';
import type { Box, LensSession, OcrLine, OcrResult } from '../bridge/native_types';
import { contains_pattern, search_like } from './items';
import { day_key, db_execute, db_select, db_select_one, json_parse, json_str, new_id, notify_db_changed } from '../db';

export interface Moment {
  id: string;
  lang: string;
  source: string | null;
  kind: string;
  imagePath: string | null;
  width: number | null;
  height: number | null;
  ocr: OcrResult | null;
  text: string;
  analysis: Record<string, unknown>;
  bookmarked: boolean;
  note: string | null;
  createdAt: number;
}

interface CaptureRow {
  id: string;
  lang: string;
  source: string | null;
  kind: string;
  image_path: string | null;
  width: number | null;
  height: number | null;
  ocr: string | null;
  text: string | null;
  analysis: string | null;
  bookmarked: number;
  note: string | null;
  created_at: number;
}

const is_box = (value: unknown): value is Box =>
  Array.isArray(value) && value.length === 4 && value.every((n) => typeof n === 'number' && Number.isFinite(n));

const finite_or = (value: unknown, fallback: number) =>
  typeof value === 'number' && Number.isFinite(value) ? value : fallback;

function read_line(value: unknown): OcrLine | null {
  if (!value || typeof value !== 'object') return null;
  const line = value as Partial<Record<keyof OcrLine, unknown>>;
  if (typeof line.text !== 'string' || !is_box(line.bbox)) return null;
  // Character boxes are a help, not a need: without them a word's box is a share of its line's.
  const chars = Array.isArray(line.chars) && line.chars.every(is_box) ? line.chars : [];
  return { text: line.text, conf: finite_or(line.conf, 0), bbox: line.bbox, chars };
}

/**
 * A stored text reading as far as it has the shape the pages read: lines without a text or a box are
 * left out, and a reading of another shape altogether is none (the picture shows without words).
 */
export function read_ocr(value: unknown): OcrResult | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const ocr = value as Partial<Record<keyof OcrResult, unknown>>;
  if (!Array.isArray(ocr.lines)) return null;
  return {
    width: finite_or(ocr.width, 0),
    height: finite_or(ocr.height, 0),
    lines: ocr.lines.map(read_line).filter((line): line is OcrLine => line !== null),
    elapsedMs: finite_or(ocr.elapsedMs, 0),
    engine: typeof ocr.engine === 'string' ? ocr.engine : '',
  };
}

function to_moment(row: CaptureRow): Moment {
  const analysis = json_parse<unknown>(row.analysis, {});
  return {
    id: row.id,
    lang: row.lang,
    source: row.source,
    kind: row.kind,
    imagePath: row.image_path,
    width: row.width,
    height: row.height,
    ocr: read_ocr(json_parse<unknown>(row.ocr, null)),
    text: row.text ?? '',
    analysis:
      analysis && typeof analysis === 'object' && !Array.isArray(analysis) ? (analysis as Record<string, unknown>) : {},
    bookmarked: !!row.bookmarked,
    note: row.note,
    createdAt: row.created_at,
  };
}

/** Stores a capture as a moment, or updates the stored one; true when this call made the moment. */
export async function save_capture(
  session: LensSession,
  analysis?: Record<string, unknown> | null,
  bookmarked?: boolean,
): Promise<boolean> {
  const { capture, ocr } = session;
  const source = capture.app?.name ?? (capture.source === 'image' ? 'Image' : null);
  const text = ocr ? ocr.lines.map((line) => line.text).join('\n') : '';
  const flag = bookmarked === undefined ? null : bookmarked ? 1 : 0;
  const values = [
    capture.id,
    session.lang,
    source,
    capture.source,
    capture.imagePath ?? null,
    capture.width,
    capture.height,
    json_str(ocr ?? null),
    text,
    json_str(analysis ?? null),
    flag,
    capture.createdAt,
  ];
  // Inserted apart from the update, so the answer tells whether this call made the moment.
  const { rowsAffected } = await db_execute(
    `INSERT OR IGNORE INTO captures (id, lang, source, kind, image_path, width, height, ocr, text, analysis, bookmarked, created_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, COALESCE($11, 0), $12)`,
    values,
  );
  if (rowsAffected === 0) {
    await db_execute(
      `UPDATE captures SET lang = $2, ocr = $8, text = $9, image_path = COALESCE($5, image_path),
         analysis = COALESCE($10, analysis), bookmarked = COALESCE($11, bookmarked) WHERE id = $1`,
      values,
    );
  }
  notify_db_changed('captures');
  return rowsAffected > 0;
}

export async function set_capture_bookmarked(id: string, on: boolean): Promise<void> {
  await db_execute('UPDATE captures SET bookmarked = $2 WHERE id = $1', [id, on ? 1 : 0]);
  notify_db_changed('captures');
}

export async function list_captures(
  options: { lang?: string; bookmarked?: boolean; search?: string; limit?: number } = {},
): Promise<Moment[]> {
  const parts: string[] = [];
  const params: string[] = [];
  if (options.lang) {
    params.push(options.lang);
    parts.push(`lang = $${params.length}`);
  }
  if (options.bookmarked) parts.push('bookmarked = 1');
  const search = options.search?.trim();
  if (search) {
    params.push(contains_pattern(search));
    const p = `$${params.length}`;
    parts.push(`(${search_like('text', p)} OR ${search_like('source', p)})`);
  }
  const limit = Math.max(0, Math.floor(options.limit ?? 120));
  const rows = await db_select<CaptureRow>(
    `SELECT * FROM captures ${parts.length ? `WHERE ${parts.join(' AND ')}` : ''} ORDER BY created_at DESC LIMIT ${limit}`,
    params,
  );
  return rows.map(to_moment);
}

export async function get_capture(id: string): Promise<Moment | undefined> {
  const row = await db_select_one<CaptureRow>('SELECT * FROM captures WHERE id = $1', [id]);
  return row ? to_moment(row) : undefined;
}

export async function delete_capture(id: string): Promise<void> {
  const row = await db_select_one<{ image_path: string | null }>('SELECT image_path FROM captures WHERE id = $1', [id]);
  await db_execute('DELETE FROM captures WHERE id = $1', [id]);
  if (row?.image_path && in_shell()) NativeApi.deleteFiles([row.image_path]).catch(() => {});
  notify_db_changed('captures');
}

export async function captures_since(since: number, lang: string): Promise<Moment[]> {
  const rows = await db_select<CaptureRow>(
    'SELECT * FROM captures WHERE lang = $1 AND created_at >= $2 ORDER BY created_at ASC',
    [lang, since],
  );
  return rows.map(to_moment);
}

export async function log_encounter(
  item_id: string,
  kind: 'mc' | 'typed',
  correct: boolean,
  answer?: string | null,
  source?: string | null,
): Promise<void> {
  await db_execute(
    'INSERT INTO encounters (id, item_id, kind, correct, answer, source, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7)',
    [new_id(), item_id, kind, correct ? 1 : 0, answer ?? null, source ?? null, Date.now()],
  );
  notify_db_changed('encounters');
}

export async function ai_cache_get<T = unknown>(key: string): Promise<T | undefined> {
  const row = await db_select_one<{ value: string | null }>('SELECT value FROM ai_cache WHERE key = $1', [key]);
  if (!row) return undefined;
  const value = json_parse<T | undefined>(row.value, undefined);
  return value;
}

export async function ai_cache_put(key: string, task: string, value: unknown): Promise<void> {
  await db_execute('INSERT OR REPLACE INTO ai_cache (key, task, value, created_at) VALUES ($1, $2, $3, $4)', [
    key,
    task,
    json_str(value) ?? 'null',
    Date.now(),
  ]);
}

export interface AiUsage {
  task?: string | null;
  provider: string;
  model: string;
  promptTokens?: number;
  completionTokens?: number;
  ms: number;
}

export async function log_ai_usage(usage: AiUsage): Promise<void> {
  try {
    await db_execute(
      `INSERT INTO ai_usage (day, task, provider, model, prompt_tokens, completion_tokens, ms, created_at)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8)`,
      [
        day_key(),
        usage.task ?? null,
        usage.provider,
        usage.model,
        usage.promptTokens ?? 0,
        usage.completionTokens ?? 0,
        usage.ms,
        Date.now(),
      ],
    );
  } catch {
    // a lost usage row is not worth an error anywhere
  }
}

export async function ai_usage_summary(days = 30) {
  return db_select<{
    model: string;
    provider: string;
    calls: number;
    prompt: number;
    completion: number;
    avg_ms: number;
  }>(
    `SELECT model, provider, COUNT(*) AS calls, SUM(prompt_tokens) AS prompt, SUM(completion_tokens) AS completion,
       AVG(ms) AS avg_ms
     FROM ai_usage WHERE created_at >= $1 GROUP BY model, provider ORDER BY calls DESC`,
    [Date.now() - days * 86_400_000],
  );
}

/**
 * Deletes the moments beyond the newest `keep` that are neither bookmarked nor used by an item, with
 * their pictures; answers how many went.
 */
export async function clean_old_captures(keep = 250): Promise<number> {
  const doomed = await db_select<{ id: string; image_path: string | null }>(
    `SELECT id, image_path FROM captures WHERE bookmarked = 0
       AND id NOT IN (SELECT capture_id FROM items WHERE capture_id IS NOT NULL)
     ORDER BY created_at DESC LIMIT -1 OFFSET ${Math.max(0, Math.floor(keep))}`,
  );
  if (doomed.length === 0) return 0;
  for (const row of doomed) await db_execute('DELETE FROM captures WHERE id = $1', [row.id]);
  const paths = doomed.map((r) => r.image_path).filter((p): p is string => !!p);
  if (paths.length && in_shell()) await NativeApi.deleteFiles(paths).catch(() => {});
  notify_db_changed('captures');
  return doomed.length;
}
