// The import loop: Anki notes saved as library words, words already there matched instead of
// changed, and every word linked to its deck. Nothing is rolled back; a stop keeps what was done.
import type { AnkiNote } from '../bridge/native_types';
import { db_select } from '../db';
import { add_to_deck } from '../engine/decks';
import { create_cards, save_item, sync_watch_terms } from '../engine/items';
import { normalize_term } from '../engine/text';
import { note_to_entry, type FieldMapping } from './fields';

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
  const rows = await db_select<{ id: string; kind: string; term_norm: string }>(
    'SELECT id, kind, term_norm FROM items WHERE lang = $1',
    [lang],
  );
  const known = new Map(rows.map((row) => [item_key(row.kind, row.term_norm), row.id]));
  const stats: ImportStats = { created: 0, existing: 0, skipped: 0 };
  const counted = new Set<string>();
  // Decks in the order first used, each with the item ids waiting to be linked.
  const waiting = new Map<string, string[]>();
  let failure: { error: unknown } | null = null;
  let done = 0;

  try {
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
          if (id !== undefined) {
            if (!counted.has(id)) stats.existing++;
          } else {
            const { item } = await save_item({
              lang,
              kind: entry.kind,
              term: entry.term,
              reading: entry.reading,
              meaning: entry.meaning,
              context: entry.example,
              source: 'Anki',
              status,
            });
            if (item.status === 'learning') await create_cards(item.id);
            id = item.id;
            known.set(key, id);
            stats.created++;
          }
          counted.add(id);
          const deck_id = deckFor(note);
          const list = waiting.get(deck_id) ?? [];
          waiting.set(deck_id, list);
          list.push(id);
          if (list.length >= LINK_BATCH) await add_to_deck(deck_id, list.splice(0));
        } catch (error) {
          failure = { error };
          stats.skipped++;
        }
      }
      done++;
      if (done % PROGRESS_EVERY === 0) onProgress?.(done, { ...stats });
    }
  } finally {
    for (const [deck_id, list] of waiting) if (list.length) await add_to_deck(deck_id, list.splice(0));
    void sync_watch_terms();
  }

  onProgress?.(done, { ...stats });
  if (failure && stats.created === 0 && stats.existing === 0) throw failure.error;
  return { ...stats, done };
}
