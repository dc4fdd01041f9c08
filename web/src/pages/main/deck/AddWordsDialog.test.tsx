// @vitest-environment happy-dom
import { act } from 'react';
import { toast } from 'sonner';
import { describe, expect, it, vi } from 'vitest';
import { add_to_deck, create_deck } from '../../../engine/decks';
import { save_item } from '../../../engine/items';
import { use_test_library } from '../../../engine/testing';
import { use_react_root } from '../../../testing/react_root';
import { AddWordsDialog } from './AddWordsDialog';

const view = use_react_root();

// The library's fake shell stands in for the window; the dialog needs the page's real one beside it.
const page_window = globalThis.window;
const lib = use_test_library();
(globalThis as { window: unknown }).window = Object.assign(page_window, { __VORN__: lib.fake });

const text = () => document.body.textContent ?? '';
const button = (name: string) => [...document.querySelectorAll('button')].find((b) => b.textContent === name);
const rows = () => document.querySelectorAll('[data-testid="add-words-row"]');

describe('the Add words dialog', () => {
  it.each([
    ["the deck's words", 'FROM deck_items', "Couldn't read this deck's words"],
    ['the library', 'FROM items', "Couldn't read your library"],
  ])('says when %s cannot be read, and shows the words once a retry reads them', async (_, table, title) => {
    const deck = await create_deck({ name: 'Verbs', lang: 'de', kind: 'custom' });
    const { item: inside } = await save_item({ lang: 'de', term: 'gehen', meaning: 'to go' });
    await save_item({ lang: 'de', term: 'Ärger', meaning: 'trouble' });
    await add_to_deck(deck, [inside.id]);
    const error = vi.spyOn(toast, 'error');
    const library = lib.fake.answer;
    let broken = true;
    lib.fake.answer = (cmd, args) =>
      broken && cmd === 'plugin:sql|select' && String((args as { query: string }).query).includes(table)
        ? Promise.reject('database disk image is malformed')
        : library(cmd, args);
    try {
      act(() =>
        view.render(<AddWordsDialog open onOpenChange={() => {}} deck={{ id: deck, name: 'Verbs' }} lang="de" />),
      );
      await vi.waitFor(() => expect(text()).toContain(title));
      expect(text()).toContain('database disk image is malformed');
      expect(document.querySelector('[aria-busy="true"]')).toBeNull();
      expect(error).not.toHaveBeenCalled();

      broken = false;
      await act(async () => button('Try again')!.click());
      await vi.waitFor(() => expect(rows()).toHaveLength(1));
      expect(rows()[0].textContent).toContain('Ärger');
      expect(text()).not.toContain(title);
    } finally {
      lib.fake.answer = library;
    }
  });
});
