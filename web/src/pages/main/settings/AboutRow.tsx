// The About section's row: the program's version, where updating stands, and the update button.
import { RefreshCw } from 'lucide-react';
import { useEffect, useState } from 'react';
import { in_shell } from '../../../bridge/shell';
import { app_version } from '../../../bridge/services';
import { Button } from '../../../ui/kit';
import { Row } from './parts';
import { UpdateStore, check_for_update, restart_to_update, type UpdatePhase } from './updates';

export function update_hint(phase: UpdatePhase, version: string | null): string {
  switch (phase) {
    case 'checking':
      return 'Checking…';
    case 'downloading':
      return `Downloading ${version ?? ''}…`;
    case 'ready':
      return `${version ?? ''} is downloaded and installs on restart`;
    case 'current':
      return 'You have the latest version';
    case 'unavailable':
      return 'Updates are not set up in this build';
    default:
      return 'Talvenix checks for updates in the background';
  }
}

export function AboutRow() {
  const phase = UpdateStore((s) => s.phase);
  const version = UpdateStore((s) => s.version);
  const [own, set_own] = useState<string | null>(null);
  useEffect(() => {
    if (!in_shell()) return;
    let live = true;
    app_version().then(
      (v) => live && set_own(v),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  const busy = phase === 'checking' || phase === 'downloading';
  return (
    <Row label={own ? `Talvenix ${own}` : 'Talvenix'} hint={update_hint(phase, version)}>
      {phase === 'ready' ? (
        <Button
          variant="primary"
          size="sm"
          icon={<RefreshCw className="size-4" />}
          onClick={() => void restart_to_update()}
        >
          Restart to update
        </Button>
      ) : (
        <Button
          variant="secondary"
          size="sm"
          icon={<RefreshCw className="size-4" />}
          disabled={busy}
          onClick={() => void check_for_update(true)}
        >
          Check for updates
        </Button>
      )}
    </Row>
  );
}
