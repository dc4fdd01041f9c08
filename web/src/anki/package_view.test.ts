// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import type { AnkiNote } from '../bridge/native_types';
import {
  anki_deck_title,
  common_deck_path,
  field_samples,
  group_by_note_type,
  package_file_name,
  package_title,
  proposed_deck_name,
} from './package_view';

describe('package names', () => {
  it.each([
    ['/home/kai/Core_2k__Deck.apkg', 'Core_2k__Deck.apkg', 'Core 2k Deck'],
    ['C:\\decks\\Kanji.COLPKG', 'Kanji.COLPKG', 'Kanji'],
    ['/x/notes.apkg.zip', 'notes.apkg.zip', 'notes.apkg.zip'],
    ['/x/_.apkg', '_.apkg', ''],
  ])('%s is shown as %s titled "%s"', (path, file, title) => {
    expect(package_file_name(path)).toBe(file);
    expect(package_title(path)).toBe(title);
  });

  it.each([
    ['Japanese::Core 2k::Lesson 1', 'Core 2k › Lesson 1'],
    [' Spanish :: :: Verbs ', 'Spanish › Verbs'],
    ['Default', 'Default'],
    ['::', ''],
  ])('the deck %s is titled %s', (name, title) => {
    expect(anki_deck_title(name)).toBe(title);
  });

  it('shares only whole leading levels', () => {
    expect(common_deck_path(['Japanese::Core::A', 'Japanese::Core::B', 'Japanese::Core'])).toBe('Japanese::Core');
    expect(common_deck_path(['Japanese::Core', 'Japanese::Corex'])).toBe('Japanese');
    expect(common_deck_path(['A::B', 'X::B'])).toBe('');
    expect(common_deck_path([])).toBe('');
  });

  it.each<[string[], string, string]>([
    [['Japanese::Core 2k::Lesson 1'], '/p/Core.apkg', 'Core 2k › Lesson 1'],
    [['Japanese::Core::A', 'Japanese::Core::B'], '/p/x.apkg', 'Japanese › Core'],
    [['A::B', 'X::B'], '/p/My_Deck.apkg', 'My Deck'],
    [['default'], '/p/Vocab.apkg', 'Vocab'],
    [['Default'], '/p/.apkg', 'Anki import'],
    [[], '/p/Vocab.apkg', 'Vocab'],
  ])('the proposal for %j in %s is %s', (decks, path, name) => {
    expect(proposed_deck_name(decks, path)).toBe(name);
  });
});

const note = (model: string, fields: string[]): AnkiNote => ({
  id: 0,
  model,
  deck: 'D',
  fieldNames: [],
  fields,
  tags: [],
});

describe('note type groups and field samples', () => {
  it('groups notes by type in the order of their first notes', () => {
    const notes = [note('B', ['1']), note('A', ['2']), note('B', ['3'])];
    expect(group_by_note_type(notes).map((g) => [g.model, g.notes.map((n) => n.fields[0])])).toEqual([
      ['B', ['1', '3']],
      ['A', ['2']],
    ]);
  });

  it('samples the first filled first line among the first 25 notes, cut after 25 characters', () => {
    const notes = [note('T', ['', '<br>']), note('T', ['猫<br>second', '']), note('T', ['x', 'y'.repeat(27)])];
    expect(field_samples(notes, 3)).toEqual(['猫', `${'y'.repeat(25)}…`, '']);
    expect(field_samples([note('T', ['z'.repeat(26)])], 1)).toEqual(['z'.repeat(26)]);
    const late = [...Array.from({ length: 25 }, () => note('T', [''])), note('T', ['late'])];
    expect(field_samples(late, 1)).toEqual(['']);
  });
});
