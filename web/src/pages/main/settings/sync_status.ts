// The one line the phone-sync panel shows under "Status": the first of these that applies.
import { time_ago } from '../../../ui/utils';

export interface SyncStatusView {
  signedIn: boolean;
  running: boolean;
  error: string | null;
  lastSyncAt: number | null;
}

export function sync_status_text(view: SyncStatusView, now = Date.now()): string {
  if (!view.signedIn) return 'Paused until you sign in again.';
  if (view.running) return 'Syncing…';
  if (view.error !== null) return `Couldn't sync: ${view.error}`;
  if (view.lastSyncAt !== null) return `Last synced ${time_ago(view.lastSyncAt, now)}.`;
  return 'Syncs a few seconds after you save or review a word, and every few minutes.';
}
