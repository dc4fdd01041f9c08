// Deleting a deck, with or without its words; the dialog holds while the deletion runs.
import { useRef, useState } from 'react';
import { error_message } from '../../../bridge';
import { delete_deck, type DeckInfo } from '../../../engine/decks';
import { Button, Dialog, Switch, toast } from '../../../ui/kit';
import { words } from './deck_page';

export function DeleteDeckDialog({
  open,
  onOpenChange,
  deck,
  withWords,
  onWithWords,
  onDeleted,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  deck: DeckInfo;
  withWords: boolean;
  onWithWords: (on: boolean) => void;
  onDeleted: () => void;
}) {
  const [deleting, set_deleting] = useState(false);
  const deleting_ref = useRef(false);
  const both = withWords && deck.count > 0;

  const confirm = async () => {
    if (deleting_ref.current) return;
    deleting_ref.current = true;
    set_deleting(true);
    try {
      await delete_deck(deck.id, withWords);
      toast.success(`Deleted “${deck.name}”`, {
        description: withWords
          ? `${words(deck.count)} removed from your library.`
          : 'Its words are still in your library.',
      });
      onOpenChange(false);
      onDeleted();
    } catch (error) {
      toast.error("Couldn't delete the deck", { description: error_message(error) });
    } finally {
      deleting_ref.current = false;
      set_deleting(false);
    }
  };

  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!deleting_ref.current) onOpenChange(next);
      }}
      title={`Delete “${deck.name}”?`}
      description="The deck goes away. Its words stay in your library unless you choose otherwise."
      footer={
        <>
          <Button variant="ghost" disabled={deleting} onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button variant="danger" loading={deleting} onClick={() => void confirm()}>
            {both ? `Delete deck & ${words(deck.count)}` : 'Delete deck'}
          </Button>
        </>
      }
    >
      <label className="flex items-start gap-3 rounded-card border border-line bg-surface-2 p-4">
        <div className="flex-1">
          <div className="text-sm font-medium">Also delete its {words(deck.count)}</div>
          <div className="mt-0.5 text-[13px] text-fg-muted">
            Removes them from your library, other decks and reviews. This can't be undone.
          </div>
        </div>
        <Switch
          checked={withWords}
          onChange={onWithWords}
          disabled={deck.count === 0 || deleting}
          label={`Also delete its ${words(deck.count)}`}
        />
      </label>
    </Dialog>
  );
}
