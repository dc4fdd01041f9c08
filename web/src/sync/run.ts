// One run of phone sync: carry out a pending deletion of the server copy, check that sync is on for
// the signed-in account, seed the outbox on the first run, then exchange batches with the service
// until both sides are drained, storing its cursor as we go.
import { coded_failure } from '../bridge/errors';
import { NativeApi } from '../bridge/native_api';
import { kv_get, kv_set } from '../db/database';
import { notify_db_changed, type ChangeTag } from '../db/changes';
import { sync_watch_terms } from '../engine/items';
import { AccountStore } from '../stores/account';
import { SettingsMirror, settings_now } from '../stores/settings';
import { apply_remote_changes, clear_applying } from '../engine/sync/apply';
import { sync_constants } from '../engine/sync/constants';
import {
  clear_sent,
  forget_server_wipe,
  outbox_has_rows,
  read_push_batch,
  reset_sync_state,
  seed_outbox,
} from '../engine/sync/outbox';
import { change_key, new_run_context } from '../engine/sync/records';

/** kv `sync_state`: the service user this library was synced with, and the last cursor. */
export interface SyncState {
  userId: string;
  cursor: unknown;
}

let user_cache: { email: string | null; id: string } | undefined;
let applying = false;

/** Forgets the signed-in user's id; the account may have changed. */
export function forget_sync_user(): void {
  user_cache = undefined;
}

/** True while the engine announces the tables it wrote, so its own notices start no run. */
export function is_applying_sync_changes(): boolean {
  return applying;
}

function announce(tables: Set<ChangeTag>): void {
  if (tables.size === 0) return;
  applying = true;
  try {
    notify_db_changed(...tables);
  } finally {
    applying = false;
  }
}

/** The service's id of the signed-in account: cached, else the loaded profile, else asked for. */
export async function user_id_for(email: string | null): Promise<string> {
  if (user_cache && user_cache.email === email) return user_cache.id;
  const profile_user = (AccountStore.getState().me as { user?: { id?: unknown; email?: unknown } } | null)?.user;
  let id = profile_user && profile_user.email === email ? profile_user.id : undefined;
  if (id === undefined || id === null) {
    const me = (await NativeApi.accountMe()) as { user?: { id?: unknown } } | null;
    id = me?.user?.id;
  }
  if (id === undefined || id === null || id === '') throw new Error('the account service sent no user id');
  user_cache = { email, id: String(id) };
  return user_cache.id;
}

let wiping: Promise<void> = Promise.resolve();

/**
 * Deletes the server copy when a deletion is pending for this user; a failure leaves it pending. One at
 * a time: the switch and a sync run that both find the deletion pending send it once.
 */
export function wipe_server_copy_if_due(user_id: string): Promise<void> {
  const turn = wiping
    .catch(() => {})
    .then(async () => {
      const wipe = await kv_get<{ userId?: unknown } | null>('sync_wipe', null);
      if (wipe?.userId !== user_id) return;
      await NativeApi.accountSyncDelete();
      await forget_server_wipe();
    });
  wiping = turn;
  return turn;
}

const sync_enabled = () => settings_now().sync.enabled === true;

/**
 * One run. True when it exchanged; false when none was due (sync off, signed out, another account).
 * Rejects with the first error that escapes; the exchanges completed before it keep their effects.
 */
export async function sync_run(): Promise<boolean> {
  // Marks this page's earlier run could not clear would hold back the user's edits in this page.
  await clear_applying();
  const wipe = await kv_get<unknown>('sync_wipe', null);
  if (!sync_enabled() && wipe === null) return false;
  const status = await NativeApi.accountStatus();
  if (!status?.signedIn) return false;
  // The run belongs to this account: a sign-out or a sign-in to another one ends it before the next
  // exchange, so this library never goes to an account it was not synced with.
  const email = status.email;
  const same_account = async () => {
    const now = await NativeApi.accountStatus();
    return now?.signedIn === true && now.email === email;
  };
  const user_id = await user_id_for(email);
  if (wipe !== null) await wipe_server_copy_if_due(user_id);
  if (!sync_enabled()) return false;

  let state = await kv_get<SyncState | null>('sync_state', null);
  if (state && state.userId !== user_id) {
    // Another account: this library is never mixed into its copy.
    await reset_sync_state();
    await SettingsMirror.getState().update({ sync: { enabled: false } });
    return false;
  }
  if (!state || (await kv_get<unknown>('sync_on', null)) === null) {
    await seed_outbox();
    state = { userId: user_id, cursor: null };
    await kv_set('sync_state', state);
  }

  let cursor = state.cursor;
  const ctx = new_run_context();
  let words_changed = false;
  let extra = 0;
  try {
    for (let exchange = 0; exchange < sync_constants.max_exchanges && sync_enabled(); exchange++) {
      const { changes, taken } = await read_push_batch();
      if (!(await same_account())) break;
      // The account goes with the request: one switched to while it waits is refused natively.
      const reply = await NativeApi.accountSync({ cursor, changes }, email ?? '').catch((error: unknown) => {
        if (coded_failure(error)?.code === 'account_changed') return null;
        throw error;
      });
      if (reply === null) break;
      if (!reply || !Array.isArray(reply.changes)) throw new Error('the sync service sent no changes');
      await clear_sent(taken);
      await apply_remote_changes(reply.changes, new Set(changes.map(change_key)), ctx);
      if (ctx.tables.has('items')) words_changed = true;
      announce(ctx.tables);
      ctx.tables.clear();
      cursor = reply.cursor;
      if (ctx.waiting.length === 0) await kv_set('sync_state', { userId: user_id, cursor });

      if (taken.length > 0 || reply.more === true) continue;
      // Rows re-queued while applying get a couple of exchanges more, no further.
      if (extra >= sync_constants.extra_exchanges) break;
      extra++;
      if (!(await outbox_has_rows())) break;
    }
    if (ctx.waiting.length > 0) {
      console.warn(`sync: ${ctx.waiting.length} card(s) without their word, skipped`);
    }
    if (sync_enabled()) await kv_set('sync_state', { userId: user_id, cursor });
  } finally {
    if (words_changed) await sync_watch_terms();
  }
  return true;
}
