import { afterEach, describe, expect, it } from 'vitest';
import type { LessonExercise } from '../../../engine/exercises';
import { set_random_source } from '../../../lib/random';
import { PRAISES, lesson_feedback } from './feedback';
import { test_item } from '../../../engine/test_items';

const item = test_item('chat', { lang: 'fr', reading: null, meaning: 'cat' });
const sentence = { term: 'chat', sentence: 'Le chat dort.', translation: 'The cat sleeps.' };
const translate = {
  id: 't',
  origin: 't',
  kind: 'translate',
  item,
  direction: 'toNative',
  quick: false,
  choices: [],
} as LessonExercise;
const cloze = {
  id: 'c',
  origin: 'c',
  kind: 'cloze',
  item,
  data: { sentence, before: 'Le ', answer: 'chat', after: ' dort.', choices: [] },
} as LessonExercise;
const build = {
  id: 'b',
  origin: 'b',
  kind: 'build',
  item,
  data: { sentence, tiles: [], answer: ['Le', 'chat', 'dort.'], joiner: ' ' },
} as LessonExercise;

const ok = { correct: true, given: 'x' };
const no = { correct: false, given: 'x' };

afterEach(() => set_random_source(Math.random));

describe('the feedback of an answer', () => {
  it.each([
    // exercise, answer, combo, expected members, members left out
    [
      'wrong word',
      translate,
      no,
      0,
      { title: 'Not quite', label: 'Correct answer:', term: { text: 'chat' }, text: 'cat', speak: { text: 'chat' } },
      ['note'],
    ],
    ['typo', translate, { ...ok, almost: true }, 2, { title: 'Almost perfect!', label: 'Watch the spelling:' }, []],
    ['combo of five', translate, ok, 5, { title: '5 in a row!', combo: 5 }, ['label']],
    ['a typo at a combo of ten', translate, { ...ok, almost: true }, 10, { title: 'Almost perfect!' }, []],
    [
      'wrong blank',
      cloze,
      no,
      0,
      { label: 'Answer:', term: { text: 'chat' }, text: 'The cat sleeps.', speak: { text: 'Le chat dort.' } },
      [],
    ],
    ['right blank', cloze, ok, 1, { term: { text: 'chat' }, speak: { text: 'Le chat dort.' } }, ['label']],
    ['wrong sentence', build, no, 0, { label: 'Correct:', term: { text: 'Le chat dort.' } }, ['text']],
    ['right sentence', build, ok, 1, { text: 'The cat sleeps.' }, ['label']],
    [
      'grader note',
      translate,
      { ...no, note: 'Close, but that is a dog.' },
      0,
      { note: 'Close, but that is a dog.' },
      [],
    ],
  ] as const)('%s', (_, exercise, answer, combo, expected, absent) => {
    const feedback = lesson_feedback(exercise, { answer }, combo);
    expect(feedback).toMatchObject(expected);
    for (const member of absent) expect(feedback).not.toHaveProperty(member);
  });

  it('praises a plain right answer with one of the nine praises, picked by the random source', () => {
    const titles = [0, 0.5, 0.99].map((r) => {
      set_random_source(() => r);
      return lesson_feedback(translate, { answer: ok }, 1).title;
    });
    expect(titles).toEqual([PRAISES[0], PRAISES[4], PRAISES[8]]);
  });

  it.each([
    [{ mistakes: 0 }, 'Perfect match!', 'Not a single slip. Sharp memory!'],
    [{ mistakes: 1 }, 'All matched!', '1 slip along the way — no worries.'],
    [{ mistakes: 3 }, 'All matched!', '3 slips along the way — no worries.'],
    [{ speed: { correct: 15, total: 18, xp: 15 } }, 'Lightning fast!', '15 correct of 18 · +15 XP'],
    [{ speed: { correct: 8, total: 12, xp: 8 } }, 'Speedy!', '8 correct of 12 · +8 XP'],
    [{ speed: { correct: 7, total: 7, xp: 7 } }, 'Round complete!', '7 correct of 7 · +7 XP'],
  ])('ends a round: %o', (report, title, text) => {
    expect(lesson_feedback(translate, report, 4)).toMatchObject({ correct: true, title, text });
  });
});
