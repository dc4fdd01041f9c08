// The import loop: Anki notes saved as library words, words already there matched instead of
// changed, and every word linked to its deck. Nothing is rolled back; a stop keeps what was done.
import type { AnkiNote } from '../bridge/native_types';
import { new_id, notify_db_changed } from '../db';
import { add_to_deck } from '../engine/decks';
import { insert_new_items, item_keys_in, sync_watch_terms, type ItemEntry } from '../engine/items';
import { normalize_term } from '../lib/text';
import { settings_now } from '../stores/settings';
import { after_paint } from '../lib/pacing';
import { note_to_entry, type ImportEntry, type FieldMapping } from './fields';

export interface ImportStats {
  created: number;
  existing: number;
  skipped: number;
}

export interface ImportOptions {
  notes: readonly AnkiNote[];
  /** Note type name to its field roles. */
  mapping: ReadonlyMap<string, FieldMapping>;
  lang: string;
  status: 'learning' | 'new';
  deckFor: (note: AnkiNote) => string;
  signal?: AbortSignal;
  onProgress?: (done: number, stats: ImportStats) => void;
}

const LINK_BATCH = 50;
const PROGRESS_EVERY = 10;

const item_key = (kind: string, term_norm: string) => `${kind}\u0000${term_norm}`;

export async function import_anki_notes(options: ImportOptions): Promise<ImportStats & { done: number }> {
  const { notes, mapping, lang, status, deckFor, signal, onProgress } = options;
  const rows = await item_keys_in(lang);
  const known = new Map(rows.map((row) => [item_key(row.kind, row.term_norm), row.id]));
  const stats: ImportStats = { created: 0, existing: 0, skipped: 0 };
  const counted = new Set<string>();
  // Decks in the order first used, each with the item ids waiting to be linked.
  const waiting = new Map<string, string[]>();
  let failure: { error: unknown } | null = null;
  let done = 0;

  // New words are announced with their links, so open views refresh once per batch, not per step.
  let unannounced = false;
  const flush = async (deck_id: string, list: string[]) => {
    if (unannounced) notify_db_changed('items', 'cards');
    unannounced = false;
    await add_to_deck(deck_id, list.splice(0));
  };
  const link = async (deck_id: string, id: string) => {
    const list = waiting.get(deck_id) ?? [];
    waiting.set(deck_id, list);
    list.push(id);
    if (list.length >= LINK_BATCH) await flush(deck_id, list);
  };

  try {
    // One note after another: a Stop is looked at before each, so the note being written is the last.
    for (const note of notes) {
      if (signal?.aborted) break;
      const fields = mapping.get(note.model);
      const entry = fields ? note_to_entry(note, fields, lang) : null;
      if (!entry) {
        stats.skipped++;
      } else {
        try {
          const key = item_key(entry.kind, normalize_term(entry.term, lang));
          let id = known.get(key);
          if (id === undefined) {
            id = new_id();
            await insert_new_items([new_entry(id, entry, lang, status)]);
            known.set(key, id);
            stats.created++;
            unannounced = true;
          } else if (!counted.has(id)) {
            stats.existing++;
          }
          counted.add(id);
          await link(deckFor(note), id);
        } catch (error) {
          failure = { error };
          stats.skipped++;
        }
      }
      done++;
      if (done % PROGRESS_EVERY === 0) onProgress?.(done, { ...stats });
    }
  } finally {
    for (const [deck_id, list] of waiting) if (list.length) await flush(deck_id, list);
    if (unannounced) notify_db_changed('items', 'cards');
    // The watch list is every learning word of the target language, sent whole: a big send, made
    // only when this run added to it (existing words are never changed), and once the page has shown
    // how the run ended.
    if (stats.created > 0 && status === 'learning' && lang === settings_now().targetLang) {
      void after_paint().then(sync_watch_terms);
    }
  }

  onProgress?.(done, { ...stats });
  if (failure && stats.created === 0 && stats.existing === 0) throw failure.error;
  return { ...stats, done };
}

function new_entry(
  id: string,
  entry: ImportEntry,
  lang: string,
  status: ImportOptions['status'],
): ItemEntry & { id: string } {
  return {
    id,
    lang,
    kind: entry.kind,
    term: entry.term,
    reading: entry.reading,
    meaning: entry.meaning,
    context: entry.example,
    source: 'Anki',
    status,
  };
}
