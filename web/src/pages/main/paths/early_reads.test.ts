import { beforeEach, describe, expect, it, vi } from 'vitest';
import { notify_db_changed, type ChangeTag } from '../../../db';
import { load_path, paths_overview } from '../../../engine/lesson_paths';
import {
  deck_of_address,
  early_reads_settled,
  early_results,
  read_overview_early,
  read_path_early,
  take_overview,
  take_path,
} from './early_reads';

// The decks of a language: one deck, `d1`, with a lesson.
const decks_of = (lang: string) => [{ deck: { id: 'd1', lang }, lessons: 1, done: 0, lastAt: null }];

vi.mock('../../../engine/lesson_paths', () => ({
  paths_overview: vi.fn(async (lang: string) => decks_of(lang)),
  load_path: vi.fn(async (deck: string) => ({ deck: { id: deck } })),
}));

beforeEach(() => {
  // Whatever a test left unclaimed is dropped.
  take_overview('ja');
  take_path('d1');
  vi.mocked(paths_overview).mockClear();
  vi.mocked(load_path).mockClear();
});

describe('the paths page reads started before it mounts', () => {
  it('hands each read over once, to the page that asks for the same language or deck', async () => {
    read_overview_early('ja', 'd1');
    read_overview_early('ja', 'd1');
    read_path_early('d1');
    expect(paths_overview).toHaveBeenCalledTimes(1);
    expect(take_overview('de')).toBeUndefined();
    expect(take_path('d2')).toBeUndefined();
    await expect(take_overview('ja')).resolves.toEqual(decks_of('ja'));
    await expect(take_path('d1')).resolves.toEqual({ deck: { id: 'd1' } });
    expect(take_overview('ja')).toBeUndefined();
    expect(take_path('d1')).toBeUndefined();
  });

  it('offers what has come to the first render without handing it over', async () => {
    read_overview_early('ja', 'd1');
    read_path_early('d1');
    expect(early_results('ja', 'd1')).toEqual({ overview: undefined, path: undefined });
    await vi.waitFor(() => expect(early_results('ja', 'd1').path).toBeDefined());
    expect(early_results('ja', 'd1')).toEqual({ overview: decks_of('ja'), path: { deck: { id: 'd1' } } });
    expect(early_results('de', null)).toEqual({ overview: undefined, path: undefined });
    expect(take_overview('ja')).toBeDefined();
  });

  it('settles for the first view whether the reads come or fail, or none was started', async () => {
    await expect(early_reads_settled()).resolves.toBeDefined();
    vi.mocked(load_path).mockRejectedValueOnce(new Error('locked'));
    read_overview_early('ja', 'd1');
    read_path_early('d1');
    await early_reads_settled();
    expect(early_results('ja', 'd1')).toEqual({ overview: decks_of('ja'), path: undefined });
    await expect(take_path('d1')).rejects.toThrow('locked');
  });

  it('on an address without a deck, reads the trail of the deck shown once the decks have come', async () => {
    const deck = (id: string, lessons: number, done = 0, lastAt: number | null = null) => ({
      deck: { id },
      lessons,
      done,
      lastAt,
    });
    // The practised deck with lessons left is shown, not the first one.
    const decks = [deck('a', 3), deck('b', 4, 1, 20), deck('c', 0)];
    vi.mocked(paths_overview).mockResolvedValueOnce(decks as never);
    read_overview_early('ja', null);
    await early_reads_settled();
    expect(load_path).toHaveBeenCalledExactlyOnceWith('b');
    expect(early_results('ja', null)).toEqual({ overview: decks, path: { deck: { id: 'b' } } });
    // A deck the address names that is not in the list shows the default one too.
    expect(early_results('ja', 'gone').path).toEqual({ deck: { id: 'b' } });
    expect(early_results('ja', 'a').path).toBeUndefined();
    await expect(take_path('b')).resolves.toEqual({ deck: { id: 'b' } });

    // Not when the deck shown has no lesson yet, nor once a change dropped the decks.
    take_overview('ja');
    vi.mocked(load_path).mockClear();
    vi.mocked(paths_overview).mockResolvedValueOnce([deck('c', 0)] as never);
    read_overview_early('ja', null);
    await early_reads_settled();
    let answer!: (value: never) => void;
    vi.mocked(paths_overview).mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    take_overview('ja');
    read_overview_early('ja', null);
    notify_db_changed('lessons');
    answer(decks as never);
    await Promise.resolve();
    await early_reads_settled();
    expect(load_path).not.toHaveBeenCalled();
  });

  it.each<[ChangeTag, boolean]>([
    ['decks', true],
    ['lessons', true],
    ['items', true],
    ['chats', false],
  ])('after a change to %s, drops them: %s', (tag, dropped) => {
    read_overview_early('ja', 'd1');
    read_path_early('d1');
    notify_db_changed(tag);
    expect(take_overview('ja') === undefined).toBe(dropped);
    expect(take_path('d1') === undefined).toBe(dropped);
  });

  it.each([
    ['#/paths?deck=d%201', 'd 1'],
    ['#/paths?deck=d1&x=2', 'd1'],
    ['#/paths', null],
    ['#/paths?other=1', null],
  ])('reads the deck of %s', (hash, deck) => {
    expect(deck_of_address(hash)).toBe(deck);
  });
});
