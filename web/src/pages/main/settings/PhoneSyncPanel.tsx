// The "Phone sync" section's content: the switch, and while sync is on, its status with "Sync now".
import { RefreshCw } from 'lucide-react';
import { useEffect, useState } from 'react';
import { error_message } from '../../../bridge/errors';
import { AccountStore } from '../../../stores/account';
import { useSettings } from '../../../stores/settings';
import { request_sync, set_sync_enabled, SyncStatus } from '../../../sync/schedule';
import { Button, cn, Switch, toast } from '../../../ui/kit';
import { Row } from './parts';
import { sync_status_text } from './sync_status';

const SWITCH_LABEL = 'Sync words with your phone';
const HINT =
  "Saved words, cards and reviews are then stored on Talvenix's server (EU) to sync between your devices. Screenshots and photos are never uploaded.";
// "Last synced 3m ago" stays true while the page stays open.
const CLOCK_MS = 30_000;

function useClock(active: boolean): number {
  const [now, set_now] = useState(Date.now);
  useEffect(() => {
    if (!active) return;
    set_now(Date.now());
    const timer = setInterval(() => set_now(Date.now()), CLOCK_MS);
    return () => clearInterval(timer);
  }, [active]);
  return now;
}

export function PhoneSyncPanel() {
  const enabled = useSettings((m) => m.s.sync.enabled);
  const signed_in = AccountStore((s) => !!s.status?.signedIn);
  const { running, lastSyncAt, error } = SyncStatus();
  const [changing, set_changing] = useState(false);
  const now = useClock(enabled && lastSyncAt !== null);

  const change = async (on: boolean) => {
    set_changing(true);
    try {
      const result = await set_sync_enabled(on);
      if (result === 'deleted') {
        toast.success('Sync is off', {
          description: "The copy on Talvenix's server was deleted. Your words stay on this computer.",
        });
      } else if (result === 'pending') {
        toast('Sync is off', {
          description: 'Talvenix will delete the copy on its server as soon as it can reach it.',
        });
      }
    } catch (e) {
      toast.error(on ? "Couldn't turn sync on" : "Couldn't turn sync off", { description: error_message(e) });
    } finally {
      set_changing(false);
    }
  };

  return (
    <>
      <Row label={SWITCH_LABEL} hint={signed_in || enabled ? HINT : `Sign in above first. ${HINT}`}>
        <Switch
          checked={enabled}
          label={SWITCH_LABEL}
          disabled={changing || (!enabled && !signed_in)}
          onChange={(on) => void change(on)}
        />
      </Row>
      {enabled && (
        <Row
          label="Status"
          hint={sync_status_text({ signedIn: signed_in, running, error, lastSyncAt }, Math.max(now, lastSyncAt ?? 0))}
        >
          <Button
            variant="ghost"
            size="sm"
            disabled={running || !signed_in}
            icon={<RefreshCw className={cn('size-4', running && 'animate-spin')} />}
            onClick={() => void request_sync({ force: true })}
          >
            Sync now
          </Button>
        </Row>
      )}
    </>
  );
}
