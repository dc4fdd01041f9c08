// The bar at the bottom of the page while words are selected: select the rest, re-mark, move, remove.
import { BookOpen, Check, FolderInput, Trash2, X } from 'lucide-react';
import { motion } from 'motion/react';
import type { DeckInfo } from '../../../engine/decks';
import { Button, Menu, Tip, type MenuEntry } from '../../../ui/kit';
import { DeckIconChip } from '../decks/visuals';

const GROUPED = new Intl.NumberFormat('en-US');

export function SelectionBar({
  count,
  selectAll,
  others,
  busy,
  onSelectAll,
  onStatus,
  onMove,
  onRemove,
  onClear,
}: {
  count: number;
  /** The number "Select all" would select, when it is offered. */
  selectAll: number | null;
  others: readonly DeckInfo[];
  busy: boolean;
  onSelectAll: () => void;
  onStatus: (status: 'learning' | 'known') => void;
  onMove: (deck: DeckInfo) => void;
  onRemove: () => void;
  onClear: () => void;
}) {
  const targets: MenuEntry[] = [
    { group: 'Move to deck' },
    ...(others.length
      ? others.map((deck) => ({
          label: deck.name,
          icon: <DeckIconChip color={deck.color} icon={deck.icon} className="size-6 rounded-md text-sm" />,
          onSelect: () => onMove(deck),
        }))
      : [{ label: <span className="text-fg-subtle">No other decks yet</span> }]),
  ];
  return (
    <motion.div
      initial={{ y: 24, opacity: 0 }}
      animate={{ y: 0, opacity: 1 }}
      role="toolbar"
      aria-label="Selected words"
      data-testid="selection-bar"
      className="raised sticky bottom-5 z-20 mx-auto mt-4 flex w-fit max-w-full flex-wrap items-center gap-1.5 rounded-full bg-surface px-4 py-2"
    >
      <span className="mr-2 text-sm font-semibold tabular-nums">{GROUPED.format(count)} selected</span>
      {selectAll !== null && (
        <Button size="sm" variant="ghost" className="text-accent" disabled={busy} onClick={onSelectAll}>
          Select all {selectAll}
        </Button>
      )}
      <Button
        size="sm"
        variant="ghost"
        icon={<BookOpen className="size-4" />}
        disabled={busy}
        onClick={() => onStatus('learning')}
      >
        Learning
      </Button>
      <Button
        size="sm"
        variant="ghost"
        icon={<Check className="size-4" />}
        disabled={busy}
        onClick={() => onStatus('known')}
      >
        Known
      </Button>
      <Menu
        trigger={
          <Button size="sm" variant="ghost" icon={<FolderInput className="size-4" />} disabled={busy}>
            Move to…
          </Button>
        }
        items={targets}
      />
      <Button
        size="sm"
        variant="ghost"
        className="text-danger"
        icon={<Trash2 className="size-4" />}
        disabled={busy}
        onClick={onRemove}
      >
        Remove
      </Button>
      <Tip label="Clear selection (Esc)">
        <Button size="icon-sm" variant="ghost" aria-label="Clear selection" disabled={busy} onClick={onClear}>
          <X className="size-4" />
        </Button>
      </Tip>
    </motion.div>
  );
}
