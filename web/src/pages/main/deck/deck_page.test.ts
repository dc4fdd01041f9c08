import { describe, expect, it, vi } from 'vitest';
import { effective_sort, header_check, offers_select_all, selected_statuses, type DeckSort } from './deck_page';

describe('effective_sort', () => {
  it.each<[string, DeckSort | null, DeckSort]>([
    ['generated', null, 'oldest'],
    ['anki', null, 'oldest'],
    ['custom', null, 'recent'],
    ['game', null, 'recent'],
    ['system', null, 'recent'],
    ['generated', 'alpha', 'alpha'],
    ['custom', 'oldest', 'oldest'],
    ['anki', 'recent', 'recent'],
  ])('a %s deck with %s chosen sorts by %s', (kind, chosen, expected) => {
    expect(effective_sort(kind, chosen)).toBe(expected);
  });
});

describe('selection over loaded rows', () => {
  const loaded = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];
  it.each<[string[], number, boolean | 'mixed', boolean]>([
    [[], 3, false, false],
    [['a'], 3, 'mixed', false],
    [['a', 'b', 'c'], 3, true, false],
    [['a', 'b', 'c'], 450, true, true],
    // Everything selected through "Select all": the loaded rows are among them.
    [['a', 'b', 'c', 'x', 'y'], 5, true, false],
  ])('%j of %i: header %j, offers all %j', (ids, total, check, offers) => {
    const selection = new Set(ids);
    expect(header_check(loaded, selection)).toBe(check);
    expect(offers_select_all(loaded, selection, total)).toBe(offers);
  });
});

describe('selected_statuses', () => {
  it('takes loaded rows as they are and reads only the others', async () => {
    const read = vi.fn(async (ids: string[]) =>
      ids.filter((id) => id !== 'gone').map((id) => ({ id, status: 'known' as const })),
    );
    const loaded = [
      { id: 'a', status: 'new' as const },
      { id: 'b', status: 'learning' as const },
    ];
    const found = await selected_statuses(new Set(['a', 'x', 'gone']), loaded, read);
    expect(read).toHaveBeenCalledWith(['x', 'gone']);
    expect(found).toEqual([
      { id: 'a', status: 'new' },
      { id: 'x', status: 'known' },
    ]);
    read.mockClear();
    await selected_statuses(new Set(['b']), loaded, read);
    expect(read).not.toHaveBeenCalled();
  });
});
