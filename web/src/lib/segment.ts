// Text cut into sentences and words by the browser's segmenter, or by runs of word characters where it
// has none. Offsets count code points, never UTF-16 units.
import { is_word_like } from './text';

export interface Sentence {
  index: number;
  /** Trimmed. */
  text: string;
  start: number;
  end: number;
}

export interface TextSegment {
  text: string;
  start: number;
  end: number;
  isWord: boolean;
}

/** For every UTF-16 index, the code-point index of its unit; the entry at the length is the total. */
export function code_point_map(text: string): number[] {
  const map = new Array<number>(text.length + 1);
  let cp = 0;
  for (let i = 0; i < text.length; i++) {
    map[i] = cp;
    const unit = text.charCodeAt(i);
    if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      map[i + 1] = cp;
      i++;
    }
    cp++;
  }
  map[text.length] = cp;
  return map;
}

type Granularity = 'word' | 'sentence';
const segmenters = new Map<string, Intl.Segmenter | null>();

/** One segmenter per language and granularity for the page's life; none where the engine has none. */
function segmenter(lang: string, granularity: Granularity): Intl.Segmenter | null {
  const key = `${lang}|${granularity}`;
  let found = segmenters.get(key);
  if (found === undefined) {
    found = null;
    if (typeof Intl !== 'undefined' && typeof Intl.Segmenter === 'function') {
      try {
        found = new Intl.Segmenter(lang, { granularity });
      } catch {
        // a tag the engine rejects reads as the engine's default locale
        found = new Intl.Segmenter(undefined, { granularity });
      }
    }
    segmenters.set(key, found);
  }
  return found;
}

const WORD_RUN = /[\p{L}\p{M}\p{N}'\u2019-]+|[^\p{L}\p{M}\p{N}'\u2019-]+/gu;

/** The text cut into consecutive segments covering it whole, spaces and punctuation included. */
export function segment_words(text: string, lang: string): TextSegment[] {
  const map = code_point_map(text);
  const out: TextSegment[] = [];
  const words = segmenter(lang, 'word');
  if (words) {
    for (const s of words.segment(text)) {
      out.push({
        text: s.segment,
        start: map[s.index],
        end: map[s.index + s.segment.length],
        isWord: !!s.isWordLike && is_word_like(s.segment),
      });
    }
    return out;
  }
  for (const m of text.matchAll(WORD_RUN)) {
    const index = m.index ?? 0;
    out.push({ text: m[0], start: map[index], end: map[index + m[0].length], isWord: is_word_like(m[0]) });
  }
  return out;
}

/** The sentences of a text, trimmed, with the offsets of the untrimmed segment; never empty for a non-blank text. */
export function segment_sentences(text: string, lang: string): Sentence[] {
  const out: Sentence[] = [];
  const sentences = segmenter(lang, 'sentence');
  if (sentences) {
    const map = code_point_map(text);
    for (const s of sentences.segment(text)) {
      const trimmed = s.segment.trim();
      if (!trimmed) continue;
      out.push({ index: out.length, text: trimmed, start: map[s.index], end: map[s.index + s.segment.length] });
    }
  }
  if (out.length === 0 && text.trim())
    out.push({ index: 0, text: text.trim(), start: 0, end: Array.from(text).length });
  return out;
}
