// Marks words of a list inside a text (the journal's key words in its story, a grammar pattern's
// words in its examples), as pieces to draw as text: never as HTML.
import { writes_without_spaces } from '../../../lib/languages';

export type Boundary = 'word' | 'stem' | 'none';

export interface TermPiece {
  text: string;
  /** Index of the needle this piece matched; absent for plain text. */
  mark?: number;
}

export const MAX_MARKS = 60;

const WORD_CHAR = /[\p{L}\p{M}\p{N}]/u;

/** How a mark meets the text around it: none for languages without spaces, stems for Korean, words elsewhere. */
export function boundary_for(lang: string): Boundary {
  if (writes_without_spaces(lang)) return 'none';
  return lang.split('-')[0] === 'ko' ? 'stem' : 'word';
}

function char_before(text: string, at: number): string {
  if (at <= 0) return '';
  const low = text.charCodeAt(at - 1);
  return low >= 0xdc00 && low <= 0xdfff && at >= 2 ? text.slice(at - 2, at) : text.slice(at - 1, at);
}

function char_at(text: string, at: number): string {
  const code = text.codePointAt(at);
  return code === undefined ? '' : String.fromCodePoint(code);
}

export function mark_terms(
  text: string,
  needles: readonly string[],
  { max = MAX_MARKS, boundary = 'word' }: { max?: number; boundary?: Boundary } = {},
): TermPiece[] {
  const insensitive = text.toLowerCase().length === text.length;
  const hay = insensitive ? text.toLowerCase() : text;
  const order = needles
    .map((needle, index) => ({ needle: needle.trim(), index }))
    .filter((n) => n.needle !== '')
    .sort((a, b) => b.needle.length - a.needle.length);

  const marks: { start: number; end: number; index: number }[] = [];
  const overlaps = (start: number, end: number) => marks.some((m) => start < m.end && m.start < end);
  for (const { needle, index } of order) {
    if (marks.length >= max) break;
    let find = needle;
    if (insensitive) {
      find = needle.toLowerCase();
      if (find.length !== needle.length) continue;
    }
    let from = 0;
    while (marks.length < max) {
      const start = hay.indexOf(find, from);
      if (start < 0) break;
      let end = start + find.length;
      from = start + 1;
      if (boundary !== 'none') {
        if (WORD_CHAR.test(char_before(text, start))) continue;
        if (WORD_CHAR.test(char_at(text, end))) {
          if (boundary === 'word' && [...needle].length < 4) continue;
          while (end < text.length && WORD_CHAR.test(char_at(text, end))) end += char_at(text, end).length;
        }
      }
      if (overlaps(start, end)) continue;
      marks.push({ start, end, index });
      from = end;
    }
  }

  marks.sort((a, b) => a.start - b.start);
  const pieces: TermPiece[] = [];
  let at = 0;
  for (const m of marks) {
    if (m.start > at) pieces.push({ text: text.slice(at, m.start) });
    pieces.push({ text: text.slice(m.start, m.end), mark: m.index });
    at = m.end;
  }
  if (at < text.length || pieces.length === 0) pieces.push({ text: text.slice(at) });
  return pieces;
}
