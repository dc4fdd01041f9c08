// Keys for word look-ups and folding for typed answers. Both must give the same result in every window,
// so they depend on nothing but the text and the language table.
import { writes_without_spaces } from './languages';

const CURLY_APOSTROPHES = /[\u2019\u2018\u0060\u00B4]/g;
const EDGE_NOISE = /^[\p{White_Space}\p{P}\p{S}]+|[\p{White_Space}\p{P}\p{S}]+$/gu;
const SPACE_RUN = /\p{White_Space}+/gu;
const MARK_RUN = /\p{M}+/gu;
const PUNCT_RUN = /[\p{P}\p{S}]+/gu;

function base_code(lang: string): string {
  return lang.split('-')[0];
}

function lower_for(text: string, lang: string): string {
  try {
    return text.toLocaleLowerCase(base_code(lang));
  } catch {
    // an unusable locale tag: fall back to the locale-independent mapping
    return text.toLowerCase();
  }
}

/** The key of an item and of every word look-up. */
export function normalize_term(term: string, lang: string): string {
  let text = term.normalize('NFKC').replace(CURLY_APOSTROPHES, "'");
  text = text.replace(EDGE_NOISE, '').replace(SPACE_RUN, ' ').trim();
  return writes_without_spaces(lang) ? text : lower_for(text, lang);
}

/** A typed answer reduced to what matters when comparing it: no accents, case or punctuation. */
export function fold_text(text: string): string {
  return text
    .normalize('NFKD')
    .replace(MARK_RUN, '')
    .toLowerCase()
    .replace(PUNCT_RUN, ' ')
    .replace(SPACE_RUN, ' ')
    .trim();
}

/**
 * Case folded for comparing: each character through its capital and back, twice, so "Ä" meets "ä",
 * "ẞ" and "ß" meet "ss" and "ς" meets "σ", as the library's `casefold()` does in SQL. Once is not enough:
 * "ẞ" comes back as "ß", whose capital is "SS".
 */
export function case_fold(text: string): string {
  let out = '';
  for (const c of text) out += fold_once(fold_once(c));
  return out;
}

const fold_once = (text: string) => text.toUpperCase().toLowerCase();

/** Whether a piece of text can be saved as a word: some letter or digit, and not a bare number. */
export function is_word_like(text: string): boolean {
  const trimmed = text.trim();
  return /[\p{L}\p{N}]/u.test(trimmed) && !/^\p{N}+$/u.test(trimmed);
}
