// Names and views of an opened Anki package: its file name and title, deck titles, the proposed deck
// name, notes grouped by note type, and the sample of each field shown beside the role selects.
import type { AnkiNote } from '../bridge/native_types';
import { clean_anki_field, first_line } from './fields';

export function package_file_name(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

export function package_title(path: string): string {
  return package_file_name(path)
    .replace(/\.(apkg|colpkg)$/i, '')
    .replace(/_+/g, ' ')
    .trim();
}

/** The last two levels of an Anki deck path: Japanese::Core 2k::Lesson 1 → Core 2k › Lesson 1. */
export function anki_deck_title(name: string): string {
  const levels = name
    .split('::')
    .map((level) => level.trim())
    .filter((level) => level !== '');
  return levels.slice(-2).join(' › ');
}

/** The levels every name shares from the start, joined with "::". */
export function common_deck_path(names: readonly string[]): string {
  if (!names.length) return '';
  const [first, ...rest] = names.map((name) => name.split('::'));
  let shared = first.length;
  for (const levels of rest) {
    let n = 0;
    while (n < shared && n < levels.length && levels[n] === first[n]) n++;
    shared = n;
  }
  return first.slice(0, shared).join('::');
}

/** Every "::" of a deck path shown as " › ". */
export function deck_path_label(name: string): string {
  return name.split('::').join(' › ');
}

/** The deck name offered for the selected Anki decks (in package order). */
export function proposed_deck_name(selected: readonly string[], path: string): string {
  const title = anki_deck_title(selected.length === 1 ? selected[0] : common_deck_path(selected));
  if (title && title.toLowerCase() !== 'default') return title;
  return package_title(path) || 'Anki import';
}

export interface NoteTypeGroup {
  model: string;
  notes: AnkiNote[];
}

/** Notes grouped by note type, the groups in the order of their first notes. */
export function group_by_note_type(notes: readonly AnkiNote[]): NoteTypeGroup[] {
  const groups = new Map<string, AnkiNote[]>();
  for (const note of notes) {
    const list = groups.get(note.model);
    if (list) list.push(note);
    else groups.set(note.model, [note]);
  }
  return [...groups].map(([model, list]) => ({ model, notes: list }));
}

const SAMPLE_NOTES = 25;
const SAMPLE_LENGTH = 25;

/** Per field position, the first filled first line among the group's first notes, cut for a select. */
export function field_samples(notes: readonly AnkiNote[], count: number): string[] {
  const head = notes.slice(0, SAMPLE_NOTES);
  return Array.from({ length: count }, (_, position) => {
    for (const note of head) {
      const line = first_line(clean_anki_field(note.fields[position]));
      if (line) return line.length > SAMPLE_LENGTH + 1 ? `${line.slice(0, SAMPLE_LENGTH)}…` : line;
    }
    return '';
  });
}
