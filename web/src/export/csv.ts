// A deck's words as a CSV file: the text, the file's name and the export itself.
import type { DeckInfo } from '../engine/decks';
import { list_items } from '../engine/items';
import { save_or_download, type SaveMode } from './save';

const HEADER = ['term', 'reading', 'meaning', 'status', 'context'];
/** Every word of a deck, whatever its size. */
const ALL_ROWS = 1_000_000;
const NAME_UNITS = 80;

function csv_field(value: string | null | undefined): string {
  const text = value ?? '';
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

/** Records joined by CR LF, none after the last; fields quoted only when they must be. */
export function csv_text(rows: readonly (readonly (string | null | undefined)[])[]): string {
  return rows.map((row) => row.map(csv_field).join(',')).join('\r\n');
}

/** A name any file system takes: no path or reserved characters, no control characters, at most 80 units. */
export function export_file_name(name: string, extension: string): string {
  let base = name
    // eslint-disable-next-line no-control-regex -- control characters are what this strips
    .replace(/[\\/:*?"<>|\u0000-\u001f]+/g, '-')
    .replace(/\s+/g, ' ')
    .trim()
    .slice(0, NAME_UNITS);
  // The cut must not leave half of a character behind.
  if (/[\uD800-\uDBFF]$/.test(base)) base = base.slice(0, -1);
  return `${base || 'deck'}.${extension}`;
}

/** Writes the deck's words, oldest first, through the save dialog or a download. */
export async function export_deck_csv(deck: Pick<DeckInfo, 'id' | 'name'>): Promise<{ rows: number; mode: SaveMode }> {
  const items = await list_items({ deckId: deck.id }, 'oldest', ALL_ROWS);
  const text = csv_text([
    HEADER,
    ...items.map((item) => [item.term, item.reading, item.meaning, item.status, item.context]),
  ]);
  const mode = await save_or_download(export_file_name(deck.name, 'csv'), text);
  return { rows: items.length, mode };
}
