// When phone sync runs, and the switch that turns it on and off. Main window only: at most one run is in
// flight, requests made meanwhile collapse into one more run right after it, and failed runs back off.
import { create } from 'zustand';
import { coded_failure, error_message } from '../bridge/errors';
import { listen_native } from '../bridge/events';
import { NativeApi } from '../bridge/native_api';
import { in_shell, window_label } from '../bridge/shell';
import { on_db_changed, type ChangeTag } from '../db/changes';
import { kv_get, kv_set } from '../db/database';
import { signed_in_email } from '../stores/account';
import { SettingsMirror, settings_now } from '../stores/settings';
import { sync_backoff_ms, sync_constants } from '../engine/sync/constants';
import { reset_sync_state } from '../engine/sync/outbox';
import { forget_sync_user, is_applying_sync_changes, sync_run, user_id_for, wipe_server_copy_if_due } from './run';

export interface SyncStatusState {
  running: boolean;
  /** When the last run that exchanged with the service ended (epoch ms). */
  lastSyncAt: number | null;
  /** Why the last run failed, until a later run exchanges or sync is switched off. */
  error: string | null;
}

export const SyncStatus = create<SyncStatusState>()(() => ({ running: false, lastSyncAt: null, error: null }));

export type SwitchResult = 'on' | 'deleted' | 'pending';

let in_flight: Promise<boolean> | null = null;
let again = false;
let failures = 0;
let backoff_until = 0;
let last_start = 0;

const SYNCED_TAGS: readonly ChangeTag[] = ['items', 'cards', 'reviews'];

/**
 * Starts a run unless one is in flight (then one more follows it, and this answers the one in flight)
 * or, unforced, while the back-off after failures lasts. Never rejects.
 */
export function request_sync({ force = false }: { force?: boolean } = {}): Promise<boolean> {
  if (!in_shell()) return Promise.resolve(false);
  if (in_flight) {
    again = true;
    return in_flight;
  }
  if (!force && Date.now() < backoff_until) return Promise.resolve(false);
  last_start = Date.now();
  const run = run_once();
  in_flight = run;
  return run;
}

async function run_once(): Promise<boolean> {
  SyncStatus.setState({ running: true });
  try {
    const result = await sync_run();
    failures = 0;
    backoff_until = 0;
    if (result) SyncStatus.setState({ lastSyncAt: Date.now(), error: null });
    return result;
  } catch (error) {
    const coded = coded_failure(error);
    // Signed out is a pause, not a failure: the status row says so through the account store.
    if (coded?.code === 'signed_out') return false;
    failures += 1;
    backoff_until = Date.now() + sync_backoff_ms(failures);
    console.warn('sync failed', error_message(error));
    SyncStatus.setState({ error: coded?.reason ?? error_message(error) });
    return false;
  } finally {
    SyncStatus.setState({ running: false });
    in_flight = null;
    if (again) {
      again = false;
      setTimeout(() => void request_sync(), sync_constants.again_ms);
    }
  }
}

/**
 * Runs sync shortly after start, periodically, after changes of words, cards or reviews in any window,
 * after the account changed and on focus. Does nothing outside the shell or in another window than
 * `main`. Answers the function that stops it.
 */
export function start_sync_scheduler(): () => void {
  if (!in_shell() || window_label() !== 'main') return () => {};
  const c = sync_constants;
  // One pending trigger at a time: later calls neither add a run nor move the first one.
  let pending: ReturnType<typeof setTimeout> | undefined;
  const trigger = (delay_ms: number) => {
    if (pending !== undefined) return;
    pending = setTimeout(() => {
      pending = undefined;
      void request_sync();
    }, delay_ms);
  };

  const first = setTimeout(() => void request_sync(), c.first_run_ms);
  // Also while off: such a run only carries out a pending deletion of the server copy.
  const every = setInterval(() => void request_sync(), c.period_ms);
  const stop_changes = on_db_changed((tags) => {
    if (is_applying_sync_changes() || !settings_now().sync.enabled) return;
    if (tags.some((tag) => SYNCED_TAGS.includes(tag))) trigger(c.after_edit_ms);
  });
  const stop_account = listen_native('accountChanged', () => {
    forget_sync_user();
    trigger(c.after_account_ms);
  });
  const on_focus = () => {
    if (settings_now().sync.enabled && Date.now() - last_start > c.focus_min_gap_ms) trigger(c.after_focus_ms);
  };
  window.addEventListener('focus', on_focus);

  return () => {
    clearTimeout(first);
    clearTimeout(pending);
    pending = undefined;
    clearInterval(every);
    stop_changes();
    stop_account();
    window.removeEventListener('focus', on_focus);
  };
}

/**
 * The switch. On syncs at once; a deletion of the server copy still pending is carried out first, so
 * words deleted while sync was off do not come back from it. Off clears the local sync state once the
 * run in flight ended, then deletes the server copy now ("deleted") or marks it for deletion by a
 * later run ("pending"); only a failing local write rejects.
 */
export async function set_sync_enabled(on: boolean): Promise<SwitchResult> {
  if (on) {
    await SettingsMirror.getState().update({ sync: { enabled: true } });
    void request_sync({ force: true });
    return 'on';
  }

  // The setting first: a running loop stops before its next exchange, and its state is cleared after.
  await SettingsMirror.getState().update({ sync: { enabled: false } });
  if (in_flight) await in_flight;
  const state = await kv_get<{ userId?: unknown } | null>('sync_state', null);
  await reset_sync_state();
  SyncStatus.setState({ error: null });

  const status = await NativeApi.accountStatus().catch(() => null);
  const email = signed_in_email(status);
  let user = typeof state?.userId === 'string' ? state.userId : null;
  if (!user && email) user = await user_id_for(email).catch(() => null);
  // Nothing was ever synced for a known account: there is no server copy to delete.
  if (!user) return 'deleted';
  await kv_set('sync_wipe', { userId: user });
  if (!email) return 'pending';
  try {
    await wipe_server_copy_if_due(await user_id_for(email));
    // Still pending when the signed-in account is another one than the synced one.
    return (await kv_get<unknown>('sync_wipe', null)) ? 'pending' : 'deleted';
  } catch (error) {
    console.warn("sync: couldn't delete the server copy yet", error_message(error));
    return 'pending';
  }
}
