import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { coerce_value, record_data, row_from_change, type ColumnType } from './records';

describe('incoming values', () => {
  it.each<[unknown, ColumnType, unknown]>([
    ['12.5', 'int', 13],
    [12.5, 'int', 13],
    [-2.5, 'int', -2],
    ['', 'int', 0],
    [true, 'int', 1],
    [false, 'int', 0],
    ['abc', 'int', null],
    [Number.POSITIVE_INFINITY, 'int', null],
    [{ n: 1 }, 'int', null],
    ['abc', 'real', null],
    [' 0.25 ', 'real', 0.25],
    [null, 'text', null],
    [undefined, 'json', null],
    [7, 'text', '7'],
    [{ a: [1] }, 'text', '{"a":[1]}'],
    ['[1, 2]', 'json', '[1, 2]'],
    [['a', 'b'], 'json', '["a","b"]'],
    [false, 'json', 'false'],
  ])('%j as %s → %j', (value, type, expected) => {
    expect(coerce_value(value, type)).toBe(expected);
  });
});

describe('rows from incoming records', () => {
  beforeEach(() => vi.useFakeTimers({ now: 5_000, toFake: ['Date'] }));
  afterEach(() => vi.useRealTimers());

  it('builds a word: its own id, defaults for unusable values, the key and the times filled in', () => {
    const built = row_from_change('item', {
      id: 'w1',
      updated_at: 900,
      data: { id: 'other', lang: 'de', term: '  Straße ', enc_stage: 'abc', forms: ['a'], geo: { lat: 1 } },
    });
    expect(built?.row).toMatchObject({
      id: 'w1',
      kind: 'word',
      term_norm: 'straße',
      meaning: '',
      forms: '["a"]',
      status: 'learning',
      enc_stage: 0,
      geo: '{"lat":1}',
      updated_at: 900,
      created_at: 900,
      notes: null,
    });
    expect(built?.present).toEqual(['id', 'lang', 'term', 'forms', 'enc_stage', 'geo']);
  });

  it('keeps a given term key and times, and gives a card without a due date one due now', () => {
    const word = row_from_change('item', {
      id: 'w',
      updated_at: 900,
      data: { lang: 'en', term: 'Cat', term_norm: 'kitty', created_at: 10, updated_at: 20 },
    });
    expect(word?.row).toMatchObject({ term_norm: 'kitty', created_at: 10, updated_at: 20 });
    expect(row_from_change('card', { id: 'c', data: { item_id: 'w' } })?.row).toMatchObject({
      due: 5_000,
      template: 'recognition',
      stability: 0,
      last_review: null,
    });
  });

  it.each([
    ['a word without a term', 'item', { lang: 'en' }],
    ['a word whose term is null', 'item', { lang: 'en', term: null }],
    ['a card without its word', 'card', { template: 'recall' }],
    ['a review with an unreadable rating', 'review', { item_id: 'w', rating: 'good', reviewed_at: 1 }],
    ['a review of nothing', 'review', null],
  ] as const)('rejects %s', (_, kind, data) => {
    expect(row_from_change(kind, { id: 'x', updated_at: 1, data })).toBeUndefined();
  });
});

describe('records to send', () => {
  const word = (extra: Record<string, unknown>) => ({
    id: 'w',
    lang: 'en',
    term: 'cat',
    term_norm: 'cat',
    data: null,
    geo: null,
    capture_id: 'cap',
    created_at: 1,
    updated_at: 2,
    ...extra,
  });

  it('sends stored values as they are, the place parsed, and never the local-only columns', () => {
    const data = record_data('item', word({ forms: '["cats"]', data: '{"gloss":"cat"}', geo: '{"lat":1.5}' }));
    expect(data).toMatchObject({ forms: '["cats"]', data: '{"gloss":"cat"}', geo: { lat: 1.5 }, reading: null });
    expect(Object.keys(data!)).toHaveLength(23);
    expect(data).not.toHaveProperty('capture_id');
    expect(record_data('item', word({ geo: 'not json' }))).not.toHaveProperty('geo');
    expect(record_data('item', word({}))).not.toHaveProperty('geo');
  });

  it.each([
    ['a word too large only by its analysis goes without it', 'item', word({ data: 'x'.repeat(16_200) }), 'no data'],
    ['a word just under the limit goes whole', 'item', word({ data: 'x'.repeat(15_500) }), 'whole'],
    ['a word too large by its notes is not sent', 'item', word({ notes: 'x'.repeat(16_200) }), 'none'],
    ['a card too large is not sent', 'card', { id: 'c', item_id: 'w', template: 'x'.repeat(16_200) }, 'none'],
  ] as const)('%s', (_, kind, stored, expected) => {
    const data = record_data(kind, stored);
    if (expected === 'none') return expect(data).toBeUndefined();
    expect(data).toBeDefined();
    expect('data' in data!).toBe(expected === 'whole');
    expect(new TextEncoder().encode(JSON.stringify(data)).length).toBeLessThanOrEqual(16_128);
  });

  it('counts bytes, not characters', () => {
    // 6,000 three-byte characters are 18,000 bytes, over the limit though only 6,000 characters long.
    expect(record_data('item', word({ data: '語'.repeat(6_000) }))).not.toHaveProperty('data');
  });
});
