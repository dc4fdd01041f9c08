// Shown in place of every page while the library file cannot be read: an empty library would look as if
// the user's words were gone. The file stays as it is until the user chooses to start a new library.
import { DatabaseZap } from 'lucide-react';
import { useState } from 'react';
import { error_message } from '../../bridge/errors';
import { set_damaged_library_aside, type LibraryDamage } from '../../db/database';
import { Button, Card } from '../../ui/kit';

export function LibraryDamaged({ damage }: { damage: LibraryDamage }) {
  const [moving, set_moving] = useState(false);
  const [failure, set_failure] = useState<string | null>(null);
  const start_new = async () => {
    set_moving(true);
    set_failure(null);
    try {
      await set_damaged_library_aside();
      window.location.reload();
    } catch (error) {
      set_failure(error_message(error));
      set_moving(false);
    }
  };
  return (
    <div className="grid h-screen place-items-center overflow-auto bg-bg p-6">
      <Card className="max-w-xl p-8" role="alert" aria-labelledby="library-damaged-title">
        <div className="mb-4 grid size-12 place-items-center rounded-2xl bg-accent-soft text-accent">
          <DatabaseZap className="size-6" />
        </div>
        <h1 id="library-damaged-title" className="font-display text-2xl font-bold">
          Your library file is damaged
        </h1>
        <p className="mt-3 text-sm text-fg-muted">
          Talvenix cannot read your library, so it shows nothing rather than an empty one. The file has not been
          changed:
        </p>
        <p className="mt-2 break-all rounded-ctl bg-surface-2 px-3 py-2 font-mono text-xs">{damage.file}</p>
        {damage.detail && <p className="mt-2 text-xs text-fg-muted">SQLite says: {damage.detail}</p>}
        <p className="mt-4 text-sm text-fg-muted">
          There is no backup of the library to go back to. You can start a new, empty library; the damaged file is then
          kept as
        </p>
        <p className="mt-2 break-all rounded-ctl bg-surface-2 px-3 py-2 font-mono text-xs">{damage.asideAs}</p>
        <p className="mt-2 text-sm text-fg-muted">where a database recovery tool can still read what is left of it.</p>
        {failure && (
          <p role="status" className="mt-4 text-sm text-danger">
            The file could not be moved: {failure}
          </p>
        )}
        <div className="mt-6 flex justify-end">
          <Button variant="primary" loading={moving} onClick={() => void start_new()}>
            Start a new library
          </Button>
        </div>
      </Card>
    </div>
  );
}
