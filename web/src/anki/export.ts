// Sending library words to a running Anki through the AnkiConnect add-on: one note per word, created
// 100 at a time, and the deck page's "Send to Anki" action with its toast.
import { error_message, native_error } from '../bridge/errors';
import { NativeApi } from '../bridge/native_api';
import { list_items } from '../engine/items';
import { settings_now } from '../stores/settings';
import { toast } from '../ui/kit';
import { plural } from '../ui/utils';

export interface AnkiExportWord {
  term: string;
  reading: string | null;
  meaning: string;
  context: string | null;
}

export interface AnkiExportResult {
  deckName: string;
  added: number;
  duplicates: number;
  failed: number;
}

export interface AnkiExportOptions {
  modelName?: string;
  onProgress?: (handled: number, total: number) => void;
}

interface AnkiNote {
  deckName: string;
  modelName: string;
  fields: Record<string, string>;
  tags: string[];
  options: { allowDuplicate: boolean; duplicateScope: string };
}

const BATCH = 100;
const DEFAULT_NOTE_TYPE = 'Basic';
const TAG = 'vorn';

/** Text for an Anki field, which Anki reads as HTML. Quotes need no escaping outside attributes. */
export function escape_html(text: string): string {
  return text.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;');
}

/** Whether an error means that Anki (or its add-on) could not be reached at all. */
export function is_anki_unreachable(error: unknown): boolean {
  return native_error(error).code === 'anki_unreachable';
}

/** Whether Anki refused a note because it already holds it. */
function is_duplicate(error: unknown): boolean {
  return native_error(error).code === 'anki_duplicate';
}

function front_text(word: AnkiExportWord): string {
  const reading = word.reading && word.reading !== word.term ? ` (${escape_html(word.reading)})` : '';
  return escape_html(word.term) + reading;
}

function back_text(word: AnkiExportWord): string {
  const context = word.context ? `<br><i>${escape_html(word.context)}</i>` : '';
  return escape_html(word.meaning) + context;
}

/** The note type's first two fields; a note type with one field gets it twice. */
async function note_fields(model_name: string): Promise<[string, string]> {
  let names: string[] = [];
  try {
    const reply = await NativeApi.ankiConnect('modelFieldNames', { modelName: model_name });
    if (Array.isArray(reply)) names = reply.map(String);
  } catch (error) {
    if (is_anki_unreachable(error)) throw error;
    // Anki answers an error for an unknown note type: reported below as missing.
  }
  if (names.length === 0) {
    throw new Error(`Anki has no “${model_name}” note type. Add it under Tools → Manage Note Types.`);
  }
  return [names[0], names[1] ?? names[0]];
}

/** Which notes of a batch Anki would take; a failed check that still reached Anki lets every note try. */
async function addable(batch: AnkiNote[]): Promise<AnkiNote[]> {
  try {
    const reply = await NativeApi.ankiConnect('canAddNotes', { notes: batch });
    return Array.isArray(reply) ? batch.filter((_, i) => Boolean(reply[i])) : batch;
  } catch (error) {
    if (is_anki_unreachable(error)) throw error;
    return batch;
  }
}

type Counts = Pick<AnkiExportResult, 'added' | 'duplicates' | 'failed'>;

/** Adds the candidates in one request; after a refused request, one by one so each counts alone. */
async function add_notes(candidates: AnkiNote[], counts: Counts): Promise<void> {
  let reply: unknown;
  try {
    reply = await NativeApi.ankiConnect('addNotes', { notes: candidates });
  } catch (error) {
    if (is_anki_unreachable(error)) throw error;
    for (const note of candidates) await add_note(note, counts);
    return;
  }
  const ids = Array.isArray(reply) ? reply : [];
  const added = ids.filter((id) => id !== null && id !== undefined).length;
  counts.added += added;
  counts.duplicates += candidates.length - added;
}

async function add_note(note: AnkiNote, counts: Counts): Promise<void> {
  try {
    await NativeApi.ankiConnect('addNote', { note });
    counts.added += 1;
  } catch (error) {
    if (is_anki_unreachable(error)) throw error;
    if (is_duplicate(error)) counts.duplicates += 1;
    else counts.failed += 1;
  }
}

/**
 * Creates the deck in Anki and adds one note per word, 100 per request, in order. Rejects with the
 * first error that ends the run (Anki unreachable, the deck refused, the note type missing); notes
 * added before such an error stay in Anki.
 */
export async function export_to_anki(
  deckName: string,
  words: readonly AnkiExportWord[],
  options: AnkiExportOptions = {},
): Promise<AnkiExportResult> {
  const model_name = options.modelName?.trim() || DEFAULT_NOTE_TYPE;
  await NativeApi.ankiConnect('createDeck', { deck: deckName });
  const [first, second] = await note_fields(model_name);

  const notes: AnkiNote[] = words.map((word) => {
    const front = front_text(word);
    const back = back_text(word);
    const fields = first === second ? { [first]: `${front}<br>${back}` } : { [first]: front, [second]: back };
    return {
      deckName,
      modelName: model_name,
      fields,
      tags: [TAG],
      options: { allowDuplicate: false, duplicateScope: 'deck' },
    };
  });

  const counts: Counts = { added: 0, duplicates: 0, failed: 0 };
  for (let start = 0; start < notes.length; start += BATCH) {
    const batch = notes.slice(start, start + BATCH);
    const candidates = await addable(batch);
    // Anki refuses a note it cannot add for whatever reason; nearly always it is already there.
    counts.duplicates += batch.length - candidates.length;
    if (candidates.length > 0) await add_notes(candidates, counts);
    options.onProgress?.(start + batch.length, notes.length);
  }
  return { deckName, ...counts };
}

/** The Anki deck a library deck goes to: under the parent deck from the settings, when one is set. */
function target_deck(deck_name: string): string {
  const parent = settings_now().anki.deck.trim();
  return parent ? `${parent}::${deck_name}` : deck_name;
}

const SENDING = 'Sending to Anki…';

/** The deck page's "Send to Anki": every word of the deck, reported in one toast. Never rejects. */
export async function send_deck_to_anki(deck: { id: string; name: string }): Promise<void> {
  const id = toast.loading(SENDING);
  try {
    const items = await list_items({ deckId: deck.id }, 'oldest', 1_000_000);
    if (items.length === 0) {
      toast('This deck is empty — nothing to send', { id });
      return;
    }
    const settings = settings_now();
    const result = await export_to_anki(
      target_deck(deck.name),
      items.map(({ term, reading, meaning, context }) => ({ term, reading, meaning, context })),
      {
        modelName: settings.anki.noteType,
        onProgress: (handled, total) => toast.loading(`${SENDING} ${handled}/${total}`, { id }),
      },
    );
    const description = [
      result.duplicates > 0 ? `${result.duplicates} skipped as duplicates` : null,
      result.failed > 0 ? `${result.failed} failed` : null,
      `Deck “${result.deckName}”`,
    ]
      .filter((part) => part !== null)
      .join(' · ');
    if (result.added > 0) toast.success(`Added ${plural(result.added, 'card')} to Anki`, { id, description });
    else if (result.failed > 0) toast.error("Anki didn't accept the cards", { id, description });
    else toast.success('Anki already has every word', { id, description });
  } catch (error) {
    if (is_anki_unreachable(error)) {
      toast.error("Anki isn't running", {
        id,
        description: 'Open Anki with the AnkiConnect add-on (code 5327243610), then try again.',
      });
    } else {
      toast.error("Couldn't send to Anki", { id, description: error_message(error) });
    }
  }
}

/** The settings' "Test": asks AnkiConnect for its version. Never rejects. */
export async function test_anki_connection(): Promise<void> {
  try {
    const version = await NativeApi.ankiConnect('version');
    toast.success(`Connected to AnkiConnect v${String(version)}`);
  } catch (error) {
    toast.error('Anki not reachable', { description: error_message(error) });
  }
}
