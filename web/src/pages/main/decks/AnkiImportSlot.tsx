// Where the decks page mounts the Anki importer. Until the importer exists, this holds the chosen
// package and lets the user put it down again, so a later package can take its place.
import { Button, Dialog } from '../../../ui/kit';

export function AnkiImportSlot({ path, onPathChange }: { path: string | null; onPathChange: (path: string | null) => void }) {
  const file = path?.split(/[\\/]/).pop() ?? '';
  return (
    <Dialog
      open={path !== null}
      onOpenChange={(open) => !open && onPathChange(null)}
      title="Import an Anki deck"
      description={file}
      footer={<Button onClick={() => onPathChange(null)}>Close</Button>}
    >
      <p className="text-sm text-fg-muted">Importing Anki packages is not available in this version yet.</p>
    </Dialog>
  );
}
