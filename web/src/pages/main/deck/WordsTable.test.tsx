// @vitest-environment happy-dom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { Item } from '../../../engine/items';
import { test_item } from '../../../engine/test_items';
import { use_fake_frames } from '../../../testing/fake_frames';
import { use_react_root } from '../../../testing/react_root';
import { WordsTable } from './WordsTable';

const view = use_react_root();

const item = (n: number) => test_item(`word ${n}`, { id: `item-${n}` });

function table(rows: readonly Item[], hasMore = false) {
  return (
    <WordsTable
      rows={rows}
      hasMore={hasMore}
      read={rows.length}
      selection={new Set()}
      headerCheck={false}
      search=""
      onHeaderCheck={() => {}}
      onToggle={() => {}}
      onOpen={() => {}}
      onMore={() => {}}
      tableRef={null}
    />
  );
}

const drawn = () => document.querySelectorAll('[data-testid="deck-row"]').length;
const more_rows = () => document.querySelector('[data-testid="deck-more"]') !== null;

describe('WordsTable drawing a long first listing', () => {
  const frames = use_fake_frames();

  /** One frame: its callbacks, then the tasks they queued, with React's updates applied. */
  const frame = async () => {
    await act(async () => {
      frames.draw();
      await vi.advanceTimersByTimeAsync(0);
    });
  };

  it('draws a screenful, then more each frame until every row is drawn, and only then offers more', async () => {
    const rows = Array.from({ length: 200 }, (_, n) => item(n));
    view.render(table(rows, true));
    const counts = [drawn()];
    expect(more_rows()).toBe(false);
    for (let i = 0; i < 20 && counts.at(-1)! < rows.length; i++) {
      await frame();
      counts.push(drawn());
    }
    expect(counts[0]).toBeGreaterThan(0);
    expect(counts[0]).toBeLessThan(rows.length);
    expect(counts.at(-1)).toBe(rows.length);
    // Each frame adds rows, none draws them all at once after the first.
    for (let i = 1; i < counts.length; i++) expect(counts[i]).toBeGreaterThan(counts[i - 1]);
    expect(counts.length).toBeGreaterThan(2);
    expect(more_rows()).toBe(true);

    // Rows read later are drawn at once.
    view.render(table([...rows, ...Array.from({ length: 200 }, (_, n) => item(200 + n))], true));
    expect(drawn()).toBe(400);
  });

  it('draws a short listing whole at once', () => {
    view.render(table(Array.from({ length: 5 }, (_, n) => item(n))));
    expect(drawn()).toBe(5);
  });
});
