// The exercise queue of one lesson: intro cards with quick checks, a practice block drawn from seven slots
// under quotas, matching and a speed round; plus the choice lists, blanks, tiles and retries they need.
// Pure apart from random choices (the pages' random source) and fresh ids.
import { writes_without_spaces } from '../lib/languages';
import { new_id } from '../db';
import { segment_words } from '../lib/segment';
import { random, random_int } from '../lib/random';
import { pick_random, shuffle } from '../lib/lists';
import type { Item } from './items';
import {
  type ExampleSentence,
  choice_key,
  has_meaning,
  meaning_text,
  short_meaning,
  strip_term_notes,
} from './lessons';
import { fold_text } from '../lib/text';

export interface LessonContext {
  items: readonly Item[];
  pool: readonly Item[];
}

export interface LessonChoice {
  id: string;
  text: string;
  reading?: string | null;
  correct: boolean;
}

export type Direction = 'toNative' | 'toTarget';

export interface ClozeData {
  sentence: ExampleSentence;
  before: string;
  answer: string;
  after: string;
  choices: LessonChoice[];
}

export interface Tile {
  id: string;
  text: string;
}

export interface BuildData {
  sentence: ExampleSentence;
  tiles: Tile[];
  answer: string[];
  joiner: string;
}

export interface MatchPair {
  id: string;
  item: Item;
  term: string;
  reading: string | null;
  meaning: string;
}

interface Planned {
  id: string;
  origin: string;
  retry?: boolean;
  tries?: number;
}

export type LessonExercise = Planned &
  (
    | { kind: 'intro'; item: Item; n: number; of: number }
    | { kind: 'listen'; item: Item; choices: LessonChoice[] }
    | { kind: 'translate'; item: Item; direction: Direction; quick: boolean; choices: LessonChoice[] }
    | { kind: 'write'; item: Item; direction: Direction }
    | { kind: 'cloze'; item: Item; data?: ClozeData }
    | { kind: 'build'; item: Item; data?: BuildData }
    | { kind: 'match'; pairs: MatchPair[] }
    | { kind: 'speed'; items: Item[]; decoys: string[]; seconds: number }
  );

/** What the lesson screen knows of the AI example sentences. */
export type SentenceState =
  { status: 'loading' } | { status: 'ready'; sentences: ReadonlyMap<string, ExampleSentence> } | { status: 'failed' };

export type Slot = 'listen' | 'toNative' | 'toTarget' | 'cloze' | 'writeNative' | 'build' | 'writeTarget';

export const SPEED_SECONDS = 30;
const MATCH_MEANING_MAX = 36;
const SPEED_MEANING_MAX = 42;

type Body = LessonExercise extends infer E ? (E extends Planned ? Omit<E, keyof Planned> : never) : never;

function planned(body: Body): LessonExercise {
  const id = new_id();
  return { ...body, id, origin: id } as LessonExercise;
}

export function exercise_item(exercise: LessonExercise | undefined): Item | undefined {
  return exercise && 'item' in exercise ? exercise.item : undefined;
}

function word_of(exercise: LessonExercise | undefined): string | null {
  return exercise_item(exercise)?.id ?? null;
}

export function is_unfilled(exercise: LessonExercise | undefined): boolean {
  return !!exercise && (exercise.kind === 'cloze' || exercise.kind === 'build') && !exercise.data;
}

// ---- Choices ----

function pos_of(item: Item): string {
  return (item.pos ?? '').trim().toLowerCase();
}

/** Other words to offer as wrong answers: same lesson and same part of speech first, with some chance. */
export function distractor_candidates(item: Item, ctx: LessonContext): Item[] {
  const taken = new Set([item.id]);
  const keyed: { item: Item; key: number }[] = [];
  const pos = pos_of(item);
  for (const [list, base] of [
    [ctx.items, 0],
    [ctx.pool, 0.5],
  ] as const) {
    for (const candidate of list) {
      if (taken.has(candidate.id) || candidate.lang !== item.lang) continue;
      taken.add(candidate.id);
      const same_pos = pos !== '' && pos_of(candidate) === pos;
      keyed.push({ item: candidate, key: base + (same_pos ? 0 : 0.45) + random() * 0.9 });
    }
  }
  return keyed.sort((a, b) => a.key - b.key).map((k) => k.item);
}

export function meaning_choices(item: Item, ctx: LessonContext): LessonChoice[] {
  const correct = meaning_text(item);
  const choices: LessonChoice[] = [{ id: item.id, text: correct, correct: true }];
  const seen = new Set([fold_text(correct)]);
  for (const candidate of distractor_candidates(item, ctx)) {
    if (choices.length >= 4) break;
    const text = meaning_text(candidate);
    const key = fold_text(text);
    if (!key || seen.has(key)) continue;
    seen.add(key);
    choices.push({ id: candidate.id, text, correct: false });
  }
  return shuffle(choices);
}

/** Words to pick from; with sound, no two of them are read alike. */
export function term_choices(
  item: Item,
  ctx: LessonContext,
  options: { text?: string; sound?: boolean } = {},
): LessonChoice[] {
  const text = options.text ?? item.term;
  const choices: LessonChoice[] = [
    { id: item.id, text, reading: text === item.term ? item.reading : null, correct: true },
  ];
  const terms = new Set([choice_key(text, item.lang), choice_key(item.term, item.lang)]);
  const sounds = new Set(options.sound ? [choice_key(item.reading || item.term, item.lang)] : []);
  for (const candidate of distractor_candidates(item, ctx)) {
    if (choices.length >= 4) break;
    const key = choice_key(candidate.term, item.lang);
    if (!key || terms.has(key)) continue;
    if (options.sound) {
      const sound = choice_key(candidate.reading || candidate.term, item.lang);
      if (sounds.has(sound)) continue;
      sounds.add(sound);
    }
    terms.add(key);
    choices.push({ id: candidate.id, text: candidate.term, reading: candidate.reading, correct: false });
  }
  return shuffle(choices);
}

// ---- Practice block ----

const SLOT_WEIGHT: Record<Slot, number> = {
  listen: 0,
  toNative: 0.2,
  toTarget: 0.8,
  cloze: 1.4,
  writeNative: 1.8,
  build: 2.3,
  writeTarget: 2.8,
};
const RECOGNITION: readonly Slot[] = ['listen', 'toTarget', 'toNative'];
const PRODUCTION: readonly Slot[] = ['writeNative', 'cloze', 'build', 'writeTarget'];
const EXCLUSIVE: Partial<Record<Slot, Slot>> = { writeNative: 'writeTarget', writeTarget: 'writeNative' };

export function practice_quotas(words: number, listening: boolean): Record<Slot, number> {
  const m = Math.max(1, words);
  return {
    listen: listening ? Math.ceil(m / 2) + 1 : 0,
    toNative: m,
    toTarget: m,
    cloze: Math.max(1, Math.round(m / 2.5)),
    writeNative: Math.ceil(m / 2),
    build: Math.max(1, Math.round(m / 4)),
    writeTarget: Math.max(1, Math.round(m / 4)),
  };
}

function slot_exercise(item: Item, slot: Slot, ctx: LessonContext): LessonExercise {
  switch (slot) {
    case 'listen':
      return planned({ kind: 'listen', item, choices: term_choices(item, ctx, { sound: true }) });
    case 'toNative':
      return planned({
        kind: 'translate',
        item,
        direction: 'toNative',
        quick: false,
        choices: meaning_choices(item, ctx),
      });
    case 'toTarget':
      return planned({
        kind: 'translate',
        item,
        direction: 'toTarget',
        quick: false,
        choices: term_choices(item, ctx),
      });
    case 'writeNative':
      return planned({ kind: 'write', item, direction: 'toNative' });
    case 'writeTarget':
      return planned({ kind: 'write', item, direction: 'toTarget' });
    case 'cloze':
      return planned({ kind: 'cloze', item });
    case 'build':
      return planned({ kind: 'build', item });
  }
}

/** The (word, slot) picks of the practice block before they are ordered; exported for the quota checks. */
export function practice_picks(items: readonly Item[], listening: boolean): { item: Item; slot: Slot }[] {
  const quota = practice_quotas(items.length, listening);
  const count: Record<Slot, number> = {
    listen: 0,
    toNative: 0,
    toTarget: 0,
    cloze: 0,
    writeNative: 0,
    build: 0,
    writeTarget: 0,
  };
  const pick = (group: readonly Slot[], used: Set<Slot>): Slot | null => {
    const open = group.filter((s) => !used.has(s) && count[s] < quota[s]);
    if (!open.length) return null;
    const least = Math.min(...open.map((s) => count[s]));
    const lowest = open.filter((s) => count[s] === least);
    const slot = lowest[random_int(lowest.length)];
    count[slot]++;
    used.add(slot);
    const partner = EXCLUSIVE[slot];
    if (partner) used.add(partner);
    return slot;
  };
  const thirds = new Set(pick_random(items, Math.ceil(items.length / 3)).map((i) => i.id));
  const picks: { item: Item; slot: Slot }[] = [];
  for (const item of shuffle(items)) {
    if (!has_meaning(item)) {
      if (listening) picks.push({ item, slot: 'listen' });
      continue;
    }
    const used = new Set<Slot>();
    const chosen = [pick(RECOGNITION, used), pick(PRODUCTION, used) ?? pick(RECOGNITION, used)];
    if (thirds.has(item.id)) chosen.push(pick([...RECOGNITION, ...PRODUCTION], used));
    for (const slot of chosen) if (slot) picks.push({ item, slot });
  }
  return picks;
}

export function plan_practice(items: readonly Item[], ctx: LessonContext, listening: boolean): LessonExercise[] {
  return practice_picks(items, listening)
    .map((pick) => ({ pick, key: SLOT_WEIGHT[pick.slot] + random() * 2.4 }))
    .sort((a, b) => a.key - b.key)
    .map(({ pick }) => slot_exercise(pick.item, pick.slot, ctx));
}

/** Reorders so the same word is not asked twice in a row, keeping the order where it can. */
export function spread_items(list: readonly LessonExercise[], previous?: LessonExercise): LessonExercise[] {
  const remaining = list.slice();
  const out: LessonExercise[] = [];
  let last = word_of(previous);
  while (remaining.length) {
    const counts = new Map<string, number>();
    for (const e of remaining) {
      const w = word_of(e);
      if (w !== null) counts.set(w, (counts.get(w) ?? 0) + 1);
    }
    const limit = Math.ceil((remaining.length - 1) / 2);
    let at = -1;
    for (const [w, n] of counts) {
      if (w !== last && n > limit) {
        at = remaining.findIndex((e) => word_of(e) === w);
        break;
      }
    }
    if (at < 0) at = remaining.findIndex((e) => word_of(e) === null || word_of(e) !== last);
    if (at < 0) at = 0;
    const [placed] = remaining.splice(at, 1);
    out.push(placed);
    last = word_of(placed);
  }
  return out;
}

// ---- Matching and speed ----

export function build_match(ctx: LessonContext): LessonExercise | null {
  const lang = ctx.items[0]?.lang;
  const candidates = [
    ...shuffle(ctx.items.filter(has_meaning)),
    ...shuffle(ctx.pool.filter((i) => has_meaning(i) && i.lang === lang)),
  ];
  const pairs: MatchPair[] = [];
  const terms = new Set<string>();
  const meanings = new Set<string>();
  const paired = new Set<string>();
  for (const item of candidates) {
    if (pairs.length >= 5) break;
    const meaning = short_meaning(meaning_text(item), MATCH_MEANING_MAX);
    const term_key = choice_key(item.term, item.lang);
    const meaning_key = fold_text(meaning);
    if (!term_key || terms.has(term_key) || !meaning_key || meanings.has(meaning_key) || paired.has(item.id)) continue;
    terms.add(term_key);
    meanings.add(meaning_key);
    paired.add(item.id);
    pairs.push({ id: item.id, item, term: item.term, reading: item.reading, meaning });
  }
  return pairs.length >= 3 ? planned({ kind: 'match', pairs }) : null;
}

export function build_speed(ctx: LessonContext): LessonExercise | null {
  const items = ctx.items.filter(has_meaning);
  if (items.length < 3) return null;
  const decoys = [
    ...new Set(
      [...ctx.items, ...ctx.pool].filter(has_meaning).map((i) => short_meaning(meaning_text(i), SPEED_MEANING_MAX)),
    ),
  ];
  return planned({ kind: 'speed', items, decoys, seconds: SPEED_SECONDS });
}

// ---- The plan ----

export interface PlanOptions {
  pool?: readonly Item[];
  introduce?: 'none' | 'all' | readonly string[];
  listening?: boolean;
}

export function plan_lesson(
  items: readonly Item[],
  sentences: ReadonlyMap<string, ExampleSentence> | null | undefined,
  options: PlanOptions = {},
): LessonExercise[] {
  const ctx: LessonContext = { items, pool: options.pool ?? [] };
  const introduce = options.introduce ?? 'all';
  const listening = options.listening ?? true;
  const introduced =
    introduce === 'none' ? [] : introduce === 'all' ? items.slice() : items.filter((i) => introduce.includes(i.id));
  const queue: LessonExercise[] = [];
  for (let i = 0; i < introduced.length; i += 2) {
    const pair = introduced.slice(i, i + 2);
    pair.forEach((item, k) => queue.push(planned({ kind: 'intro', item, n: i + k + 1, of: introduced.length })));
    for (const item of shuffle(pair.filter(has_meaning)))
      queue.push(
        planned({ kind: 'translate', item, direction: 'toNative', quick: true, choices: meaning_choices(item, ctx) }),
      );
  }
  queue.push(...spread_items(plan_practice(items, ctx, listening), queue.at(-1)));
  const match = build_match(ctx);
  if (match) queue.push(match);
  const speed = build_speed(ctx);
  if (speed) queue.push(speed);
  return sentences ? queue.map((e) => fill_sentence_exercise(e, ctx, sentences)) : queue;
}

// ---- Finding a word in a sentence ----

const WORD_CHAR_BEFORE = /[\p{L}\p{M}\p{N}]$/u;
const WORD_CHAR_AFTER = /^[\p{L}\p{M}\p{N}]/u;

function term_forms(item: Item): string[] {
  const forms = [item.term, strip_term_notes(item.term), ...item.forms, item.lemma ?? ''];
  const words = item.term.trim().split(/\s+/u);
  if (!writes_without_spaces(item.lang) && words.length >= 2 && words[0].length <= 3)
    forms.push(words.slice(1).join(' '));
  const unique = [...new Set(forms.map((f) => f.trim()).filter(Boolean))];
  return unique.sort((a, b) => b.length - a.length);
}

function find_form(
  sentence: string,
  forms: readonly string[],
  whole_words: boolean,
): { start: number; end: number } | null {
  for (const form of forms) {
    let at = sentence.indexOf(form);
    while (at >= 0) {
      const end = at + form.length;
      if (!whole_words || (!WORD_CHAR_BEFORE.test(sentence.slice(0, at)) && !WORD_CHAR_AFTER.test(sentence.slice(end))))
        return { start: at, end };
      at = sentence.indexOf(form, at + 1);
    }
  }
  return null;
}

/** Where the word stands in a sentence; in languages with spaces only as a whole word. */
export function locate_term(sentence: string, item: Item): { start: number; end: number } | null {
  const forms = term_forms(item);
  const whole_words = !writes_without_spaces(item.lang);
  const found = find_form(sentence, forms, whole_words);
  if (found) return found;
  const lower = sentence.toLowerCase();
  if (lower.length !== sentence.length) return null;
  const lowered = forms.filter((f) => f.toLowerCase().length === f.length).map((f) => f.toLowerCase());
  return find_form(lower, lowered, whole_words);
}

export function cloze_data(item: Item, sentence: ExampleSentence, ctx: LessonContext): ClozeData | null {
  const at = locate_term(sentence.sentence, item);
  if (!at) return null;
  const answer = sentence.sentence.slice(at.start, at.end);
  const choices = term_choices(item, ctx, { text: answer });
  if (choices.length < 3) return null;
  return {
    sentence,
    before: sentence.sentence.slice(0, at.start),
    answer,
    after: sentence.sentence.slice(at.end),
    choices,
  };
}

// ---- Sentence tiles ----

const JA_PARTICLES = new Set('は が を に へ で と も の や か よ ね'.split(' '));
const JA_FUNCTION_WORDS = new Set(
  (
    'は が を に へ で と も の や か よ ね な わ ぞ さ ば し から まで より には では とは にも でも とも ので のに けど けれど って ' +
    'ま ます まし ました ませ ません です でし でした だ だっ だった た て ない なかっ たい たく う よう ん した して します しました ' +
    'てる ている ちゃう じゃ ござい ください なさい'
  ).split(' '),
);
const ZH_PARTICLES = new Set('的 了 吗 呢 吧 着 过 们 地 得 啊 呀 嘛'.split(' '));

const OPENING = /^[\p{Ps}\p{Pi}¿¡]+$/u;
const CLOSING = /^[\p{Pe}\p{Pf}.,!?;:…。、，．！？：；]+$/u;
const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;
const BLANK = /^\s+$/u;
const PUNCT_OR_SYMBOL_START = /^[\p{P}\p{S}]/u;
const PUNCT_OR_SYMBOL_END = /[\p{P}\p{S}]$/u;
const NOT_CORE = /[\p{P}\p{S}\s]/gu;

const KATAKANA = /^[\p{Script=Katakana}ー・]+$/u;
const ENDS_KATAKANA = /[\p{Script=Katakana}ー]$/u;
const HIRAGANA = /^[\p{Script=Hiragana}ー]+$/u;
const ENDS_KANJI = /\p{Script=Han}$/u;

type MergeRule = (core: string, previous: string) => boolean;

export function merge_tiles(tiles: readonly string[], rule: MergeRule): string[] {
  const out: string[] = [];
  for (const tile of tiles) {
    const core = tile.replace(NOT_CORE, '');
    const previous = out.at(-1);
    if (
      previous !== undefined &&
      core &&
      !PUNCT_OR_SYMBOL_START.test(tile) &&
      !PUNCT_OR_SYMBOL_END.test(previous) &&
      rule(core, previous)
    )
      out[out.length - 1] = previous + tile;
    else out.push(tile);
  }
  return out;
}

const short_hiragana = (core: string) => HIRAGANA.test(core) && [...core].length <= 2;

function merge_japanese(tiles: readonly string[]): string[] {
  const t = merge_tiles(tiles, (core, prev) => KATAKANA.test(core) && ENDS_KATAKANA.test(prev));
  const n = merge_tiles(t, (core, prev) => short_hiragana(core) && ENDS_KANJI.test(prev) && !JA_PARTICLES.has(core));
  const r = merge_tiles(
    t,
    (core, prev) => JA_FUNCTION_WORDS.has(core) || (short_hiragana(core) && ENDS_KANJI.test(prev)),
  );
  const i = merge_tiles(r, (core) => short_hiragana(core));
  if (i.length >= 4) return i;
  if (r.length >= 3) return r;
  if (n.length >= 3) return n;
  return i;
}

/** The word tiles of a sentence to rebuild, or null when it makes fewer than 3 or more than 12. */
export function split_tiles(sentence: string, lang: string, segments?: readonly string[]): string[] | null {
  const parts = segments ?? segment_words(sentence.trim(), lang).map((s) => s.text);
  const spaced = !writes_without_spaces(lang);
  let tiles: string[] = [];
  let prefix = '';
  let glue = false;
  const append = (text: string) => (tiles[tiles.length - 1] += text);
  parts.forEach((part, i) => {
    if (BLANK.test(part)) return;
    if (LETTER_OR_DIGIT.test(part)) {
      if (glue && tiles.length) append(part);
      else tiles.push(prefix + part);
      prefix = '';
      glue = false;
      return;
    }
    const space_before = i > 0 && BLANK.test(parts[i - 1]);
    const space_after = i + 1 < parts.length && BLANK.test(parts[i + 1]);
    if (OPENING.test(part) || !tiles.length) prefix += part;
    else if (CLOSING.test(part)) append(part);
    else if (spaced && space_before && !space_after) prefix += part;
    else {
      append(part);
      if (spaced && !space_before && !space_after) glue = true;
    }
  });
  if (!tiles.length) return null;
  if (prefix) append(prefix);
  if (lang === 'ja') tiles = merge_japanese(tiles);
  else if (lang.startsWith('zh') || lang === 'yue') {
    const joined = merge_tiles(tiles, (core) => ZH_PARTICLES.has(core));
    if (joined.length >= 3) tiles = joined;
  }
  return tiles.length >= 3 && tiles.length <= 12 ? tiles : null;
}

/** A tile order that is not already the answer; reversed when shuffling keeps finding it. */
export function shuffle_tiles(tiles: readonly Tile[], answer: readonly string[]): Tile[] {
  const same = (order: readonly Tile[]) => order.every((t, i) => t.text === answer[i]);
  for (let attempt = 0; attempt < 8; attempt++) {
    const order = shuffle(tiles);
    if (!same(order)) return order;
  }
  return tiles.slice().reverse();
}

export function build_data(item: Item, sentence: ExampleSentence): BuildData | null {
  const answer = split_tiles(sentence.sentence, item.lang);
  if (!answer) return null;
  const tiles = answer.map((text) => ({ id: new_id(), text }));
  return { sentence, tiles: shuffle_tiles(tiles, answer), answer, joiner: writes_without_spaces(item.lang) ? '' : ' ' };
}

// ---- Filling, keeping back and retrying ----

/** A sentence exercise with its data, or the choice exercise that stands in when no sentence serves. */
export function fill_sentence_exercise(
  exercise: LessonExercise,
  ctx: LessonContext,
  sentences: ReadonlyMap<string, ExampleSentence> | null | undefined,
): LessonExercise {
  if (!is_unfilled(exercise) || (exercise.kind !== 'cloze' && exercise.kind !== 'build')) return exercise;
  const { item } = exercise;
  const sentence = sentences?.get(item.id);
  if (sentence) {
    if (exercise.kind === 'cloze') {
      const data = cloze_data(item, sentence, ctx);
      if (data) return { ...exercise, data };
    } else {
      const data = build_data(item, sentence);
      if (data) return { ...exercise, data };
    }
  }
  const keep: Planned = { id: exercise.id, origin: exercise.origin };
  if (exercise.retry !== undefined) keep.retry = exercise.retry;
  if (exercise.tries !== undefined) keep.tries = exercise.tries;
  if (!has_meaning(item)) return { ...keep, kind: 'listen', item, choices: term_choices(item, ctx, { sound: true }) };
  const direction: Direction = exercise.kind === 'cloze' ? 'toTarget' : 'toNative';
  const choices = direction === 'toTarget' ? term_choices(item, ctx) : meaning_choices(item, ctx);
  return { ...keep, kind: 'translate', item, direction, quick: false, choices };
}

/** The queue with the exercise at `position` playable, moved back while its sentence is still coming. */
export function prepare_current(
  queue: readonly LessonExercise[],
  position: number,
  state: SentenceState,
  ctx: LessonContext,
): LessonExercise[] {
  const current = queue[position];
  if (!is_unfilled(current)) return queue.slice();
  const out = queue.slice();
  if (state.status === 'loading') {
    const before = word_of(queue[position - 1]);
    const playable = (e: LessonExercise) =>
      !is_unfilled(e) && e.kind !== 'match' && e.kind !== 'speed' && e.kind !== 'intro';
    let swap = -1;
    for (let j = position + 1; j < out.length && swap < 0; j++)
      if (playable(out[j]) && word_of(out[j]) !== before) swap = j;
    for (let j = position + 1; j < out.length && swap < 0; j++) if (playable(out[j])) swap = j;
    if (swap >= 0) [out[position], out[swap]] = [out[swap], out[position]];
    return out;
  }
  out[position] = fill_sentence_exercise(current, ctx, state.status === 'ready' ? state.sentences : null);
  return out;
}

/** The copy of a missed exercise that comes back later; typing turns into choosing from its second return. */
export function retry_copy(exercise: LessonExercise, ctx: LessonContext): LessonExercise {
  const again = { ...exercise, id: new_id(), retry: true, tries: (exercise.tries ?? 0) + 1 } as LessonExercise;
  switch (again.kind) {
    case 'listen':
      return { ...again, choices: shuffle(again.choices) };
    case 'translate':
      return { ...again, quick: false, choices: shuffle(again.choices) };
    case 'cloze':
      return again.data ? { ...again, data: { ...again.data, choices: shuffle(again.data.choices) } } : again;
    case 'build':
      return again.data
        ? { ...again, data: { ...again.data, tiles: shuffle_tiles(again.data.tiles, again.data.answer) } }
        : again;
    case 'write': {
      if ((again.tries ?? 0) < 2 || !has_meaning(again.item)) return again;
      const { item, direction } = again;
      const choices = direction === 'toTarget' ? term_choices(item, ctx) : meaning_choices(item, ctx);
      return {
        id: again.id,
        origin: again.origin,
        retry: true,
        tries: again.tries,
        kind: 'translate',
        item,
        direction,
        quick: false,
        choices,
      };
    }
    default:
      return again;
  }
}

/** Puts the retry copy three to five exercises later, always before the matching and the speed round. */
export function insert_retry(
  queue: readonly LessonExercise[],
  position: number,
  exercise: LessonExercise,
  ctx: LessonContext,
): LessonExercise[] {
  let end = queue.findIndex((e, i) => i > position && (e.kind === 'match' || e.kind === 'speed'));
  if (end < 0) end = queue.length;
  if (end <= position) return queue.slice();
  const out = queue.slice();
  out.splice(Math.min(end, position + 3 + random_int(3)), 0, retry_copy(exercise, ctx));
  return out;
}
