import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { LessonExercise } from '../../../engine/exercises';
import { type RandomSource, seeded_source, set_random_source } from '../../../lib/random';
import {
  type PlayerEvent,
  type PlayerSetup,
  type PlayerState,
  finish_if_empty,
  progress_of,
  start_player,
  step,
} from './player';
import { test_item } from '../../../engine/test_items';

const words = ['uno', 'dos', 'tres', 'cuatro'].map((t) => test_item(t, { lang: 'es' }));
const [uno, dos, tres] = words;
const choices = [
  { id: 'c1', text: 'meaning of uno', correct: true },
  { id: 'c2', text: 'meaning of dos', correct: false },
];
const ex = (id: string, body: Record<string, unknown>): LessonExercise =>
  ({ id, origin: id, ...body }) as LessonExercise;
const translate = (id: string, item = uno) =>
  ex(id, { kind: 'translate', item, direction: 'toNative', quick: false, choices });

function setup(extra: Partial<PlayerSetup> = {}): PlayerSetup {
  return { ctx: { items: words, pool: [] }, items: words, best: 70, replay: false, autoplay: false, ...extra };
}

/** Runs events in order and keeps every effect. */
function play(queue: LessonExercise[], events: PlayerEvent[], options: Partial<PlayerSetup> = {}) {
  const s = setup(options);
  let state: PlayerState = start_player(queue, s.ctx, 1_000);
  const effects = [];
  for (const event of events) {
    const out = step(state, event, s, 61_000);
    state = out.state;
    effects.push(...out.effects);
  }
  return { state, effects };
}

const right = (id: string): PlayerEvent => ({ type: 'answer', id, answer: { correct: true, given: 'x' } });
const wrong = (id: string): PlayerEvent => ({ type: 'answer', id, answer: { correct: false, given: 'y' } });
const next: PlayerEvent = { type: 'continue' };

let previous: RandomSource;
beforeEach(() => (previous = set_random_source(seeded_source(3))));
afterEach(() => set_random_source(previous));

describe('the lesson accounting', () => {
  it('counts a right single answer: tally, combo, review, XP saved at once, completion and feedback', () => {
    const { state, effects } = play([translate('a'), translate('b', dos)], [right('a')]);
    expect(state.tally).toMatchObject({ attempts: 1, correct: 1, xp: 2, bestCombo: 1, wrong: {} });
    expect(state.combo).toBe(1);
    expect(state.completed).toEqual(['a']);
    expect(state.feedback).toMatchObject({ correct: true, term: { text: 'uno' }, text: 'meaning of uno' });
    expect(effects).toEqual([
      { kind: 'review', item: uno.id, correct: true },
      { kind: 'save_xp', xp: 2 },
      { kind: 'xp_pop', amount: 2 },
      { kind: 'sound', sound: 'correct' },
    ]);
  });

  it('counts a wrong single answer and brings the exercise back three to five later as a retry', () => {
    const queue = ['a', 'b', 'c', 'd', 'e', 'f', 'g'].map((id) => translate(id));
    const { state, effects } = play(queue, [right('a'), next, wrong('b')]);
    expect(state.tally).toMatchObject({ attempts: 2, correct: 1, xp: 2, wrong: { [uno.id]: 1 } });
    expect(state.combo).toBe(0);
    expect(state.completed).toEqual(['a']);
    expect(state.feedback).toMatchObject({ correct: false, title: 'Not quite', label: 'Correct answer:' });
    expect(effects.slice(-2)).toEqual([
      { kind: 'review', item: uno.id, correct: false },
      { kind: 'sound', sound: 'wrong' },
    ]);
    const at = state.queue.findIndex((e) => e.retry);
    expect(at - state.position).toBeGreaterThanOrEqual(3);
    expect(at - state.position).toBeLessThanOrEqual(5);
    expect(state.queue[at]).toMatchObject({ origin: 'b', retry: true, kind: 'translate' });
    expect(state.queue[at].id).not.toBe('b');
  });

  it('moves on from intro cards and matching without touching the score', () => {
    const pairs = words
      .slice(0, 3)
      .map((w) => ({ id: w.id, item: w, term: w.term, reading: null, meaning: w.meaning }));
    const queue = [ex('i', { kind: 'intro', item: uno, n: 1, of: 1 }), ex('m', { kind: 'match', pairs })];
    const { state, effects } = play(queue, [
      { type: 'intro_done', id: 'i' },
      { type: 'pair', id: 'm', item: uno.id, right: true },
      { type: 'pair', id: 'm', item: dos.id, right: false },
      { type: 'pair', id: 'm', item: dos.id, right: true },
      { type: 'pair', id: 'm', item: tres.id, right: true },
      { type: 'match_end', id: 'm', mistakes: 1 },
    ]);
    expect(state.tally).toMatchObject({ attempts: 0, correct: 0, xp: 6, bestCombo: 2 });
    expect(state.combo).toBe(2);
    expect(state.completed).toEqual(['i', 'm']);
    expect(state.feedback).toMatchObject({
      correct: true,
      title: 'All matched!',
      text: '1 slip along the way — no worries.',
      combo: 2,
    });
    // Only right pairs go to the cards; a wrong pair costs the combo only.
    expect(effects.filter((e) => e.kind === 'review')).toEqual([
      { kind: 'review', item: uno.id, correct: true },
      { kind: 'review', item: dos.id, correct: true },
      { kind: 'review', item: tres.id, correct: true },
    ]);
  });

  it('shows speed-round XP at once and saves it in one write when the round ends', () => {
    const queue = [ex('s', { kind: 'speed', items: words, decoys: [], seconds: 30 })];
    const { state, effects } = play(queue, [
      { type: 'card', id: 's', right: true },
      { type: 'card', id: 's', right: true },
      { type: 'card', id: 's', right: false },
      { type: 'card', id: 's', right: true },
      { type: 'speed_end', id: 's', correct: 3, total: 4 },
    ]);
    expect(state.tally).toMatchObject({ xp: 3, speed: { correct: 3, total: 4 }, attempts: 0 });
    expect(effects.filter((e) => e.kind === 'save_xp')).toEqual([{ kind: 'save_xp', xp: 3 }]);
    expect(state.feedback).toMatchObject({ title: 'Round complete!', text: '3 correct of 4 · +3 XP' });
    expect(state.feedback?.combo).toBeUndefined();
  });

  it('plays the combo sound each time the combo reaches a multiple of five', () => {
    const queue = Array.from({ length: 10 }, (_, i) => translate(`q${i}`));
    const events = queue.flatMap((e) => [right(e.id), next]);
    const { effects, state } = play(queue, events.slice(0, -1));
    expect(effects.filter((e) => e.kind === 'sound' && e.sound === 'combo')).toHaveLength(2);
    expect(state.feedback?.title).toBe('10 in a row!');
  });

  it('ignores late and stale reports', () => {
    const queue = [translate('a'), translate('b', dos)];
    // [what, events, attempts counted]
    const cases: [string, PlayerEvent[], number][] = [
      ['an answer for another exercise', [right('b')], 0],
      ['a second answer while the feedback shows', [right('a'), wrong('a')], 1],
      ['an answer for the previous exercise', [right('a'), next, wrong('a')], 1],
      ['a pair on a choice exercise', [{ type: 'pair', id: 'a', item: uno.id, right: true }], 0],
    ];
    for (const [what, events, attempts] of cases) {
      const { state } = play(queue, events);
      expect(state.tally.attempts, what).toBe(attempts);
      expect(state.tally.wrong, what).toEqual({});
      expect(state.combo, what).toBe(attempts);
    }
  });

  it('finishes once, with the score over single answers, and then takes nothing more', () => {
    const queue = Array.from({ length: 5 }, (_, i) => translate(`q${i}`, words[i % 4]));
    const events = [right('q0'), next, right('q1'), next, right('q2'), next, wrong('q3'), next];
    const s = setup({ replay: true });
    let state = start_player(queue, s.ctx, 1_000);
    const finishes = [];
    for (const e of events) {
      const out = step(state, e, s, 61_000);
      state = out.state;
      finishes.push(...out.effects.filter((x) => x.kind === 'finish'));
    }
    // The retry of q3 and q4 are still ahead: answer what comes.
    while (!state.result) {
      const current = state.queue[state.position];
      for (const e of [right(current.id), next]) {
        const out = step(state, e, s, 61_000);
        state = out.state;
        finishes.push(...out.effects.filter((x) => x.kind === 'finish'));
      }
    }
    const again = step(state, next, s, 99_000);
    const late = step(again.state, right(state.queue.at(-1)!.id), s, 99_000);
    expect(finishes).toEqual([{ kind: 'finish', score: 83 }]);
    expect([...again.effects, ...late.effects]).toEqual([]);
    expect(state.result).toMatchObject({
      score: 83,
      stars: 2,
      elapsed: 60_000,
      previousBest: 70,
      replay: true,
      xp: 5 * 2 + 25,
    });
    expect(state.result?.words.map((w) => [w.item.term, w.misses])).toEqual([
      ['uno', 0],
      ['dos', 0],
      ['tres', 0],
      ['cuatro', 1],
    ]);
    expect(progress_of(state)).toBe(1);
  });

  it('finishes an empty lesson at once with a score of 100', () => {
    const s = setup();
    const { state, effects } = finish_if_empty(start_player([], s.ctx, 0), s, 5);
    expect(state.result?.score).toBe(100);
    expect(effects.filter((e) => e.kind === 'finish')).toEqual([{ kind: 'finish', score: 100 }]);
  });

  it('speaks the word after a translate answer only with autoplay on', () => {
    for (const autoplay of [false, true]) {
      const { effects } = play([translate('a')], [wrong('a')], { autoplay });
      expect(
        effects.some((e) => e.kind === 'speak'),
        String(autoplay),
      ).toBe(autoplay);
    }
  });

  it('lets a waiting sentence exercise be skipped into a plain question with the same origin', () => {
    const { state } = play(
      [ex('c', { kind: 'cloze', item: uno }), translate('b', dos)],
      [{ type: 'sentences', state: { status: 'loading' } }],
    );
    // Still loading: the sentence exercise waits behind a playable one.
    expect(state.queue[0].id).toBe('b');
    const only = play([ex('c', { kind: 'cloze', item: uno })], [{ type: 'skip', id: 'c' }]).state;
    expect(only.queue[0]).toMatchObject({ id: 'c', origin: 'c', kind: 'translate' });
  });
});
