// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import type { AnkiNote } from '../bridge/native_types';
import { create_deck } from '../engine/decks';
import { use_test_library } from '../engine/testing';
import { import_toast, run_anki_import, type ImportRequest } from './import_run';

const lib = use_test_library();

const note = (term: string, deck: string): AnkiNote => ({
  id: 0,
  model: 'Basic',
  deck,
  fieldNames: ['Front', 'Back'],
  fields: [term, `meaning of ${term}`],
  tags: [],
});

const request = (notes: AnkiNote[], extra: Partial<ImportRequest> = {}): ImportRequest => ({
  notes,
  ankiDecks: [...new Set(notes.map((n) => n.deck))],
  mapping: new Map([['Basic', { term: 0, meaning: 1, reading: -1, example: -1 }]]),
  lang: 'ja',
  status: 'learning',
  separate: false,
  deckName: 'Core',
  title: 'Core 2k',
  ...extra,
});

const decks = () => lib.rows('SELECT name, lang, kind, icon, color, description FROM decks ORDER BY name, lang');
const links = () =>
  lib.rows(
    'SELECT d.name, i.term FROM deck_items x JOIN decks d ON d.id = x.deck_id JOIN items i ON i.id = x.item_id ORDER BY d.name, i.term',
  );

describe('run_anki_import', () => {
  it('makes an Anki deck once and finds it again by name and language, never a deck without one', async () => {
    await create_deck({ name: 'Core', lang: null });
    await create_deck({ name: 'Core', lang: 'ko' });
    const first = await run_anki_import(request([note('犬', 'A'), note('猫', 'B')]));
    const second = await run_anki_import(request([note('鳥', 'A')], { title: '' }));
    expect(second.deckIds).toEqual(first.deckIds);
    expect(decks()).toEqual([
      { name: 'Core', lang: null, kind: 'custom', icon: null, color: expect.any(String), description: null },
      { name: 'Core', lang: 'ja', kind: 'anki', icon: '🗂️', color: 'sky', description: 'Imported from Anki · Core 2k' },
      { name: 'Core', lang: 'ko', kind: 'custom', icon: null, color: expect.any(String), description: null },
    ]);
    expect(links()).toEqual([
      { name: 'Core', term: '犬' },
      { name: 'Core', term: '猫' },
      { name: 'Core', term: '鳥' },
    ]);
  });

  it('keeps Anki decks apart by their last two levels, sharing a deck where those coincide', async () => {
    const notes = [note('犬', 'A::B::C'), note('猫', 'X::B::C'), note('鳥', 'Other'), note('魚', 'Left out')];
    const outcome = await run_anki_import(
      request(notes.slice(0, 3), { ankiDecks: ['A::B::C', 'X::B::C', 'Other'], separate: true, title: '' }),
    );
    expect(outcome.deckIds).toHaveLength(2);
    expect(decks()).toMatchObject([
      { name: 'B › C', description: 'Imported from Anki' },
      { name: 'Other', description: 'Imported from Anki' },
    ]);
    expect(links()).toEqual([
      { name: 'B › C', term: '犬' },
      { name: 'B › C', term: '猫' },
      { name: 'Other', term: '鳥' },
    ]);
  });
});

describe('import_toast', () => {
  it.each([
    [{ created: 1, existing: 0, skipped: 0 }, false, 'ja', { title: 'Imported 1 word from Anki' }],
    [
      { created: 1200, existing: 3, skipped: 1 },
      false,
      'ja',
      {
        title: 'Imported 1,203 words from Anki',
        description: '3 already in your library · 1 skipped (no word or meaning)',
      },
    ],
    [
      { created: 1, existing: 0, skipped: 2000 },
      true,
      'ko',
      {
        title: 'Import stopped — 1 words imported',
        description: '2,000 skipped (no word or meaning) · Switch to Korean to study them',
      },
    ],
  ])('%j, stopped %s, in %s', (stats, stopped, lang, toast) => {
    expect(import_toast(stats, stopped, lang, 'ja')).toEqual(toast);
  });
});
