// How a deck looks and is named on the paths page: its colours, its icon, the words it still needs.
import { BookOpen } from 'lucide-react';
import { DECK_GRADIENTS, type DeckInfo } from '../../../engine/decks';
import { cn } from '../../../ui/kit';
import { plural } from '../../../ui/utils';

export const theme_of = (deck: DeckInfo) => DECK_GRADIENTS[deck.color];
export const gradient_of = (deck: DeckInfo) => `linear-gradient(135deg, ${theme_of(deck).from}, ${theme_of(deck).to})`;
export const lesson_url = (deck_id: string, index: number) => `/lesson/${encodeURIComponent(deck_id)}/${index}`;
export const words = (n: number) => plural(n, 'word');
/** "3 more words", "1 more word". */
export const more_words = (n: number) => plural(n, 'more word', 'more words');

export function DeckIcon({ deck, className }: { deck: DeckInfo; className?: string }) {
  return deck.icon ? <span className={className}>{deck.icon}</span> : <BookOpen className={cn('size-5', className)} />;
}
