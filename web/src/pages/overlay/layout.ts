// The reading layout of a capture: OCR lines grouped into blocks by their geometry, each block's text
// cut into sentences and words (by the browser's segmenter or by the AI's tokens), with exact maps
// between block offsets, line positions and screen boxes. Offsets count code points, never UTF-16
// units; boxes are [x, y, w, h] fractions of the picture.
//
// The layout is a pure function of its inputs: the same OCR result always gives the same block, line
// and word numbering, so glosses stored by block index in a moment fit again when it is reopened.
import type { WordToken } from '../../ai/client';
import { writes_without_spaces } from '../../lib/languages';
import type { Box, OcrLine, OcrResult } from '../../bridge/native_types';
import type { StatusEntry } from '../../engine/items';
import { is_word_like, normalize_term } from '../../lib/text';
import { type Sentence, segment_sentences, segment_words } from '../../lib/segment';
import type { Selection } from './state';

export interface LensLine {
  /** Global: numbered block by block, then top to bottom. */
  index: number;
  block: number;
  /** As delivered, untrimmed. */
  text: string;
  cps: string[];
  bbox: Box;
  chars: Box[];
  /** Block offset of the line's first code point. */
  offset: number;
}

export type LensSentence = Sentence;

export interface LensWord {
  /** Global line index and `start`, joined by ":"; unique in the layout. */
  key: string;
  text: string;
  norm: string;
  /** False for punctuation, symbols and bare numbers. */
  isWord: boolean;
  block: number;
  line: number;
  /** Code points in the line. */
  start: number;
  end: number;
  /** Code points in the block text. */
  bStart: number;
  bEnd: number;
  box: Box;
  /** Index of the block sentence holding `bStart`. */
  sentence: number;
  token?: WordToken;
}

export interface LensBlock {
  index: number;
  lines: LensLine[];
  text: string;
  bbox: Box;
  sentences: LensSentence[];
  /** Per code point of `text`: [global line index, code point in that line], or null for a joining space. */
  map: ([number, number] | null)[];
}

export interface LensLayout {
  blocks: LensBlock[];
  lines: LensLine[];
  /** In block order, each block's pieces by block offset. */
  words: LensWord[];
}

export interface TokenMatch {
  token: WordToken;
  start: number;
  end: number;
}

// ---- Boxes ----

/** The box around every box with a positive size, or nothing. */
export function union_box(boxes: readonly Box[]): Box | undefined {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const [x, y, w, h] of boxes) {
    if (!(w > 0 && h > 0)) continue;
    x0 = Math.min(x0, x);
    y0 = Math.min(y0, y);
    x1 = Math.max(x1, x + w);
    y1 = Math.max(y1, y + h);
  }
  return x0 === Infinity ? undefined : [x0, y0, x1 - x0, y1 - y0];
}

/** The box of code points [start, end) of a line: its character boxes, else a proportional slice. */
export function piece_box(line: Pick<LensLine, 'bbox' | 'chars' | 'cps'>, start: number, end: number): Box {
  const box = union_box(line.chars.slice(start, end));
  if (box) return box;
  const [x, y, w, h] = line.bbox;
  const n = Math.max(1, line.cps.length);
  return [x + (w * start) / n, y, (w * (end - start)) / n, h];
}

// ---- Grouping ----

/** Whether line `l` continues a block whose last line is `p`. */
function continues(l: Box, p: Box): boolean {
  const [x, y, w, h] = l;
  const [px, py, pw, ph] = p;
  const tall = Math.max(h, ph);
  const below_middle = y > py + 0.5 * ph;
  const small_gap = y - (py + ph) < 0.95 * tall;
  const ratio = h / ph;
  const similar = ratio > 0.78 && ratio < 1.28;
  const aligned = Math.min(x + w, px + pw) - Math.max(x, px) > 0 || Math.abs(x - px) < 2.2 * tall;
  return below_middle && small_gap && similar && aligned;
}

/** Lines (in OCR order, blank ones left out) grouped into blocks; each joins the newest block it continues. */
export function group_lines<L extends Pick<OcrLine, 'text' | 'bbox'>>(lines: readonly L[]): L[][] {
  const blocks: L[][] = [];
  for (const l of lines) {
    if (!l.text.trim()) continue;
    let target: L[] | undefined;
    for (let b = blocks.length - 1; b >= 0; b--) {
      const last = blocks[b][blocks[b].length - 1];
      if (continues(l.bbox, last.bbox)) {
        target = blocks[b];
        break;
      }
    }
    if (target) target.push(l);
    else blocks.push([l]);
  }
  return blocks;
}

// ---- Tokens ----

function first_char(text: string): string {
  return Array.from(text)[0] ?? '';
}

function drop_last_char(text: string): string {
  const cps = Array.from(text);
  cps.pop();
  return cps.join('');
}

/** Match the tokens, in order, to the text; full-width and compatibility forms match their plain forms. */
export function align_tokens(text: string, tokens: readonly WordToken[]): TokenMatch[] {
  const folded = Array.from(text).map((cp) => cp.normalize('NFKC').toLowerCase());
  const base = folded.map((c) => first_char(c.normalize('NFKD')));
  const out: TokenMatch[] = [];
  let cursor = 0;
  for (const token of tokens) {
    const tt = String(token.t ?? '')
      .normalize('NFKC')
      .toLowerCase()
      .trim();
    if (!tt) continue;
    const b = first_char(tt.normalize('NFKD'));
    const last_start = Math.min(cursor + 60, folded.length - 1);
    starts: for (let s = cursor; s <= last_start; s++) {
      if (base[s] !== b) continue;
      let acc = '';
      for (let k = s; k < folded.length; k++) {
        acc = (acc + folded[k]).normalize('NFKC');
        if (acc === tt) {
          out.push({ token, start: s, end: k + 1 });
          cursor = k + 1;
          break starts;
        }
        // the last character may still combine with the next one
        if (acc.length > tt.length || !tt.startsWith(drop_last_char(acc))) continue starts;
      }
    }
  }
  return out;
}

// ---- Building ----

function make_word(
  lang: string,
  block: LensBlock,
  line: LensLine,
  start: number,
  end: number,
  isWord: boolean,
  token?: WordToken,
): LensWord {
  const text = line.cps.slice(start, end).join('');
  const bStart = line.offset + start;
  return {
    key: `${line.index}:${start}`,
    text,
    norm: normalize_term(text, lang),
    isWord,
    block: block.index,
    line: line.index,
    start,
    end,
    bStart,
    bEnd: line.offset + end,
    box: piece_box(line, start, end),
    sentence: sentence_at(block, bStart),
    ...(token ? { token } : {}),
  };
}

function segment_pieces(lang: string, block: LensBlock, line: LensLine, from: number, to: number): LensWord[] {
  const out: LensWord[] = [];
  for (const seg of segment_words(line.cps.slice(from, to).join(''), lang)) {
    if (!seg.text.trim()) continue;
    out.push(make_word(lang, block, line, from + seg.start, from + seg.end, seg.isWord));
  }
  return out;
}

function words_from_segments(lang: string, block: LensBlock): LensWord[] {
  return block.lines.flatMap((line) => segment_pieces(lang, block, line, 0, line.cps.length));
}

/** Pieces of a spaceless block from its tokens; a token across a line break gives one piece per line. */
function words_from_tokens(lang: string, block: LensBlock, layout_lines: LensLine[], tokens: WordToken[]): LensWord[] {
  const covered = new Array<boolean>(block.map.length).fill(false);
  const pieces: LensWord[] = [];
  // Cuts [start, end) of the block into runs on one line each, joining spaces left out.
  const runs = (start: number, end: number, each: (line: LensLine, from: number, to: number) => void) => {
    let o = start;
    while (o < end) {
      const at = block.map[o];
      if (!at) {
        o++;
        continue;
      }
      const line = layout_lines[at[0]];
      const line_end = Math.min(end, line.offset + line.cps.length);
      each(line, at[1], line_end - line.offset);
      o = line_end;
    }
  };
  for (const match of align_tokens(block.text, tokens)) {
    for (let o = match.start; o < match.end; o++) covered[o] = true;
    runs(match.start, match.end, (line, from, to) => {
      const text = line.cps.slice(from, to).join('');
      pieces.push(make_word(lang, block, line, from, to, is_word_like(text), match.token));
    });
  }
  for (let o = 0; o < covered.length;) {
    if (covered[o]) {
      o++;
      continue;
    }
    let end = o;
    while (end < covered.length && !covered[end]) end++;
    runs(o, end, (line, from, to) => pieces.push(...segment_pieces(lang, block, line, from, to)));
    o = end;
  }
  return pieces.sort((a, b) => a.bStart - b.bStart);
}

/** Spaced languages: each word takes the token of the first match overlapping it. */
function attach_tokens(block: LensBlock, words: LensWord[], tokens: WordToken[]): LensWord[] {
  const matches = align_tokens(block.text, tokens);
  return words.map((w) => {
    if (!w.isWord) return w;
    const hit = matches.find((m) => m.start < w.bEnd && m.end > w.bStart);
    return hit ? { ...w, token: hit.token } : w;
  });
}

/** Gloss sentence texts replace the segmenter's sentences only when there are two or more and all are found. */
function split_sentences_by(block: LensBlock, splits: readonly string[] | undefined): LensSentence[] | undefined {
  if (!splits || splits.length < 2) return undefined;
  const matches = align_tokens(
    block.text,
    splits.map((t) => ({ t })),
  );
  if (matches.length !== splits.length) return undefined;
  return matches.map((m, i) => ({ index: i, text: splits[i].trim(), start: m.start, end: m.end }));
}

/** The blocks of an OCR result with their lines, text and maps; sentences are left to `block_part`. */
function block_skeleton(ocr: OcrResult, lang: string): { blocks: LensBlock[]; lines: LensLine[] } {
  const blocks: LensBlock[] = [];
  const lines: LensLine[] = [];
  const spaced = !writes_without_spaces(lang);
  group_lines(ocr.lines).forEach((group, index) => {
    const block: LensBlock = { index, lines: [], text: '', bbox: group[0].bbox, sentences: [], map: [] };
    for (const ocr_line of group) {
      if (spaced && block.lines.length > 0) {
        block.text += ' ';
        block.map.push(null);
      }
      const cps = Array.from(ocr_line.text);
      const line: LensLine = {
        index: lines.length,
        block: index,
        text: ocr_line.text,
        cps,
        bbox: ocr_line.bbox,
        chars: ocr_line.chars ?? [],
        offset: block.map.length,
      };
      cps.forEach((_, i) => block.map.push([line.index, i]));
      block.text += ocr_line.text;
      block.lines.push(line);
      lines.push(line);
    }
    block.bbox = union_box(block.lines.map((l) => l.bbox)) ?? group[0].bbox;
    blocks.push(block);
  });
  return { blocks, lines };
}

/** One block's share of the layout, with the inputs it was made from. */
interface BlockPart {
  tokens: WordToken[] | undefined;
  splits: string[] | undefined;
  block: LensBlock;
  words: LensWord[];
}

/** A block's sentences and words; the block itself is kept from `prev` when its splits did not change. */
function block_part(
  lang: string,
  base: LensBlock,
  lines: LensLine[],
  tokens: WordToken[] | undefined,
  splits: string[] | undefined,
  prev: BlockPart | undefined,
): BlockPart {
  const block =
    prev && prev.splits === splits
      ? prev.block
      : { ...base, sentences: split_sentences_by(base, splits) ?? segment_sentences(base.text, lang) };
  const has_tokens = !!tokens && tokens.length > 0;
  const spaced = !writes_without_spaces(lang);
  const words =
    has_tokens && !spaced
      ? words_from_tokens(lang, block, lines, tokens)
      : has_tokens
        ? attach_tokens(block, words_from_segments(lang, block), tokens)
        : words_from_segments(lang, block);
  return { tokens, splits, block, words };
}

interface LayoutMemo {
  ocr: OcrResult | null | undefined;
  lang: string;
  tokens: Readonly<Record<number, WordToken[]>>;
  splits: Readonly<Record<number, string[]>>;
  skeleton: { blocks: LensBlock[]; lines: LensLine[] };
  parts: BlockPart[];
  layout: LensLayout;
}

let last: LayoutMemo | undefined;

/**
 * The layout of an OCR result. The last one is kept, since it is asked for again on every render; for
 * the same OCR result and language, a block whose tokens and splits did not change keeps its block and
 * word objects, so a streamed gloss lays out only its own block and the other words are not drawn again.
 */
export function build_lens_layout(
  ocr: OcrResult | null | undefined,
  lang: string,
  tokens: Readonly<Record<number, WordToken[]>> = {},
  splits: Readonly<Record<number, string[]>> = {},
): LensLayout {
  if (last && last.ocr === ocr && last.lang === lang && last.tokens === tokens && last.splits === splits)
    return last.layout;
  if (!ocr) {
    const skeleton = { blocks: [], lines: [] };
    last = { ocr, lang, tokens, splits, skeleton, parts: [], layout: { blocks: [], lines: [], words: [] } };
    return last.layout;
  }
  const earlier = last && last.ocr === ocr && last.lang === lang ? last : undefined;
  const skeleton = earlier?.skeleton ?? block_skeleton(ocr, lang);
  const parts = skeleton.blocks.map((base, i) => {
    const prev = earlier?.parts[i];
    if (prev && prev.tokens === tokens[i] && prev.splits === splits[i]) return prev;
    return block_part(lang, base, skeleton.lines, tokens[i], splits[i], prev);
  });
  const layout = { blocks: parts.map((p) => p.block), lines: skeleton.lines, words: parts.flatMap((p) => p.words) };
  last = { ocr, lang, tokens, splits, skeleton, parts, layout };
  return layout;
}

// ---- Reading the layout ----

/** The index of the sentence holding a block offset; else the first after it; else the last. */
export function sentence_at(block: Pick<LensBlock, 'sentences'>, offset: number): number {
  const { sentences } = block;
  const inside = sentences.find((s) => s.start <= offset && offset < s.end);
  if (inside) return inside.index;
  const after = sentences.find((s) => s.start > offset);
  if (after) return after.index;
  return sentences.length > 0 ? sentences[sentences.length - 1].index : 0;
}

/** The piece a word selection stands on: a word before punctuation covering the same position. */
export function word_at_selection(layout: LensLayout, selection: Selection | null | undefined): LensWord | undefined {
  if (selection?.kind !== 'word') return undefined;
  const { line, index } = selection;
  const on_line = layout.words.filter((w) => w.line === line && w.start <= index && index < w.end);
  return on_line.find((w) => w.isWord) ?? on_line[0];
}

/** The learner's saved item for a piece: by its text, else its dictionary form, else its token text. */
export function status_of(
  word: Pick<LensWord, 'norm' | 'token'>,
  index: ReadonlyMap<string, StatusEntry>,
  lang: string,
): StatusEntry | undefined {
  const keys = [word.norm, word.token?.l, word.token?.t];
  for (const [i, key] of keys.entries()) {
    if (!key) continue;
    const found = index.get(i === 0 ? key : normalize_term(key, lang));
    if (found) return found;
  }
  return undefined;
}

/** The words (not punctuation) by block, then by block offset. */
export function reading_order(layout: LensLayout): LensWord[] {
  return layout.words.filter((w) => w.isWord).sort((a, b) => a.block - b.block || a.bStart - b.bStart);
}

export function sentence_text(block: LensBlock, index: number): string {
  return block.sentences[index]?.text ?? block.text;
}

export function range_text(block: LensBlock, start: number, end: number): string {
  return Array.from(block.text).slice(start, end).join('').trim();
}

/** The key of a word's lookup: the same word in another sentence is another lookup. */
export function word_key(lang: string, text: string, sentence: string): string {
  return `${lang}|${text}|${sentence}`;
}

export function sentence_key(lang: string, text: string): string {
  return `${lang}|${text}`;
}
