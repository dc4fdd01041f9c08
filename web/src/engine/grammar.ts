// The grammar notebook: one row per pattern and language, met in sentence breakdowns and tutor replies.
import { db_execute, db_select, json_parse, json_str, new_id, notify_db_changed } from '../db';
import { normalize_term } from '../lib/text';

export interface GrammarPointInput {
  pattern: string;
  name?: string;
  /** The Lens's breakdowns call it `explain`, the tutor's suggestions `explanation`: both are taken. */
  explain?: string;
  explanation?: string;
  level?: string;
}

export interface GrammarExample {
  text: string;
  translation?: string;
  source?: string;
}

export type GrammarStatus = 'new' | 'learning' | 'known';

/** What a stored row and the point it reads as hold alike. */
interface GrammarFields {
  id: string;
  lang: string;
  key: string;
  pattern: string;
  name: string | null;
  explanation: string | null;
  level: string | null;
}

export interface GrammarPoint extends GrammarFields {
  examples: GrammarExample[];
  seen: number;
  status: GrammarStatus | (string & {});
  createdAt: number;
  updatedAt: number;
}

interface GrammarRow extends GrammarFields {
  examples: string | null;
  seen: number;
  status: string;
  created_at: number;
  updated_at: number;
}

/** Examples kept per point, newest first. */
export const MAX_GRAMMAR_EXAMPLES = 12;

/** A pattern's identity within its language: "ser + adj" and "ser+adj" are one point. */
export function grammar_key(pattern: string, lang: string): string {
  return normalize_term(pattern, lang).replace(/\p{White_Space}+/gu, '');
}

function example_list(text: string | null): GrammarExample[] {
  const list = json_parse<unknown>(text, []);
  return Array.isArray(list) ? (list as GrammarExample[]) : [];
}

function to_point(row: GrammarRow): GrammarPoint {
  return {
    id: row.id,
    lang: row.lang,
    key: row.key,
    pattern: row.pattern,
    name: row.name,
    explanation: row.explanation,
    level: row.level,
    examples: example_list(row.examples),
    seen: row.seen,
    status: row.status,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

export async function list_grammar(lang: string): Promise<GrammarPoint[]> {
  const rows = await db_select<GrammarRow>('SELECT * FROM grammar WHERE lang = $1 ORDER BY updated_at DESC', [lang]);
  return rows.map(to_point);
}

/**
 * Files the points met in one sentence: a known pattern counts one more sighting and takes the
 * example first when its text is new; an unknown one becomes a new point.
 */
export async function upsert_grammar_points(
  lang: string,
  points: readonly GrammarPointInput[],
  example?: GrammarExample,
): Promise<void> {
  const now = Date.now();
  for (const point of points) {
    const pattern = typeof point.pattern === 'string' ? point.pattern.trim() : '';
    if (!pattern) continue;
    const key = grammar_key(pattern, lang);
    const [row] = await db_select<Pick<GrammarRow, 'id' | 'examples'>>(
      'SELECT id, examples FROM grammar WHERE lang = $1 AND key = $2',
      [lang, key],
    );
    if (row) {
      let examples = example_list(row.examples);
      if (example && !examples.some((e) => e?.text === example.text)) examples = [example, ...examples];
      await db_execute('UPDATE grammar SET seen = seen + 1, examples = $2, updated_at = $3 WHERE id = $1', [
        row.id,
        json_str(examples.slice(0, MAX_GRAMMAR_EXAMPLES)),
        now,
      ]);
    } else {
      await db_execute(
        `INSERT INTO grammar (id, lang, key, pattern, name, explanation, level, examples, seen, status, created_at, updated_at)
         VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 1, 'new', $9, $9)`,
        [
          new_id(),
          lang,
          key,
          pattern,
          point.name || null,
          point.explain || point.explanation || null,
          point.level || null,
          json_str(example ? [example] : []),
          now,
        ],
      );
    }
  }
  notify_db_changed('grammar');
}

/** Sets what the learner changed; the point keeps the time it was last met. */
export async function update_grammar_point(
  id: string,
  patch: { status?: GrammarStatus; explanation?: string },
): Promise<void> {
  if (patch.status !== undefined) await db_execute('UPDATE grammar SET status = $2 WHERE id = $1', [id, patch.status]);
  if (patch.explanation !== undefined)
    await db_execute('UPDATE grammar SET explanation = $2 WHERE id = $1', [id, patch.explanation]);
  notify_db_changed('grammar');
}

export async function delete_grammar_point(id: string): Promise<void> {
  await db_execute('DELETE FROM grammar WHERE id = $1', [id]);
  notify_db_changed('grammar');
}
