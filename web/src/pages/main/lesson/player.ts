// The lesson player's rules as a pure step function: which events count, what each one adds to the tally,
// the combo and the XP, when a missed exercise comes back, and finishing once. The page runs the effects
// (sounds, writes, speech) the step hands back.
import {
  type LessonContext,
  type LessonExercise,
  type SentenceState,
  fill_sentence_exercise,
  insert_retry,
  is_unfilled,
  prepare_current,
} from '../../../engine/exercises';
import type { Item } from '../../../engine/items';
import { XP } from '../../../engine/progress';
import { lesson_score, stars_for_score } from '../../../engine/lessons';
import { type LessonAnswer, type LessonFeedback, lesson_feedback } from './feedback';

/** XP of one right card in the speed round. */
export const SPEED_CARD_XP = 1;

export interface Tally {
  correct: number;
  attempts: number;
  bestCombo: number;
  xp: number;
  speedXp: number;
  wrong: Record<string, number>;
  speed: { correct: number; total: number } | null;
  startedAt: number;
}

export interface LessonResult {
  score: number;
  stars: number;
  xp: number;
  elapsed: number;
  bestCombo: number;
  words: { item: Item; misses: number }[];
  speed: { correct: number; total: number } | null;
  previousBest: number;
  replay: boolean;
}

export interface PlayerState {
  queue: LessonExercise[];
  position: number;
  planned: number;
  completed: string[];
  sentences: SentenceState;
  feedback: LessonFeedback | null;
  result: LessonResult | null;
  combo: number;
  /** Whether anything at all was answered (a pair, a card or a single answer). */
  touched: boolean;
  tally: Tally;
}

export interface PlayerSetup {
  ctx: LessonContext;
  items: readonly Item[];
  best: number;
  replay: boolean;
  autoplay: boolean;
}

export type PlayerEvent =
  | { type: 'intro_done'; id: string }
  | { type: 'answer'; id: string; answer: LessonAnswer }
  | { type: 'pair'; id: string; item: string; right: boolean }
  | { type: 'match_end'; id: string; mistakes: number }
  | { type: 'card'; id: string; right: boolean }
  | { type: 'speed_end'; id: string; correct: number; total: number }
  | { type: 'skip'; id: string }
  | { type: 'continue' }
  | { type: 'sentences'; state: SentenceState };

export type PlayerEffect =
  | { kind: 'sound'; sound: 'correct' | 'wrong' | 'combo' | 'complete' }
  | { kind: 'review'; item: string; correct: boolean }
  | { kind: 'save_xp'; xp: number }
  | { kind: 'xp_pop'; amount: number }
  | { kind: 'speak'; text: string; lang: string }
  | { kind: 'finish'; score: number };

const SINGLE = new Set(['listen', 'translate', 'cloze', 'build', 'write']);

export function start_player(queue: LessonExercise[], ctx: LessonContext, now: number): PlayerState {
  const loading: SentenceState = { status: 'loading' };
  return {
    queue: queue.length ? prepare_current(queue, 0, loading, ctx) : [],
    position: 0,
    planned: Math.max(1, new Set(queue.map((e) => e.origin)).size),
    completed: [],
    sentences: loading,
    feedback: null,
    result: null,
    combo: 0,
    touched: false,
    tally: { correct: 0, attempts: 0, bestCombo: 0, xp: 0, speedXp: 0, wrong: {}, speed: null, startedAt: now },
  };
}

export const current_exercise = (s: PlayerState): LessonExercise | undefined => s.queue[s.position];

export function progress_of(s: PlayerState): number {
  return s.result ? 1 : Math.min(1, s.completed.length / s.planned);
}

function complete(s: PlayerState, origin: string): string[] {
  return s.completed.includes(origin) ? s.completed : [...s.completed, origin];
}

function with_combo(s: PlayerState, combo: number): PlayerState {
  return { ...s, combo, tally: { ...s.tally, bestCombo: Math.max(s.tally.bestCombo, combo) } };
}

/** The combo sound, played a moment after a right answer that brings the combo to a multiple of five. */
function combo_sound(combo: number, effects: PlayerEffect[]) {
  if (combo > 0 && combo % 5 === 0) effects.push({ kind: 'sound', sound: 'combo' });
}

function finish(s: PlayerState, setup: PlayerSetup, now: number, effects: PlayerEffect[]): PlayerState {
  if (s.result) return s;
  const score = lesson_score(s.tally.correct, s.tally.attempts);
  const xp = s.tally.xp + XP.lessonComplete;
  effects.push(
    { kind: 'finish', score },
    { kind: 'xp_pop', amount: XP.lessonComplete },
    { kind: 'sound', sound: 'complete' },
  );
  return {
    ...s,
    feedback: null,
    tally: { ...s.tally, xp },
    result: {
      score,
      stars: stars_for_score(score),
      xp,
      elapsed: now - s.tally.startedAt,
      bestCombo: s.tally.bestCombo,
      words: setup.items.map((item) => ({ item, misses: s.tally.wrong[item.id] ?? 0 })),
      speed: s.tally.speed,
      previousBest: setup.best,
      replay: setup.replay,
    },
  };
}

function advance(s: PlayerState, setup: PlayerSetup, now: number, effects: PlayerEffect[]): PlayerState {
  const next = s.position + 1;
  if (next >= s.queue.length) return finish({ ...s, feedback: null }, setup, now, effects);
  return { ...s, position: next, queue: prepare_current(s.queue, next, s.sentences, setup.ctx), feedback: null };
}

/** One event applied to the player: the next state and what the page must do about it. */
export function step(
  s: PlayerState,
  event: PlayerEvent,
  setup: PlayerSetup,
  now: number,
): { state: PlayerState; effects: PlayerEffect[] } {
  const effects: PlayerEffect[] = [];
  const done = (state: PlayerState) => ({ state, effects });
  if (event.type === 'sentences') {
    const next = { ...s, sentences: event.state };
    const current = current_exercise(next);
    if (!next.result && is_unfilled(current))
      next.queue = prepare_current(next.queue, next.position, event.state, setup.ctx);
    return done(next);
  }
  if (s.result) return done(s);
  if (event.type === 'continue') {
    if (!s.feedback) return done(s);
    return done(advance(s, setup, now, effects));
  }
  const current = current_exercise(s);
  // Late reports of an exercise that is no longer shown are dropped.
  if (!current || current.id !== event.id) return done(s);

  switch (event.type) {
    case 'intro_done':
      if (current.kind !== 'intro' || s.feedback) return done(s);
      return done(advance({ ...s, completed: complete(s, current.origin) }, setup, now, effects));
    case 'skip': {
      if (!is_unfilled(current)) return done(s);
      const queue = s.queue.slice();
      queue[s.position] = fill_sentence_exercise(current, setup.ctx, null);
      return done({ ...s, queue });
    }
    case 'answer': {
      if (s.feedback || !SINGLE.has(current.kind) || !('item' in current)) return done(s);
      const { answer } = event;
      const item = current.item;
      let next: PlayerState = { ...s, touched: true };
      effects.push({ kind: 'review', item: item.id, correct: answer.correct });
      if (answer.correct) {
        next = with_combo(next, s.combo + 1);
        next.tally = {
          ...next.tally,
          attempts: s.tally.attempts + 1,
          correct: s.tally.correct + 1,
          xp: s.tally.xp + XP.lessonExercise,
        };
        next.completed = complete(s, current.origin);
        effects.push({ kind: 'save_xp', xp: XP.lessonExercise }, { kind: 'xp_pop', amount: XP.lessonExercise });
        effects.push({ kind: 'sound', sound: 'correct' });
        combo_sound(next.combo, effects);
      } else {
        next = { ...next, combo: 0 };
        next.tally = {
          ...next.tally,
          attempts: s.tally.attempts + 1,
          wrong: { ...s.tally.wrong, [item.id]: (s.tally.wrong[item.id] ?? 0) + 1 },
        };
        next.queue = insert_retry(s.queue, s.position, current, setup.ctx);
        effects.push({ kind: 'sound', sound: 'wrong' });
      }
      if (setup.autoplay && (current.kind === 'translate' || current.kind === 'write'))
        effects.push({ kind: 'speak', text: item.term, lang: item.lang });
      next.feedback = lesson_feedback(current, { answer }, next.combo);
      return done(next);
    }
    case 'pair': {
      if (current.kind !== 'match' || s.feedback) return done(s);
      if (!event.right) return done({ ...s, combo: 0, touched: true });
      const next = with_combo({ ...s, touched: true }, s.combo + 1);
      next.tally = { ...next.tally, xp: next.tally.xp + XP.lessonExercise };
      effects.push({ kind: 'review', item: event.item, correct: true });
      effects.push({ kind: 'save_xp', xp: XP.lessonExercise }, { kind: 'xp_pop', amount: XP.lessonExercise });
      combo_sound(next.combo, effects);
      return done(next);
    }
    case 'match_end':
      if (current.kind !== 'match' || s.feedback) return done(s);
      return done({
        ...s,
        completed: complete(s, current.origin),
        feedback: lesson_feedback(current, { mistakes: event.mistakes }, s.combo),
      });
    case 'card': {
      if (current.kind !== 'speed' || s.feedback) return done(s);
      if (!event.right) return done({ ...s, combo: 0, touched: true });
      const next = with_combo({ ...s, touched: true }, s.combo + 1);
      next.tally = { ...next.tally, xp: next.tally.xp + SPEED_CARD_XP, speedXp: next.tally.speedXp + SPEED_CARD_XP };
      effects.push({ kind: 'xp_pop', amount: SPEED_CARD_XP });
      combo_sound(next.combo, effects);
      return done(next);
    }
    case 'speed_end': {
      if (current.kind !== 'speed' || s.feedback) return done(s);
      const xp = s.tally.speedXp;
      if (xp > 0) effects.push({ kind: 'save_xp', xp });
      effects.push({ kind: 'sound', sound: 'correct' });
      const speed = { correct: event.correct, total: event.total };
      return done({
        ...s,
        completed: complete(s, current.origin),
        tally: { ...s.tally, speed, speedXp: 0 },
        feedback: lesson_feedback(current, { speed: { ...speed, xp } }, s.combo),
      });
    }
  }
  return done(s);
}

/** The first step of an empty queue: a lesson with nothing to ask finishes at once. */
export function finish_if_empty(
  s: PlayerState,
  setup: PlayerSetup,
  now: number,
): { state: PlayerState; effects: PlayerEffect[] } {
  const effects: PlayerEffect[] = [];
  return { state: s.queue.length ? s : finish(s, setup, now, effects), effects };
}
