// Reading Anki notes: field values cleaned to plain lines, the guess of which field holds the word,
// its meaning, reading and example, and one note turned into the entry the import saves.
import { language_of, uses_ideographs, writes_without_spaces } from '../lib/languages';
import type { AnkiNote } from '../bridge/native_types';
import { html_to_text } from '../ui/utils';

/** Field positions of one note type's roles; -1 for none. */
export interface FieldMapping {
  term: number;
  meaning: number;
  reading: number;
  example: number;
}

export type ImportKind = 'sentence' | 'phrase' | 'word';

export interface ImportEntry {
  term: string;
  reading: string | null;
  meaning: string;
  example: string | null;
  kind: ImportKind;
}

const SOUND_REFERENCE = /\[sound:[^\]]*\]/g;
// `.` stops at a line feed, so a deletion spread over two lines stays as it is.
const CLOZE = /\{\{c\d+::(.*?)(?:::[^}]*)?\}\}/g;
const SPACE_RUN = /\p{White_Space}+/gu;

/** A field value as plain, trimmed, non-empty lines. */
export function clean_anki_field(value: string | null | undefined): string {
  if (!value) return '';
  const text = /[<&]/.test(value) ? html_to_text(value) : value.replace(SOUND_REFERENCE, '');
  return text
    .replace(CLOZE, '$1')
    .split('\n')
    .map((line) => line.replace(SPACE_RUN, ' ').trim())
    .filter((line) => line !== '')
    .join('\n');
}

export function first_line(text: string): string {
  const end = text.indexOf('\n');
  return (end < 0 ? text : text.slice(0, end)).trim();
}

const HAS_READING = /\[[^\]]+\]/;
const READING_GROUP = / ?([^ >[\]]+?)\[([^\]]+)\]/g;

/** 日本語[にほんご] → {base 日本語, reading にほんご}; null for a text without bracketed readings. */
export function split_furigana(text: string): { base: string; reading: string } | null {
  if (!HAS_READING.test(text)) return null;
  return {
    base: text.replace(READING_GROUP, '$1').trim(),
    reading: text.replace(READING_GROUP, '$2').trim(),
  };
}

/** The label of every field position of a note: its field name, or "Field {n}" for a nameless one. */
export function field_labels(note: Pick<AnkiNote, 'fieldNames' | 'fields'>): string[] {
  const count = Math.max(note.fieldNames.length, note.fields.length);
  return Array.from({ length: count }, (_, n) => note.fieldNames[n]?.trim() || `Field ${n + 1}`);
}

const WORD_LABEL =
  /^(front|word|vocab|expression|term|kanji|hanzi|simplified|traditional|target|lemma|headword|japanese|chinese|korean|spanish|french|german|italian|portuguese|russian)/;
const READING_LABEL =
  /reading|furigana|kana|pinyin|jyutping|romaji|romani[sz]ation|pronunciation|transliteration|hiragana|yomi/;
const MEANING_LABEL = /meaning|back|english|definition|translation|gloss|answer|native/;
const EXAMPLE_LABEL = /sentence|example|context|usage/;
const NOT_EXAMPLE_LABEL = /english|meaning|translation|kana|reading|furigana|pinyin|audio|sound|cloze|image|picture/;
// Ranks, dates and counters say nothing about a column's role.
const ONLY_NUMBERS = /^[0-9\s.,:#/-]*$/;
const NON_LATIN_LETTER = /[^\p{Script=Latin}\p{P}\p{N}\p{S}\s]/u;

/**
 * Which columns of a note type hold the word, meaning, reading and example, from its labels and the
 * fields of a few sample notes. Labels decide first; the word and the meaning fall back to the first
 * column with real text. For a language not written in Latin letters, a word column of Latin text
 * beside a meaning column of the language's own script is taken as swapped.
 */
export function guess_field_mapping(
  labels: readonly string[],
  samples: readonly (readonly string[])[],
  lang: string,
): FieldMapping {
  const columns = Math.max(labels.length, ...samples.map((fields) => fields.length));
  if (columns === 0) return { term: 0, meaning: -1, reading: -1, example: -1 };

  const lower = Array.from({ length: columns }, (_, c) => (labels[c] ?? '').toLowerCase());
  const cleaned = Array.from({ length: columns }, (_, c) => samples.map((fields) => clean_anki_field(fields[c])));
  const needed = Math.max(1, 0.3 * samples.length);
  const usable = cleaned.map((values) => values.filter((v) => v !== '' && !ONLY_NUMBERS.test(v)).length >= needed);

  const taken = new Set<number>();
  const pick = (test: (label: string) => boolean): number => {
    for (let c = 0; c < columns; c++) {
      if (taken.has(c) || !usable[c] || !test(lower[c])) continue;
      taken.add(c);
      return c;
    }
    return -1;
  };
  const any = () => true;

  let term = pick((l) => WORD_LABEL.test(l) && !EXAMPLE_LABEL.test(l));
  if (term < 0) term = pick(any);
  if (term < 0) {
    term = 0;
    taken.add(0);
  }
  const reading = pick((l) => READING_LABEL.test(l) && !EXAMPLE_LABEL.test(l));
  let meaning = pick((l) => MEANING_LABEL.test(l) && !EXAMPLE_LABEL.test(l));
  if (meaning < 0) meaning = pick(any);
  const example = pick((l) => EXAMPLE_LABEL.test(l) && !NOT_EXAMPLE_LABEL.test(l));

  if (meaning >= 0 && language_of(lang).script !== 'latin') {
    const share = (column: number) => {
      const filled = cleaned[column].filter((v) => v !== '');
      return filled.length ? filled.filter((v) => NON_LATIN_LETTER.test(v)).length / filled.length : 0;
    };
    if (share(term) < 0.3 && share(meaning) > 0.7) return { term: meaning, meaning: term, reading, example };
  }
  return { term, meaning, reading, example };
}

/** What an imported term becomes: a sentence by its end mark or length, a phrase by its word count. */
export function guess_item_kind(term: string, lang: string): ImportKind {
  const text = term.trim();
  if (/[.!?。！？]$/.test(text) || text.length > 40) return 'sentence';
  if (!writes_without_spaces(lang) && text.split(/\s+/).length >= 3) return 'phrase';
  return 'word';
}

/** One note as an entry to save, or null when it gives no word or no meaning. */
export function note_to_entry(note: Pick<AnkiNote, 'fields'>, mapping: FieldMapping, lang: string): ImportEntry | null {
  const field = (index: number) =>
    index >= 0 && index < note.fields.length ? clean_anki_field(note.fields[index]) : '';
  let term = first_line(field(mapping.term));
  let reading: string | null = first_line(field(mapping.reading)) || null;
  const meaning = field(mapping.meaning).split('\n').join('; ');
  let example: string | null = first_line(field(mapping.example)) || null;

  if (uses_ideographs(lang)) {
    const split = split_furigana(term);
    if (split) {
      term = split.base;
      reading ??= split.reading;
    }
    const own = reading ? split_furigana(reading) : null;
    if (own) reading = own.reading;
    const sample = example ? split_furigana(example) : null;
    if (sample) example = sample.base;
  }

  term = term.trim();
  if (!term || !meaning) return null;
  if (reading === term) reading = null;
  return {
    term: term.slice(0, 200),
    reading: reading?.slice(0, 200) ?? null,
    meaning: meaning.slice(0, 1000),
    example: example?.slice(0, 600) ?? null,
    kind: guess_item_kind(term, lang),
  };
}
