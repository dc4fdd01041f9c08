// Local checks of a typed answer: the meaning typed for a word, or the word typed for a meaning. Answers these
// rules reject go on to the AI grader.
import { writes_without_spaces } from '../../../lib/languages';
import type { Item } from '../../../engine/items';
import { strip_term_notes } from '../../../engine/lessons';
import { fold_text, normalize_term } from '../../../lib/text';
import { edit_distance } from '../../../lib/edit_distance';

export type LocalGrade = 'exact' | 'close' | null;

const LIST_SEPARATOR = /[,;/]|\bor\b/iu;
const BRACKETED = /\([^()]*\)|\[[^[\]]*\]/gu;
const LEADING_WORD = /^(?:to|a|an|the|be)\s+/u;

function text_of(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** Every way the item's meaning may be written: each meaning whole and each part of a list, folded. */
export function accepted_meanings(item: Pick<Item, 'meaning' | 'data'>): string[] {
  const data = item.data ?? {};
  const meanings = Array.isArray(data.meanings) ? data.meanings.map(text_of) : [];
  const out = new Set<string>();
  for (const text of [item.meaning, text_of(data.gloss), ...meanings]) {
    if (!text || !text.trim()) continue;
    for (const part of [text, ...text.split(LIST_SEPARATOR)]) {
      const folded = fold_text(part.replace(BRACKETED, ' '));
      if (folded) out.add(folded);
    }
  }
  return [...out];
}

const strip_leading = (text: string) => text.replace(LEADING_WORD, '');
/** How many typos a reference of this many UTF-16 units forgives. */
const allowance = (text: string) => Math.floor(0.2 * text.length);

export function grade_meaning(answer: string, item: Pick<Item, 'meaning' | 'data'>): LocalGrade {
  const a = fold_text(answer);
  if (!a) return null;
  const stripped = strip_leading(a);
  const accepted = accepted_meanings(item);
  if (accepted.some((e) => e === a || strip_leading(e) === stripped)) return 'exact';
  const close = accepted.some((e) => {
    const t = allowance(e);
    return t > 0 && (edit_distance(e, a) <= t || edit_distance(strip_leading(e), stripped) <= t);
  });
  return close ? 'close' : null;
}

const LATIN_ONLY = /^[\p{Script=Latin}\p{M}\s'’\-\p{Nd}.]*$/u;
const SPACE_OR_JOINER = /[\s'’-]+/gu;

/** The comparable form of a typed or stored word in the item's language. */
export function term_key(text: string, lang: string): string {
  if (LATIN_ONLY.test(text)) return fold_text(text).replace(SPACE_OR_JOINER, '');
  const normal = normalize_term(text, lang);
  return writes_without_spaces(lang) ? normal.replace(/\s+/gu, '') : normal.replace(/\s+/gu, ' ').trim();
}

export function accepted_terms(item: Pick<Item, 'term' | 'lemma' | 'reading' | 'data' | 'lang'>): string[] {
  const data = item.data ?? {};
  const forms = [item.term, strip_term_notes(item.term), item.lemma, item.reading, data.reading, data.lemmaReading];
  const out = new Set<string>();
  for (const form of forms) {
    if (typeof form !== 'string' || !form.trim()) continue;
    const key = term_key(form, item.lang);
    if (key) out.add(key);
  }
  return [...out];
}

export function grade_term(
  answer: string,
  item: Pick<Item, 'term' | 'lemma' | 'reading' | 'data' | 'lang'>,
): LocalGrade {
  const a = term_key(answer, item.lang);
  if (!a) return null;
  const accepted = accepted_terms(item);
  if (accepted.includes(a)) return 'exact';
  if (writes_without_spaces(item.lang)) return null;
  return accepted.some((e) => allowance(e) > 0 && edit_distance(e, a) <= allowance(e)) ? 'close' : null;
}
