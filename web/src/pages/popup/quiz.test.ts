import { describe, expect, it } from 'vitest';
import { create_cards, get_item, save_item, type Item } from '../../engine/items';
import { use_test_library } from '../../engine/testing';
import {
  answer_matches,
  badge_xp,
  banner_text,
  close_delay_ms,
  make_options,
  meaning_variants,
  pick_distractors,
  quiz_mode,
  split_line,
  stage_step,
  write_answer,
  type AnswerResult,
  type QuizMode,
} from './quiz';

const lib = use_test_library();

const meaning = (text: string, data: Record<string, unknown> | null = null) => ({ meaning: text, data });

describe('typed answers', () => {
  it.each([
    ['to run (fast); to operate', null, ['to run', 'to operate']],
    ['big or large', null, ['big', 'large']],
    [
      'the door/gate, portal',
      { gloss: 'Gate', meanings: ['door', 'entrance (main)', 7] },
      ['the door', 'gate', 'portal', 'door', 'entrance'],
    ],
    ['Doctor (medical) or', null, ['doctor']],
    ['word (unclosed', null, ['word unclosed']],
  ])('the variants of %j', (text, data, variants) => {
    expect(meaning_variants(meaning(text, data))).toEqual(variants);
  });

  it.each([
    // answer, meaning, matches without the grader
    ['eat', 'to eat', true],
    ['To Eat!', 'to eat', true],
    ['to eats', 'to eat', true],
    ['to eta', 'to eat', false],
    ['food', 'to eat', false],
    ['?!…', 'to eat', false],
    ['   ', 'to eat', false],
    ['run', 'to run (fast); to operate', true],
    ['operate', 'to run (fast); to operate', true],
    ['fast', 'to run (fast); to operate', false],
    ['large', 'big or large', true],
    ['an apple', 'apple', true],
    ['the the apple', 'apple', false],
    // one edit per five units of the variant, at least one
    ['cat', 'car', true],
    ['dgo', 'dog', false],
    ['lightouse', 'lighthouse', true],
    ['lightouze', 'lighthouse', true],
    ['lihgtouze', 'lighthouse', false],
    ['café', 'cafe', true],
  ])('%j for %j matches: %s', (answer, text, expected) => {
    expect(answer_matches(answer, meaning(text))).toBe(expected);
  });
});

describe('choices', () => {
  it.each([
    ['cat', ['Cat.', 'dog', 'bird', 'fish'], ['dog', 'bird', 'fish']],
    ['cat', ['dog', 'dog', 'bird', 'fish'], ['dog', 'bird', 'fish']],
    ['cat', ['', 'dog', ' CAT ', 'Dog', 'bird'], ['dog', 'Dog', 'bird']],
    ['cat', ['dog', 'dog', 'bird'], ['dog', 'bird']],
  ])('beside %j from %j', (right, others, picked) => {
    expect(pick_distractors(right, others)).toEqual(picked);
  });

  it('offers four shuffled choices with three distractors, none with fewer', () => {
    expect([...make_options('cat', ['dog', 'bird', 'fish', 'cow'])].sort()).toEqual(['bird', 'cat', 'dog', 'fish']);
    expect(make_options('cat', ['dog', 'dog', 'Cat!', 'bird'])).toEqual([]);
  });

  it.each<[number, string[], QuizMode]>([
    [0, ['a', 'b', 'c', 'd'], 'mc'],
    [0, [], 'reveal'],
    [1, ['a', 'b', 'c', 'd'], 'typed'],
    [2, [], 'typed'],
  ])('stage %i with %j choices asks in mode %s', (encStage, options, mode) => {
    expect(quiz_mode({ encStage }, options)).toBe(mode);
  });
});

describe('stages', () => {
  it.each([
    // settings, before [stage, streak, count], kind, correct, after [stage, streak, count], promoted, graduated
    [{}, [0, 0, 0], 'mc', true, [0, 1, 1], false, false],
    [{}, [0, 1, 3], 'mc', true, [1, 0, 4], true, false],
    [{}, [0, 1, 3], 'mc', false, [0, 0, 4], false, false],
    [{ mcToTyped: 0 }, [0, 1, 0], 'mc', true, [1, 0, 1], true, false],
    [{ mcToTyped: 1 }, [0, 0, 0], 'mc', true, [1, 0, 1], true, false],
    [{ mcToTyped: 3 }, [0, 1, 0], 'mc', true, [0, 2, 1], false, false],
    // a lowered setting promotes at the next right answer
    [{ mcToTyped: 1 }, [0, 2, 5], 'mc', true, [1, 0, 6], true, false],
    [{}, [1, 0, 2], 'typed', true, [1, 1, 3], false, false],
    [{}, [1, 1, 2], 'typed', true, [1, 2, 3], false, true],
    [{ typedToKnown: 1 }, [1, 0, 2], 'typed', true, [1, 1, 3], false, true],
    [{ typedToKnown: 3 }, [1, 1, 2], 'typed', true, [1, 2, 3], false, false],
    [{}, [1, 1, 2], 'typed', false, [0, 0, 3], false, false],
    [{ typedToKnown: null }, [1, 1, 0], 'typed', true, [1, 2, 1], false, true],
  ] as const)(
    'with %j, %j and a %s answer right=%s gives %j',
    (settings, before, kind, correct, after, promoted, graduated) => {
      lib.settings({ encounters: settings });
      const [encStage, encStreak, encCount] = before;
      const step = stage_step({ encStage, encStreak, encCount }, kind, correct);
      expect(step).toEqual({ encStage: after[0], encStreak: after[1], encCount: after[2], promoted, graduated });
    },
  );
});

describe('the outcome', () => {
  const result = (over: Partial<AnswerResult>): AnswerResult => ({
    correct: true,
    note: null,
    graduated: false,
    promoted: false,
    ...over,
  });

  it.each<[Partial<AnswerResult>, QuizMode, string, number, number]>([
    [{ graduated: true }, 'typed', 'Mastered! Moved to Known 🎉', 6, 2600],
    [{ promoted: true }, 'mc', "Nice — next time you'll type it", 4, 1500],
    [{}, 'typed', 'Correct!', 6, 1500],
    [{}, 'mc', 'Correct!', 4, 1500],
    [{}, 'reveal', 'Correct!', 4, 1500],
    [{ correct: false, note: 'Close: "eat" is the verb.' }, 'typed', 'Close: "eat" is the verb.', 1, 2600],
    [{ correct: false }, 'typed', 'Not quite — back to multiple choice', 1, 2600],
    [{ correct: false }, 'mc', 'Not quite', 1, 2600],
    [{ correct: false }, 'reveal', 'Not quite', 1, 2600],
  ])('%j in mode %s reads %j, +%i XP, closes after %i ms', (over, mode, text, xp, delay) => {
    const r = result(over);
    expect([banner_text(r, mode), badge_xp(r.correct, mode), close_delay_ms(r)]).toEqual([text, xp, delay]);
  });

  it.each([
    ['The keeper lit the lantern', 'lantern', ['The keeper lit the ', 'lantern', '']],
    ['Lantern, lantern', 'lantern', ['Lantern, ', 'lantern', '']],
    ['The keeper lit the LANTERN', 'lantern', ['The keeper lit the LANTERN', '', '']],
    ['lantern', 'lantern', ['', 'lantern', '']],
  ])('the line %j marks %j', (line, form, parts) => {
    const { before, hit, after } = split_line(line, form);
    expect([before, hit, after]).toEqual(parts);
  });
});

describe('recording an answer', () => {
  async function learning_word(over: Partial<Item> = {}): Promise<Item> {
    const { item } = await save_item({ lang: 'en', term: 'eat', meaning: 'to eat', status: 'learning' });
    await create_cards(item.id, ['recognition']);
    return { ...(await get_item(item.id))!, ...over };
  }
  const writes = () =>
    lib.fake.calls
      .filter((c) => c.cmd === 'plugin:sql|execute')
      .map((c) =>
        String((c.args as { query: string }).query)
          .trim()
          .split(/\s+/)
          .slice(0, 3)
          .join(' '),
      );

  it('writes the item, the log, the review, the activity and, on graduation, the status, in that order', async () => {
    const item = await learning_word({ encStage: 1, encStreak: 1, encCount: 4 });
    lib.fake.calls.length = 0;
    const step = stage_step(item, 'typed', true);
    await write_answer({ item, payload: { app: 'Star Quest' }, kind: 'typed', correct: true, answer: 'eat ', step });

    expect(writes()).toEqual([
      'UPDATE items SET',
      'INSERT INTO encounters',
      // the New card's review, with its own activity
      'UPDATE cards SET',
      'INSERT INTO activity',
      'UPDATE items SET',
      'UPDATE cards SET',
    ]);
    expect(lib.rows('SELECT status, enc_stage, enc_streak, enc_count FROM items')).toEqual([
      { status: 'known', enc_stage: 0, enc_streak: 0, enc_count: 5 },
    ]);
    expect(lib.rows('SELECT kind, correct, answer, source FROM encounters')).toEqual([
      { kind: 'typed', correct: 1, answer: 'eat ', source: 'Star Quest' },
    ]);
    expect(lib.rows('SELECT encounters, xp, reviews FROM activity')).toEqual([
      { encounters: 1, xp: 16 + 3, reviews: 1 },
    ]);
    expect(lib.rows('SELECT suspended FROM cards')).toEqual([{ suspended: 1 }]);
  });

  it('stops at a failed write: nothing after it is written, and the answer rejects', async () => {
    const item = await learning_word();
    const answer = lib.fake.answer;
    lib.fake.answer = (cmd, args) =>
      String((args as { query?: string })?.query).includes('INSERT INTO encounters')
        ? Promise.reject('disk I/O error')
        : answer(cmd, args);
    lib.fake.calls.length = 0;

    const step = stage_step(item, 'mc', true);
    await expect(
      write_answer({ item, payload: { app: null }, kind: 'mc', correct: true, answer: 'to eat', step }),
    ).rejects.toMatchObject({ text: 'disk I/O error' });
    expect(writes()).toEqual(['UPDATE items SET', 'INSERT INTO encounters']);
    expect(lib.rows('SELECT enc_streak, enc_count FROM items')).toEqual([{ enc_streak: 1, enc_count: 1 }]);
    expect(lib.rows('SELECT COUNT(*) AS n FROM reviews')).toEqual([{ n: 0 }]);
    expect(lib.rows('SELECT COUNT(*) AS n FROM activity')).toEqual([{ n: 0 }]);
    lib.fake.answer = answer;
  });

  it.each([
    ['mc', false, 'forgot', 1],
    ['mc', true, 'knew', 4],
    ['typed', true, 'eat', 6],
    ['typed', false, 'food', 1],
  ] as const)(
    'a %s answer right=%s (%j) adds one encounter and %i XP besides its review',
    async (kind, correct, text, xp) => {
      const item = await learning_word({ encStage: kind === 'typed' ? 1 : 0 });
      const step = stage_step(item, kind, correct);
      await write_answer({ item, payload: { app: null }, kind, correct, answer: text, step });
      expect(lib.rows('SELECT kind, correct, answer, source FROM encounters')).toEqual([
        { kind, correct: correct ? 1 : 0, answer: text, source: null },
      ]);
      // The New card's review adds 3 XP and one review either way.
      expect(lib.rows('SELECT encounters, xp, reviews FROM activity')).toEqual([
        { encounters: 1, xp: xp + 3, reviews: 1 },
      ]);
    },
  );
});
