// The grammar notebook's rules that need no page: level families, search, counts, the words of a
// pattern to mark in its examples, and an explanation as plain text for a card.
import type { GrammarPoint } from '../../../engine/grammar';

export type LevelFamily = 'a' | 'b' | 'c';
export type LevelFilter = 'all' | LevelFamily;
export type StatusFilter = 'all' | 'new' | 'learning' | 'known';

export const LEVEL_LABELS: Record<LevelFilter, string> = { all: 'All levels', a: 'A1–A2', b: 'B1–B2', c: 'C1+' };

export const WEEK_MS = 604_800_000;
/** A stored explanation longer than this (trimmed) is a full lesson, not a one-line note. */
export const FULL_LESSON_CHARS = 200;

export function is_full_lesson(explanation: string | null | undefined): boolean {
  return (explanation ?? '').trim().length > FULL_LESSON_CHARS;
}

const by_range = (n: number, a_max: number, b_max: number): LevelFamily => (n <= a_max ? 'a' : n <= b_max ? 'b' : 'c');

/** The level families a free-text level belongs to: CEFR, JLPT, HSK and TOPIK levels, else level words. */
export function level_families(level: string | null | undefined): Set<LevelFamily> {
  const found = new Set<LevelFamily>();
  if (!level) return found;
  const text = level.normalize('NFKC').toUpperCase();
  for (const m of text.matchAll(/(?<![\p{L}\p{N}])([ABC]) ?([12])(?!\p{N})/gu))
    found.add(m[1].toLowerCase() as LevelFamily);
  for (const m of text.matchAll(/(?<![\p{L}\p{N}])N ?([1-5])/gu)) {
    const n = Number(m[1]);
    found.add(n >= 4 ? 'a' : n >= 2 ? 'b' : 'c');
  }
  for (const m of text.matchAll(/HSK ?(?:LEVEL ?)?([1-9])/gu)) found.add(by_range(Number(m[1]), 2, 4));
  for (const m of text.matchAll(/TOPIK ?(?:II|I)? ?(?:LEVEL ?)?([1-6])/gu)) found.add(by_range(Number(m[1]), 2, 4));
  if (found.size > 0) return found;
  if (/BEGINNER|ELEMENTARY|BASIC|NOVICE/u.test(text)) found.add('a');
  if (/INTERMEDIATE/u.test(text)) found.add('b');
  if (/ADVANCED|PROFICIEN|MASTERY|NATIVE/u.test(text)) found.add('c');
  return found;
}

export function search_text(point: GrammarPoint): string {
  const parts = [point.pattern, point.name ?? '', point.level ?? ''];
  for (const e of point.examples) parts.push(e?.text ?? '', e?.translation ?? '', e?.source ?? '');
  return parts.join('\n').normalize('NFKC').toLowerCase();
}

export interface GrammarFilters {
  status: StatusFilter;
  level: LevelFilter;
  query: string;
}

export const NO_FILTERS: GrammarFilters = { status: 'all', level: 'all', query: '' };

export function filters_set(f: GrammarFilters): boolean {
  return f.status !== 'all' || f.level !== 'all' || f.query.trim() !== '';
}

export function filter_points(points: readonly GrammarPoint[], f: GrammarFilters): GrammarPoint[] {
  const query = f.query.normalize('NFKC').trim().toLowerCase();
  return points.filter(
    (p) =>
      (f.status === 'all' || p.status === f.status) &&
      (f.level === 'all' || level_families(p.level).has(f.level)) &&
      (!query || search_text(p).includes(query)),
  );
}

export interface GrammarCounts {
  total: number;
  new: number;
  learning: number;
  known: number;
  thisWeek: number;
}

export function count_points(points: readonly GrammarPoint[], now = Date.now()): GrammarCounts {
  const counts: GrammarCounts = { total: points.length, new: 0, learning: 0, known: 0, thisWeek: 0 };
  for (const p of points) {
    if (p.status === 'new') counts.new += 1;
    else if (p.status === 'learning') counts.learning += 1;
    else if (p.status === 'known') counts.known += 1;
    if (now - p.createdAt < WEEK_MS) counts.thisWeek += 1;
  }
  return counts;
}

const PLACEHOLDERS = new Set(
  (
    'v n a adj adv verb verbs noun nouns vt vi inf infinitive subj subject obj object sb sth someone something x y z ' +
    'i-adj na-adj stem masu form clause s o vp np pron pronoun'
  ).split(' '),
);

const SPLIT = /[〜~…‥]+|\.{2,}|[+/|()[\]{}「」『』［］（）,，、;；:：=→\-‐–—]|\s+/u;
const CJK = /[\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Han}\p{Script=Hangul}]/u;

/** The words of a pattern worth marking in its examples ("V + てから" gives "てから"). */
export function pattern_needles(pattern: string): string[] {
  const out: string[] = [];
  for (const raw of pattern.normalize('NFKC').split(SPLIT)) {
    let piece = raw.trim();
    if (CJK.test(piece)) {
      piece = piece
        .replace(/^\p{Script=Latin}+(?=\P{Script=Latin})/u, '')
        .replace(/(?<=\P{Script=Latin})\p{Script=Latin}+$/u, '');
    }
    if ([...piece].length < 2 || !/\p{L}/u.test(piece) || PLACEHOLDERS.has(piece.toLowerCase())) continue;
    if (!out.includes(piece)) out.push(piece);
  }
  return out;
}

/** An explanation as one line of plain text: no code, link targets, Markdown marks or extra whitespace. */
export function plain_explanation(markdown: string): string {
  return markdown
    .replace(/```[\s\S]*?(```|$)/g, ' ')
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/^\s{0,3}#{1,6}\s*/gm, '')
    .replace(/^\s{0,3}>\s?/gm, '')
    .replace(/^\s*(?:[-*+]|\d+[.)])\s+/gm, '')
    .replace(/[*_`|~]/g, '')
    .replace(/\s+/g, ' ')
    .trim();
}
