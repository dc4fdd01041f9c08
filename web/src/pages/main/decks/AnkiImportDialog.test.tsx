// @vitest-environment happy-dom
import { act } from 'react';
import { MemoryRouter } from 'react-router';
import { toast } from 'sonner';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AnkiPackage } from '../../../bridge/native_types';
import { use_test_library } from '../../../engine/testing';
import { AnkiImportDialog } from './AnkiImportDialog';
import { use_react_root } from '../../../testing/react_root';

const view = use_react_root();

// The library's fake shell stands in for the window; the dialog needs the page's real one beside it.
const page_window = globalThis.window;
const lib = use_test_library();
(globalThis as { window: unknown }).window = Object.assign(page_window, { __VORN__: lib.fake });
afterEach(() => {
  vi.restoreAllMocks();
});

const pkg = (term: string): AnkiPackage => ({
  notes: [{ id: 1, model: 'Basic', deck: 'Words', fieldNames: ['Front', 'Back'], fields: [term, 'meaning'], tags: [] }],
  decks: ['Words'],
  models: ['Basic'],
});

/** Answers package reads when the test says so; every other call goes to the library. */
function hold_reads() {
  const waiting = new Map<string, (reply: unknown) => void>();
  const library = lib.fake.answer;
  lib.fake.answer = (cmd, args) =>
    cmd === 'anki_read_apkg'
      ? new Promise((resolve) => waiting.set((args as { path: string }).path, resolve))
      : library(cmd, args);
  return async (path: string, reply: unknown) => {
    await act(async () => waiting.get(path)!(reply));
  };
}

const show = (path: string | null, onSourceChange = vi.fn()) =>
  act(() =>
    view.root.render(
      <MemoryRouter>
        <AnkiImportDialog source={path === null ? null : { path }} onSourceChange={onSourceChange} />
      </MemoryRouter>,
    ),
  );

const text = () => document.body.textContent ?? '';
const button = (name: string) => [...document.querySelectorAll('button')].find((b) => b.textContent === name)!;

describe('AnkiImportDialog', () => {
  it('drops a read that ends after the dialog moved to another package', async () => {
    const answer = hold_reads();
    await show('/a.apkg');
    expect(text()).toContain('Reading package…');
    await show('/b.apkg');
    await answer('/b.apkg', pkg('猫'));
    await answer('/a.apkg', pkg('犬'));
    expect(text()).toContain('b.apkg');
    expect(text()).toContain('猫');
    expect(text()).not.toContain('犬');
  });

  it('keeps its choices when the import fails, and says why', async () => {
    const answer = hold_reads();
    const failed = vi.spyOn(toast, 'error');
    const library = lib.fake.answer;
    lib.fake.answer = (cmd, args) =>
      String((args as { query?: string } | undefined)?.query).startsWith('INSERT INTO decks')
        ? Promise.reject('database is locked')
        : library(cmd, args);
    const close = vi.fn();
    await show('/Core.apkg', close);
    await answer('/Core.apkg', pkg('犬'));
    await act(async () => button('New').click());
    await act(async () => button('Import 1 note').click());
    await vi.waitFor(() => expect(failed).toHaveBeenCalledWith('Import failed', { description: 'database is locked' }));
    expect(close).not.toHaveBeenCalled();
    expect(button('New').getAttribute('aria-pressed')).toBe('true');
    expect(button('Import 1 note').disabled).toBe(false);
    expect(lib.rows('SELECT * FROM items')).toEqual([]);
  });
});
