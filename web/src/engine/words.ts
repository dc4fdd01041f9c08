// Saving a word from any page: the item, then what it sets in motion across the library.
import { add_to_deck, find_or_create_deck, random_deck_color } from './decks';
import { type Item, type ItemEntry, create_cards, save_item, sync_watch_terms } from './items';
import { XP, add_activity } from './progress';

export interface WordEntry extends ItemEntry {
  deckIds?: readonly string[];
  gameDeck?: boolean;
}

const NO_GAME_DECK = new Set(['Image', 'Translator']);

/** Saving a word with everything it sets in motion: cards, deck links, XP and the watch list. */
export async function add_word(entry: WordEntry): Promise<{ item: Item; created: boolean }> {
  const { deckIds = [], gameDeck = true, ...fields } = entry;
  const saved = await save_item({ ...fields, status: fields.status ?? 'learning' });
  if (saved.item.status === 'learning') await create_cards(saved.item.id);

  const decks = [...deckIds];
  if (gameDeck !== false && entry.source && !NO_GAME_DECK.has(entry.source)) {
    decks.push(await find_or_create_deck(entry.source, entry.lang ?? null, 'game', '🎮', random_deck_color()));
  }
  for (const deck of decks) await add_to_deck(deck, [saved.item.id]);

  if (saved.created) await add_activity({ new_items: 1, xp: XP.save });
  void sync_watch_terms();
  return saved;
}
