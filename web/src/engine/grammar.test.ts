import { afterEach, describe, expect, it, vi } from 'vitest';
import { on_db_changed, type ChangeTag } from '../db';
import {
  delete_grammar_point,
  grammar_key,
  list_grammar,
  update_grammar_point,
  upsert_grammar_points,
} from './grammar';
import { use_test_library } from './testing';

const lib = use_test_library();

afterEach(() => vi.useRealTimers());

describe('the grammar notebook', () => {
  it('files one pattern once per language: spacing and case make no new point, a new example goes first', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_000);
    await upsert_grammar_points(
      'es',
      [{ pattern: ' ser + adjective ', name: 'ser', explain: 'Lasting traits.', level: 'A1' }],
      {
        text: 'Es alto.',
        source: 'Star Quest',
      },
    );
    vi.setSystemTime(2_000);
    await upsert_grammar_points(
      'es',
      [{ pattern: 'Ser+Adjective', name: 'other', explanation: 'ignored', level: 'B2' }],
      {
        text: 'Es rojo.',
        source: 'Tutor',
      },
    );
    await upsert_grammar_points('fr', [{ pattern: 'ser + adjective' }]);

    const [point] = await list_grammar('es');
    expect(point).toMatchObject({
      key: 'ser+adjective',
      pattern: 'ser + adjective',
      name: 'ser',
      explanation: 'Lasting traits.',
      level: 'A1',
      seen: 2,
      status: 'new',
      examples: [
        { text: 'Es rojo.', source: 'Tutor' },
        { text: 'Es alto.', source: 'Star Quest' },
      ],
      createdAt: 1_000,
      updatedAt: 2_000,
    });
    expect(await list_grammar('es')).toHaveLength(1);
    expect((await list_grammar('fr'))[0]).toMatchObject({ seen: 1, examples: [], name: null, explanation: null });
  });

  it('takes the explanation under either name, skips blank patterns, and announces one change', async () => {
    const seen: ChangeTag[][] = [];
    const stop = on_db_changed((tags) => seen.push(tags));
    await upsert_grammar_points('ja', [
      { pattern: '〜てもいい', explanation: 'Permission.' },
      { pattern: '  ' },
      { pattern: 'なければならない', explain: 'Obligation.' },
    ]);
    stop();
    const points = await list_grammar('ja');
    expect(points.map((p) => [p.key, p.explanation]).sort()).toEqual([
      ['てもいい', 'Permission.'],
      ['なければならない', 'Obligation.'],
    ]);
    expect(seen).toEqual([['grammar']]);
  });

  it('counts a sighting with a known example without adding it, and keeps the newest 12 examples', async () => {
    const meet = (text: string) => upsert_grammar_points('de', [{ pattern: 'weil + Nebensatz' }], { text });
    await meet('e1');
    await meet('e1');
    let [point] = await list_grammar('de');
    expect(point).toMatchObject({ seen: 2, examples: [{ text: 'e1' }] });

    for (let i = 2; i <= 13; i++) await meet(`e${i}`);
    [point] = await list_grammar('de');
    expect(point.seen).toBe(14);
    expect(point.examples.map((e) => e.text)).toEqual(Array.from({ length: 12 }, (_, i) => `e${13 - i}`));
  });

  it('lists the most recently met first and reads unreadable examples as none', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_000);
    await upsert_grammar_points('es', [{ pattern: 'a' }, { pattern: 'b' }]);
    vi.setSystemTime(2_000);
    await upsert_grammar_points('es', [{ pattern: 'a' }]);
    lib.service.db.run("UPDATE grammar SET examples = 'not json' WHERE key = 'b'");
    const points = await list_grammar('es');
    expect(points.map((p) => [p.pattern, p.examples])).toEqual([
      ['a', []],
      ['b', []],
    ]);
    expect(grammar_key('Estar  +\tadj', 'es')).toBe('estar+adj');
  });

  it('changes status and explanation without moving the point in time, and deletes it', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_000);
    await upsert_grammar_points('es', [{ pattern: 'ser + adj', explain: 'Traits.' }]);
    const [point] = await list_grammar('es');
    const seen: ChangeTag[][] = [];
    const stop = on_db_changed((tags) => seen.push(tags));
    vi.setSystemTime(9_000);
    await update_grammar_point(point.id, { status: 'known' });
    await update_grammar_point(point.id, { explanation: '## A full lesson' });
    expect((await list_grammar('es'))[0]).toMatchObject({
      status: 'known',
      explanation: '## A full lesson',
      updatedAt: 1_000,
    });
    await delete_grammar_point(point.id);
    expect(await list_grammar('es')).toEqual([]);
    stop();
    expect(seen).toEqual([['grammar'], ['grammar'], ['grammar']]);
  });
});
