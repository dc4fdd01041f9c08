// The import loop: Anki notes saved as library words, words already there matched instead of
// changed, and every word linked to its deck. Nothing is rolled back; a stop keeps what was done.
import type { AnkiNote } from '../bridge/native_types';
import { db_select, new_id, notify_db_changed } from '../db';
import { add_to_deck } from '../engine/decks';
import { insert_new_items, sync_watch_terms, type ItemEntry } from '../engine/items';
import { normalize_term } from '../engine/text';
import { settings_now } from '../stores/settings';
import { after_paint } from '../ui/pacing';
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
    // Notes go in steps of PROGRESS_EVERY: the new words of a step are written together, then the
    // step's notes are counted and linked in their order, as if written one by one.
    let stopped = false;
    while (done < notes.length && !stopped) {
      const step: ({ key: string; entry: ImportEntry; deck_id: string } | null)[] = [];
      while (step.length < PROGRESS_EVERY && done + step.length < notes.length) {
        if (signal?.aborted) {
          stopped = true;
          break;
        }
        const note = notes[done + step.length];
        const fields = mapping.get(note.model);
        const entry = fields ? note_to_entry(note, fields, lang) : null;
        step.push(entry && { key: item_key(entry.kind, normalize_term(entry.term, lang)), entry, deck_id: deckFor(note) });
      }
      const written = await write_new_items(step, known, lang, status);
      for (const planned of step) {
        if (!planned) {
          stats.skipped++;
          continue;
        }
        try {
          let id = known.get(planned.key);
          if (id === undefined) {
            const outcome = written.get(planned.key);
            if (!outcome || 'error' in outcome) throw outcome?.error ?? new Error('the word was not written');
            id = outcome.id;
            known.set(planned.key, id);
            stats.created++;
            unannounced = true;
          } else if (!counted.has(id)) {
            stats.existing++;
          }
          counted.add(id);
          await link(planned.deck_id, id);
        } catch (error) {
          failure = { error };
          stats.skipped++;
        }
      }
      done += step.length;
      if (step.length && done % PROGRESS_EVERY === 0) onProgress?.(done, { ...stats });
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

type Written = { id: string } | { error: unknown };

/**
 * Writes the words of a step not yet in the library, each once, in one go. When that write fails (it
 * leaves nothing behind) they are written one at a time, so only the words at fault are lost.
 */
async function write_new_items(
  step: readonly ({ key: string; entry: ImportEntry } | null)[],
  known: ReadonlyMap<string, string>,
  lang: string,
  status: ImportOptions['status'],
): Promise<Map<string, Written>> {
  const fresh = new Map<string, ItemEntry & { id: string }>();
  for (const planned of step) {
    if (!planned || known.has(planned.key) || fresh.has(planned.key)) continue;
    const { entry } = planned;
    fresh.set(planned.key, {
      id: new_id(),
      lang,
      kind: entry.kind,
      term: entry.term,
      reading: entry.reading,
      meaning: entry.meaning,
      context: entry.example,
      source: 'Anki',
      status,
    });
  }
  const written = new Map<string, Written>();
  try {
    await insert_new_items([...fresh.values()]);
    for (const [key, item] of fresh) written.set(key, { id: item.id });
  } catch {
    for (const [key, item] of fresh) {
      try {
        await insert_new_items([item]);
        written.set(key, { id: item.id });
      } catch (error) {
        written.set(key, { error });
      }
    }
  }
  return written;
}
