// The bar over the library while rows are selected: study, know, file into a deck or delete them.
import { Check, FolderPlus, GraduationCap, Trash2, X } from 'lucide-react';
import type { DeckInfo } from '../../../engine/decks';
import { Button, Menu, type MenuEntry } from '../../../ui/kit';

export function BulkBar({
  count,
  decks,
  onStatus,
  onAddToDeck,
  onDelete,
  onClear,
}: {
  count: number;
  decks: readonly DeckInfo[];
  onStatus: (status: 'learning' | 'known') => void;
  onAddToDeck: (deck: DeckInfo) => void;
  onDelete: () => void;
  onClear: () => void;
}) {
  const deck_entries: MenuEntry[] = [
    { group: 'Decks' },
    ...(decks.length
      ? decks.map((deck) => ({
          label: deck.name,
          icon: <span aria-hidden>{deck.icon ?? '📚'}</span>,
          onSelect: () => onAddToDeck(deck),
        }))
      : [{ label: <span className="text-fg-subtle">No decks yet</span> }]),
  ];
  return (
    <div
      role="toolbar"
      aria-label="Selected words"
      className="raised sticky top-10 z-20 mb-3 flex flex-wrap items-center gap-2 rounded-card bg-surface px-4 py-2.5"
    >
      <span className="mr-auto text-sm font-semibold">{count} selected</span>
      <Button
        size="sm"
        variant="ghost"
        icon={<GraduationCap className="size-4" />}
        onClick={() => onStatus('learning')}
      >
        Study
      </Button>
      <Button size="sm" variant="ghost" icon={<Check className="size-4" />} onClick={() => onStatus('known')}>
        Known
      </Button>
      <Menu
        trigger={
          <Button size="sm" variant="ghost" icon={<FolderPlus className="size-4" />}>
            Add to deck
          </Button>
        }
        items={deck_entries}
      />
      <Menu
        trigger={
          <Button size="sm" variant="ghost" className="text-danger" icon={<Trash2 className="size-4" />}>
            Delete
          </Button>
        }
        items={[
          { group: `Delete ${count} words?` },
          { separator: true },
          { label: 'Yes, delete', danger: true, onSelect: onDelete },
        ]}
      />
      <Button size="icon-sm" variant="ghost" aria-label="Clear selection" title="Clear selection" onClick={onClear}>
        <X className="size-4" />
      </Button>
    </div>
  );
}
