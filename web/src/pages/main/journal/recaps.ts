// The journal's recaps: the choice of moments and words for a recap, the text the model reads, the
// checks on its answer, and the runner that keeps writing while the learner is on other pages.
import { create } from 'zustand';
import { is_abort } from '../../../ai/client';
import { journal_recap, type JournalRecap, type TermMeaning } from '../../../ai/study_tasks';
import { error_message } from '../../../bridge/errors';
import { add_days, day_key, start_of_day } from '../../../db';
import {
  type JournalBody,
  type JournalEntry,
  type JournalHighlight,
  type JournalQuestion,
  insert_journal_entry,
  list_journal_entries,
} from '../../../engine/journal';
import { list_items, type Item } from '../../../engine/items';
import { captures_since, type Moment } from '../../../engine/moments';
import { toast } from '../../../ui/kit';

// ---- Choosing what a recap is written from ----

const STUDY_KINDS = new Set(['word', 'phrase', 'char']);
const STUDY_STATUSES = new Set(['learning', 'new']);
const NOT_A_GAME = new Set(['Image', 'Talvenix', 'Vorn']);
export const RECAP_ITEMS_READ = 100;
export const RECAP_WORDS = 40;

export function is_study_word(item: Pick<Item, 'kind' | 'status'>): boolean {
  return STUDY_KINDS.has(item.kind) && STUDY_STATUSES.has(item.status);
}

/** The game most of the moments came from; the oldest one met wins a tie. Pictures name no game. */
export function recap_source(moments: readonly Pick<Moment, 'kind' | 'source'>[]): string | null {
  const counts = new Map<string, number>();
  for (const m of moments) {
    if (m.kind === 'image') continue;
    const name = (m.source ?? '').trim();
    if (!name || NOT_A_GAME.has(name)) continue;
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  let best: string | null = null;
  let best_count = 0;
  for (const [name, count] of counts) {
    if (count > best_count) {
      best = name;
      best_count = count;
    }
  }
  return best;
}

export const RECAP_BUDGET = 5600;
const SHARED_LINE_CHARS = 40;

const size_of = (texts: readonly string[]) => texts.reduce((n, t) => n + t.length + 5, 0);

/** The moments' texts the model reads: menu lines seen everywhere and repeats go, long texts are cut to fit. */
export function gather_recap_text(moments: readonly Pick<Moment, 'text'>[]): string[] {
  const per_moment = moments.map((m) =>
    (m.text ?? '')
      .split(/\r?\n/)
      .map((line) => line.replace(/\s+/gu, ' ').trim())
      .filter((line) => line !== '' && /\p{L}/u.test(line)),
  );

  let shared = new Set<string>();
  if (per_moment.length >= 4) {
    const seen_in = new Map<string, number>();
    for (const lines of per_moment) for (const line of new Set(lines)) seen_in.set(line, (seen_in.get(line) ?? 0) + 1);
    shared = new Set(
      [...seen_in]
        .filter(([line, n]) => line.length <= SHARED_LINE_CHARS && n > per_moment.length / 2)
        .map(([line]) => line),
    );
  }

  const used = new Set<string>();
  let texts: string[] = [];
  for (const lines of per_moment) {
    const kept: string[] = [];
    for (const line of lines) {
      if (shared.has(line) || used.has(line)) continue;
      used.add(line);
      kept.push(line);
    }
    const text = kept.join('\n');
    if (text.replace(/\s/gu, '').length >= 2) texts.push(text);
  }

  if (size_of(texts) <= RECAP_BUDGET) return texts;
  const limit = Math.max(200, Math.floor(RECAP_BUDGET / texts.length) - 5);
  texts = texts.map((t) => (t.length > limit ? `${t.slice(0, limit).trimEnd()}…` : t));
  if (size_of(texts) <= RECAP_BUDGET) return texts;
  const count = texts.length;
  const n = Math.max(1, Math.floor(RECAP_BUDGET / (limit + 6)));
  return Array.from({ length: Math.min(n, count) }, (_, k) => texts[Math.min(count - 1, Math.floor(k * (count / n)))]);
}

// ---- Reading the answer ----

const trimmed = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
const objects = (v: unknown): Record<string, unknown>[] =>
  Array.isArray(v)
    ? v.filter((e): e is Record<string, unknown> => typeof e === 'object' && e !== null && !Array.isArray(e))
    : [];

/** The index a quiz answer names: a number, digits, or an option's text; the count itself is the last option. */
export function quiz_answer(answer: unknown, options: readonly string[]): number | null {
  let index: number | null = null;
  if (typeof answer === 'number') index = answer;
  else if (typeof answer === 'string') {
    const text = answer.trim();
    if (/^\d+$/.test(text)) index = Number(text);
    else {
      const found = options.indexOf(text);
      if (found >= 0) index = found;
    }
  }
  if (index === null) return null;
  if (index === options.length) index = options.length - 1;
  return Number.isInteger(index) && index >= 0 && index < options.length ? index : null;
}

export function recap_title(reply: Pick<JournalRecap, 'title'>, game: string | null): string {
  return trimmed(reply.title) || (game ? `A day in ${game}` : "Today's adventure");
}

export function read_recap(reply: unknown): JournalBody {
  const r = (typeof reply === 'object' && reply !== null ? reply : {}) as Record<string, unknown>;
  const seen = new Set<string>();
  const highlights: JournalHighlight[] = [];
  for (const h of objects(r.highlights)) {
    const t = trimmed(h.t);
    const g = trimmed(h.g);
    if (!t || !g || seen.has(t)) continue;
    seen.add(t);
    const reading = trimmed(h.r);
    highlights.push(reading && reading !== t ? { t, g, r: reading } : { t, g });
  }
  const grammar = objects(r.grammar)
    .map((g) => ({ pattern: trimmed(g.pattern), explain: trimmed(g.explain) }))
    .filter((g) => g.pattern !== '');
  const quiz: JournalQuestion[] = [];
  for (const q of objects(r.quiz)) {
    const text = trimmed(q.q);
    const options = Array.isArray(q.options) ? q.options : [];
    if (!text || options.length < 2 || !options.every((o) => typeof o === 'string' && o.trim() !== '')) continue;
    const clean = options.map((o: string) => o.trim());
    const answer = quiz_answer(q.answer, clean);
    if (answer !== null) quiz.push({ q: text, options: clean, answer });
  }
  return { summary: trimmed(r.summary), summaryTr: trimmed(r.summaryTr), highlights, grammar, quiz };
}

// ---- The runner ----

export type RecapPhase = 'idle' | 'gathering' | 'writing' | 'saving' | 'saved' | 'error';

export interface RecapRequest {
  lang: string;
  captures: Moment[];
  day: string;
  wordsFrom: number;
  wordsTo: number;
}

export interface RecapState {
  phase: RecapPhase;
  lang: string | null;
  captures: Moment[];
  source: string | null;
  wordCount: number;
  draft: JournalRecap | null;
  request: RecapRequest | null;
  savedId: string | null;
  error: string | null;
}

const IDLE: Omit<RecapState, 'request'> = {
  phase: 'idle',
  lang: null,
  captures: [],
  source: null,
  wordCount: 0,
  draft: null,
  savedId: null,
  error: null,
};

export const RecapRunner = create<RecapState>()(() => ({ ...IDLE, request: null }));

export const NO_READABLE_TEXT = 'These moments have no readable text yet. Open one in the Lens, then try again.';
export const EMPTY_RECAP = 'The recap came back empty. Give it another try.';

export function is_busy(phase: RecapPhase): boolean {
  return phase === 'gathering' || phase === 'writing' || phase === 'saving';
}

let run_number = 0;
let running: AbortController | null = null;

/** "Read" in the saved toast: the main window routes by its address's hash. */
function open_journal(): void {
  globalThis.location.hash = '#/journal';
}

async function study_words(req: RecapRequest): Promise<TermMeaning[]> {
  const ids = new Set(req.captures.map((c) => c.id));
  const items = await list_items({ lang: req.lang }, 'newest', RECAP_ITEMS_READ);
  return items
    .filter(
      (i) =>
        is_study_word(i) &&
        ((i.createdAt >= req.wordsFrom && i.createdAt < req.wordsTo) || (i.captureId !== null && ids.has(i.captureId))),
    )
    .slice(0, RECAP_WORDS)
    .map((i) => ({ term: i.term, meaning: i.meaning }));
}

export async function run_recap(req: RecapRequest): Promise<void> {
  running?.abort();
  const controller = new AbortController();
  running = controller;
  const run = ++run_number;
  const current = () => run === run_number && !controller.signal.aborted;
  const captures = [...req.captures].sort((a, b) => a.createdAt - b.createdAt);
  const source = recap_source(captures);
  RecapRunner.setState({ ...IDLE, phase: 'gathering', lang: req.lang, captures, source, request: req });
  try {
    const texts = gather_recap_text(captures);
    if (texts.length === 0) throw new Error(NO_READABLE_TEXT);
    const words = await study_words(req);
    if (!current()) return;
    RecapRunner.setState({ phase: 'writing', wordCount: words.length });
    const reply = await journal_recap(texts, words, source, {
      signal: controller.signal,
      onPartial: (draft) => {
        if (current()) RecapRunner.setState({ draft });
      },
    });
    if (!current()) return;
    const body = read_recap(reply);
    if (!body.summary) throw new Error(EMPTY_RECAP);
    const title = recap_title(reply, source);
    RecapRunner.setState({ phase: 'saving', draft: { ...reply, title, summary: body.summary } });
    const id = await insert_journal_entry({
      day: req.day,
      lang: req.lang,
      source,
      title,
      body,
      captureIds: captures.map((c) => c.id),
    });
    if (run !== run_number) return;
    running = null;
    RecapRunner.setState({ phase: 'saved', savedId: id });
    const elsewhere = !globalThis.location?.hash?.startsWith('#/journal');
    toast.success('Recap saved to your journal', {
      description: title,
      ...(elsewhere ? { action: { label: 'Read', onClick: open_journal } } : {}),
    });
  } catch (error) {
    if (!current()) return;
    if (is_abort(error)) return;
    running = null;
    RecapRunner.setState({ phase: 'error', error: error_message(error) });
  }
}

export type TodayAnswer = 'started' | 'empty' | 'busy' | 'failed';

/** Today's recap: the unused moments of today (all of them when every one was used). */
export async function write_todays_recap(lang: string): Promise<TodayAnswer> {
  if (is_busy(RecapRunner.getState().phase)) return 'busy';
  const midnight = start_of_day().getTime();
  let moments: Moment[];
  let entries: JournalEntry[];
  try {
    [moments, entries] = await Promise.all([captures_since(midnight, lang), list_journal_entries(lang)]);
  } catch (error) {
    toast.error("Couldn't gather today's moments", { description: error_message(error) });
    return 'failed';
  }
  if (moments.length === 0) return 'empty';
  const used_ids = new Set(entries.flatMap((e) => e.captureIds));
  const unused = moments.filter((m) => !used_ids.has(m.id));
  const some_used = unused.length > 0 && unused.length < moments.length;
  const today = day_key();
  const newest_today = entries.filter((e) => e.day === today).reduce((t, e) => Math.max(t, e.createdAt), -Infinity);
  const words_from = some_used && Number.isFinite(newest_today) ? newest_today : midnight;
  void run_recap({
    lang,
    captures: unused.length > 0 ? unused : moments,
    day: today,
    wordsFrom: words_from,
    wordsTo: Date.now(),
  });
  return 'started';
}

/** A recap from moments the learner picked, dated on the newest one's day. */
export function write_recap_from_moments(lang: string, moments: readonly Moment[]): void {
  if (moments.length === 0) return;
  const times = moments.map((m) => m.createdAt);
  const newest = Math.max(...times);
  const oldest = Math.min(...times);
  void run_recap({
    lang,
    captures: [...moments],
    day: day_key(newest),
    wordsFrom: start_of_day(oldest).getTime(),
    wordsTo: start_of_day(add_days(newest, 1)).getTime(),
  });
}

export function cancel_recap(): void {
  run_number += 1;
  running?.abort();
  running = null;
  RecapRunner.setState({ ...IDLE });
}

export function retry_recap(): void {
  const req = RecapRunner.getState().request;
  if (req) void run_recap(req);
}

export function dismiss_recap(): void {
  const { phase } = RecapRunner.getState();
  if (phase === 'saved' || phase === 'error') RecapRunner.setState({ ...IDLE });
}
