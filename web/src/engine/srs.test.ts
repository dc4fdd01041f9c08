import { FSRS, generatorParameters, type Card } from 'ts-fsrs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  type CardRow,
  type Grade1to4,
  build_review_queue,
  check_typed_answer,
  encounter_review,
  get_scheduler,
  merge_queue,
  new_reviewed_today,
  preview_due_times,
  recall_rate,
  review_card,
  review_counts,
  review_forecast,
  to_fsrs_card,
} from './srs';
import { use_test_library } from './testing';

const lib = use_test_library();
const MIN = 60_000;
const DAY = 86_400_000;
const T0 = new Date(2026, 4, 10, 9, 0).getTime();

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(T0);
});
afterEach(() => vi.useRealTimers());

let seq = 0;
function item(lang = 'ja', created_at = ++seq): string {
  const id = `item-${++seq}`;
  lib.service.db.run(
    'INSERT INTO items (id, lang, term, term_norm, meaning, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
    [id, lang, `term ${id}`, `term ${id}`, 'meaning', created_at, created_at],
  );
  return id;
}

function card(item_id: string, fields: Partial<Omit<CardRow, 'id' | 'item_id'>> = {}): string {
  const id = `card-${++seq}`;
  const row = { template: 'recognition', due: T0, state: 0, suspended: 0, ...fields };
  lib.service.db.run('INSERT INTO cards (id, item_id, template, due, state, suspended) VALUES (?, ?, ?, ?, ?, ?)', [
    id,
    item_id,
    row.template,
    row.due,
    row.state,
    row.suspended,
  ]);
  return id;
}

const card_row = (id: string) => lib.rows<CardRow>('SELECT * FROM cards WHERE id = ?', [id])[0];

function reference_scheduler(retention = 0.9) {
  return new FSRS(
    generatorParameters({
      request_retention: retention,
      maximum_interval: 36_500,
      enable_fuzz: true,
      enable_short_term: true,
      learning_steps: ['1m', '10m'],
      relearning_steps: ['10m'],
    }),
  );
}

function expect_card_matches(row: CardRow, expected: Card) {
  expect(row).toMatchObject({
    due: expected.due.getTime(),
    state: expected.state,
    reps: expected.reps,
    lapses: expected.lapses,
    learning_steps: expected.learning_steps,
    scheduled_days: expected.scheduled_days,
  });
  expect(row.stability).toBeCloseTo(expected.stability, 9);
  expect(row.difficulty).toBeCloseTo(expected.difficulty, 9);
}

describe('the scheduler', () => {
  it('is FSRS-6 with fuzz on, and a retention of 0 schedules with 0.9', () => {
    lib.settings({ srs: { retention: 0 } });
    const params = get_scheduler().parameters;
    expect(params.w).toHaveLength(21);
    expect(params.enable_fuzz).toBe(true);
    expect(params.request_retention).toBe(0.9);
    lib.settings({ srs: { retention: 0.95 } });
    expect(get_scheduler().parameters.request_retention).toBe(0.95);
  });

  // Walk a card into each state with the reference scheduler, then grade it with every rating.
  const walks: Record<string, Grade1to4[]> = {
    New: [],
    Learning: [3],
    Review: [4],
    Relearning: [4, 1],
  };
  for (const [state, walk] of Object.entries(walks)) {
    for (const rating of [1, 2, 3, 4] as Grade1to4[]) {
      it(`grades a ${state} card rated ${rating} as ts-fsrs does, logs it and counts the XP`, async () => {
        const ref = reference_scheduler();
        const id = card(item());
        let now = T0;
        for (const step of walk) {
          vi.setSystemTime(now);
          await review_card(card_row(id), step);
          now = card_row(id).due + (card_row(id).state === 2 ? 3 * DAY : 0) + MIN;
        }
        vi.setSystemTime(now);
        const before = card_row(id);
        expect(before.state).toBe(Object.keys(walks).indexOf(state));
        const expected = ref.next(to_fsrs_card(before), new Date(now), rating).card;
        const after = await review_card(before, rating, { durationMs: 1234.4 });
        expect_card_matches(card_row(id), expected);
        expect(after.due).toBe(expected.due.getTime());
        expect(card_row(id).last_review).toBe(now);
        const log = lib.rows('SELECT rating, state, mode, duration_ms FROM reviews ORDER BY reviewed_at DESC LIMIT 1');
        expect(log).toEqual([{ rating, state: before.state, mode: 'srs', duration_ms: 1234 }]);
      });
    }
  }

  it('gives 3 XP for a New card and 2 afterwards, each with one review', async () => {
    const id = card(item());
    await review_card(card_row(id), 3);
    vi.setSystemTime(card_row(id).due);
    await review_card(card_row(id), 3);
    expect(lib.rows('SELECT xp, reviews FROM activity')).toEqual([{ xp: 5, reviews: 2 }]);
  });

  it('builds on a review made meanwhile in another window instead of overwriting it', async () => {
    const id = card(item());
    const read_by_session = card_row(id);
    await review_card(card_row(id), 3); // the popup, say
    const after_popup = card_row(id);
    vi.setSystemTime(after_popup.due + MIN);
    await review_card(read_by_session, 3);
    const final = card_row(id);
    expect(final.reps).toBe(2);
    expect(lib.rows('SELECT state FROM reviews ORDER BY reviewed_at')).toEqual([
      { state: 0 },
      { state: after_popup.state },
    ]);
  });

  it('two windows grading the same card at once both count: two review rows, a card built on both', async () => {
    const id = card(item());
    const read_by_both = card_row(id);
    const calls = (operation: string) => lib.service.calls[operation] ?? 0;
    const before = { execute: calls('execute'), select: calls('select') };
    const [first, second] = await Promise.all([review_card(read_by_both, 3), review_card(read_by_both, 1)]);
    // One write each, and one more, after reading the card again, for the one that found it changed.
    expect(calls('execute') - before.execute).toBe(3);
    expect(calls('select') - before.select).toBe(1);
    expect(card_row(id)).toMatchObject({ reps: 2, last_review: T0, due: second.due });
    expect(second.reps).toBe(first.reps + 1);
    expect(lib.rows('SELECT rating, state FROM reviews ORDER BY rating DESC')).toEqual([
      { rating: 3, state: 0 },
      { rating: 1, state: first.state },
    ]);
    expect(lib.rows('SELECT xp, reviews FROM activity')).toEqual([{ xp: 3 + 2, reviews: 2 }]);
  });

  it('an answer that cannot be fully saved leaves the card, the log and the activity untouched', async () => {
    const id = card(item());
    lib.service.db.run(
      `CREATE TRIGGER no_activity BEFORE INSERT ON activity BEGIN SELECT RAISE(ABORT, 'disk is full'); END`,
    );
    const before = card_row(id);
    await expect(review_card(before, 3)).rejects.toMatchObject({ text: 'disk is full' });
    expect(card_row(id)).toEqual(before);
    expect(lib.rows('SELECT COUNT(*) AS n FROM reviews')).toEqual([{ n: 0 }]);
  });

  it('a card deleted meanwhile is not graded', async () => {
    const id = card(item());
    const read = card_row(id);
    lib.service.db.run('DELETE FROM cards WHERE id = ?', [id]);
    await expect(review_card(read, 3)).rejects.toThrow('This card no longer exists.');
    expect(lib.rows('SELECT COUNT(*) AS n FROM reviews')).toEqual([{ n: 0 }]);
  });

  it('previews one due time per rating, Again soonest', () => {
    const id = card(item());
    const due = preview_due_times(card_row(id));
    expect(due[1]).toBe(T0 + MIN);
    expect(due[1]).toBeLessThan(due[3]);
    expect(due[3]).toBeLessThanOrEqual(due[4]);
  });
});

describe('encounter and lesson answers', () => {
  it('a right answer on a card due tomorrow only logs a Good row', async () => {
    const it_id = item();
    const id = card(it_id, { state: 2, due: T0 + DAY });
    await encounter_review(it_id, true, 'encounter');
    expect(card_row(id)).toMatchObject({ due: T0 + DAY, reps: 0, last_review: null });
    expect(lib.rows('SELECT rating, state, mode, duration_ms FROM reviews')).toEqual([
      { rating: 3, state: 2, mode: 'encounter', duration_ms: null },
    ]);
    expect(lib.rows('SELECT * FROM activity')).toEqual([]);
  });

  it('a wrong answer reviews the card as Again at once; no recognition card means nothing', async () => {
    const it_id = item();
    const id = card(it_id, { state: 2, due: T0 + DAY });
    await encounter_review(it_id, false, 'lesson');
    expect(lib.rows('SELECT rating, mode FROM reviews')).toEqual([{ rating: 1, mode: 'lesson' }]);
    expect(card_row(id).lapses).toBe(1);
    const bare = item();
    card(bare, { template: 'production' });
    await encounter_review(bare, false, 'lesson');
    expect(lib.rows('SELECT COUNT(*) AS n FROM reviews')).toEqual([{ n: 1 }]);
  });
});

describe('review queues', () => {
  it('puts one new card after every fourth due card and the rest at the end', () => {
    const due = ['d1', 'd2', 'd3', 'd4', 'd5', 'd6', 'd7', 'd8', 'd9'];
    expect(merge_queue(due, ['n1', 'n2', 'n3'])).toEqual([
      'd1',
      'd2',
      'd3',
      'd4',
      'n1',
      'd5',
      'd6',
      'd7',
      'd8',
      'n2',
      'd9',
      'n3',
    ]);
    expect(merge_queue([], ['n1'])).toEqual(['n1']);
  });

  it('orders due cards oldest first, skips suspended, other languages and cards not yet due', async () => {
    const a = card(item(), { state: 2, due: T0 - 2 * DAY });
    const b = card(item(), { state: 2, due: T0 - DAY });
    card(item(), { state: 2, due: T0 - DAY, suspended: 1 });
    card(item('fr'), { state: 2, due: T0 - DAY });
    card(item(), { state: 2, due: T0 + MIN });
    const queue = await build_review_queue({ lang: 'ja' });
    expect(queue.map((e) => e.card.id)).toEqual([a, b]);
    expect(queue[0].item.term).toMatch(/^term/);
  });

  it('limits new cards to what is left of the day, not counting lesson and encounter reviews', async () => {
    lib.settings({ srs: { newPerDay: 20 } });
    for (let i = 0; i < 15; i++) {
      const id = card(item(), { state: 1, due: T0 + DAY });
      lib.service.db.run(
        "INSERT INTO reviews (id, card_id, item_id, rating, state, mode, reviewed_at) SELECT ?, id, item_id, 3, 0, 'srs', ? FROM cards WHERE id = ?",
        [`r${i}`, T0 - MIN, id],
      );
    }
    const lesson = card(item(), { state: 1, due: T0 + DAY });
    lib.service.db.run(
      "INSERT INTO reviews (id, card_id, item_id, rating, state, mode, reviewed_at) SELECT 'rl', id, item_id, 3, 0, 'lesson', ? FROM cards WHERE id = ?",
      [T0 - MIN, lesson],
    );
    expect(await new_reviewed_today('ja')).toBe(15);
    // 12 new words with both cards: 5 recognition cards are kept, and 10 recognition rows fill the
    // fetch of 2 x 5, so no production card comes along.
    for (let i = 0; i < 12; i++) {
      const it_id = item('ja', 1000 + i);
      card(it_id);
      card(it_id, { template: 'production' });
    }
    const queue = await build_review_queue({ lang: 'ja' });
    expect(queue.map((e) => e.card.template)).toEqual(Array(5).fill('recognition'));
    expect(await review_counts('ja')).toEqual({ due: 0, fresh: 5, total: 16 + 24 });
  });

  it('lets production cards of the kept words come along when few new words wait', async () => {
    lib.settings({ srs: { newPerDay: 3 } });
    const first = item('ja', 10);
    card(first);
    card(first, { template: 'production' });
    const second = item('ja', 20);
    card(second);
    card(second, { template: 'production', due: T0 + MIN });
    const queue = await build_review_queue({ lang: 'ja' });
    expect(queue.map((e) => [e.card.item_id, e.card.template])).toEqual([
      [first, 'recognition'],
      [second, 'recognition'],
      [first, 'production'],
    ]);
    // the production card due in a minute is not in the queue yet, but counts as fresh already
    expect((await review_counts('ja')).fresh).toBe(3);
  });

  it('cram takes recognition cards in any state up to the limit; a deck narrows every queue', async () => {
    const in_deck = item();
    card(in_deck, { state: 2, due: T0 + 9 * DAY });
    card(in_deck, { template: 'production' });
    card(item(), { state: 0 });
    lib.service.db.run("INSERT INTO decks (id, name, created_at, updated_at) VALUES ('d', 'Deck', 0, 0)");
    lib.service.db.run("INSERT INTO deck_items (deck_id, item_id, added_at) VALUES ('d', ?, 0)", [in_deck]);
    expect(await build_review_queue({ lang: 'ja', cram: true, limit: 40 })).toHaveLength(2);
    expect(await build_review_queue({ lang: 'ja', cram: true, limit: 1 })).toHaveLength(1);
    const deck = await build_review_queue({ lang: 'ja', cram: true, deckId: 'd' });
    expect(deck.map((e) => [e.card.item_id, e.card.template])).toEqual([[in_deck, 'recognition']]);
    expect((await review_counts('ja', 'd')).total).toBe(2);
  });
});

describe('statistics', () => {
  it('counts overdue cards in day 0 of the forecast and never counts New cards', async () => {
    card(item(), { state: 2, due: T0 - 3 * DAY });
    card(item(), { state: 2, due: T0 + 2 * DAY });
    card(item(), { state: 0, due: T0 });
    card(item(), { state: 2, due: T0 + 20 * DAY });
    const forecast = await review_forecast('ja', 14);
    expect(forecast).toHaveLength(14);
    expect(forecast[0]).toEqual({ day: 0, count: 1 });
    expect(forecast[2]).toEqual({ day: 2, count: 1 });
    expect(forecast.reduce((n, d) => n + d.count, 0)).toBe(2);
  });

  it('recall rate covers 30 days of non-New reviews of every mode', async () => {
    const it_id = item();
    const rows: [number, number, string, number][] = [
      [3, 2, 'srs', T0 - DAY],
      [1, 2, 'encounter', T0 - DAY],
      [4, 3, 'lesson', T0 - 29 * DAY],
      [3, 0, 'srs', T0 - DAY],
      [3, 2, 'srs', T0 - 31 * DAY],
    ];
    rows.forEach(([rating, state, mode, at], i) =>
      lib.service.db.run(
        'INSERT INTO reviews (id, card_id, item_id, rating, state, mode, reviewed_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
        [`r${i}`, 'c', it_id, rating, state, mode, at],
      ),
    );
    const rate = await recall_rate('ja');
    expect(rate).toEqual({ total: 3, correct: 2, rate: 2 / 3 });
    expect(await recall_rate('fr')).toEqual({ total: 0, correct: 0, rate: 0 });
  });
});

describe('typed answers', () => {
  const word = { term: 'Schmetterling', reading: null, lemma: null, forms: ['Schmetterlinge'] };
  it.each([
    ['schmetterling', true],
    ['Schmeterling!', true],
    ['schmetterlinge', true],
    ['schmet', false],
    ['   ', false],
  ])('%j is %s', (typed, right) => {
    expect(check_typed_answer(typed, word)).toBe(right);
  });

  it('a short word allows no typo; readings count as answers', () => {
    expect(check_typed_answer('cst', { term: 'cat', reading: null, lemma: null, forms: [] })).toBe(false);
    expect(check_typed_answer('ねこ', { term: '猫', reading: 'ねこ', lemma: null, forms: [] })).toBe(true);
  });
});
