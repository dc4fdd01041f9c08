// One import as the dialog starts it: the receiving decks found or made, the loop run over the
// selected notes, and the words of the closing toast.
import { language_of } from '../lib/languages';
import type { AnkiNote } from '../bridge/native_types';
import { create_deck, list_decks } from '../engine/decks';
import type { FieldMapping } from './fields';
import { import_anki_notes, type ImportStats } from './import_notes';
import { anki_deck_title } from './package_view';

export interface ImportRequest {
  /** The selected notes, in package order. */
  notes: readonly AnkiNote[];
  /** The selected Anki decks, in package order. */
  ankiDecks: readonly string[];
  mapping: ReadonlyMap<string, FieldMapping>;
  lang: string;
  status: 'learning' | 'new';
  /** Each Anki deck to a deck of its own (only with more than one selected). */
  separate: boolean;
  /** The deck name for a single receiving deck: the field's text, or the proposal when it is blank. */
  deckName: string;
  /** The package title, for the description of new decks. */
  title: string;
  signal?: AbortSignal;
  onProgress?: (done: number, stats: ImportStats) => void;
}

export interface ImportOutcome extends ImportStats {
  done: number;
  /** The distinct decks that received notes. */
  deckIds: string[];
}

export async function run_anki_import(request: ImportRequest): Promise<ImportOutcome> {
  const { lang } = request;
  const listed = await list_decks(lang);
  const resolved = new Map<string, string>();
  const deck_named = async (name: string) => {
    let id = resolved.get(name) ?? listed.find((deck) => deck.name === name && deck.lang === lang)?.id;
    id ??= await create_deck({
      name,
      lang,
      kind: 'anki',
      icon: '🗂️',
      color: 'sky',
      description: request.title ? `Imported from Anki · ${request.title}` : 'Imported from Anki',
    });
    resolved.set(name, id);
    return id;
  };

  const deck_of = new Map<string, string>();
  if (request.separate && request.ankiDecks.length > 1) {
    for (const name of request.ankiDecks) deck_of.set(name, await deck_named(anki_deck_title(name) || name));
  } else {
    const id = await deck_named(request.deckName.trim());
    for (const name of request.ankiDecks) deck_of.set(name, id);
  }

  const stats = await import_anki_notes({
    notes: request.notes,
    mapping: request.mapping,
    lang,
    status: request.status,
    deckFor: (note) => deck_of.get(note.deck)!,
    signal: request.signal,
    onProgress: request.onProgress,
  });
  return { ...stats, deckIds: [...new Set(deck_of.values())] };
}

const COUNT = new Intl.NumberFormat('en-US');

export function format_count(n: number): string {
  return COUNT.format(n);
}

/** The closing toast's title and description. */
export function import_toast(
  stats: ImportStats,
  stopped: boolean,
  lang: string,
  target: string,
): { title: string; description?: string } {
  const n = stats.created + stats.existing;
  const title = stopped
    ? `Import stopped — ${format_count(n)} words imported`
    : `Imported ${format_count(n)} ${n === 1 ? 'word' : 'words'} from Anki`;
  const parts: string[] = [];
  if (stats.existing > 0) parts.push(`${format_count(stats.existing)} already in your library`);
  if (stats.skipped > 0) parts.push(`${format_count(stats.skipped)} skipped (no word or meaning)`);
  if (lang !== target) parts.push(`Switch to ${language_of(lang).name} to study them`);
  return parts.length ? { title, description: parts.join(' · ') } : { title };
}
