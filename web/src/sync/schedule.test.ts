import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, fake_shell, install_shell, type FakeShell } from '../bridge/fake_shell';
import { sql_js_service, type SqlJsService } from '../db/testing/sql_js_service';

// The run itself is replaced: these tests are about when runs start and what the switch does around them.
const engine = vi.hoisted(() => ({
  sync_run: vi.fn<() => Promise<boolean>>(),
  forget_sync_user: vi.fn(),
  is_applying_sync_changes: vi.fn(() => false),
  user_id_for: vi.fn<(email: string) => Promise<string>>(),
  wipe_server_copy_if_due: vi.fn<(user: string) => Promise<void>>(),
  reset_sync_state: vi.fn<() => Promise<void>>(),
}));
vi.mock('./run', () => engine);
vi.mock('../engine/sync/outbox', () => ({ reset_sync_state: engine.reset_sync_state }));

// The scheduler keeps its run, failures and back-off per page: every test gets a fresh page.
async function fresh_page(label: 'main' | 'overlay' = 'main') {
  vi.resetModules();
  shell = fake_shell(label);
  shell.answer = (cmd, args) => answer(cmd, args);
  install_shell(shell);
  const schedule = await import('./schedule');
  const { SettingsMirror, merge_settings } = await import('../stores/settings');
  const { notify_db_changed } = await import('../db/changes');
  // A run rejects with what the bridge makes of a failure of the shell.
  const { native_error } = await import('../bridge/errors');
  const set_sync = (enabled: boolean) =>
    SettingsMirror.setState((m) => ({ s: merge_settings(m.s, { sync: { enabled } }) as typeof m.s }));
  return { ...schedule, SettingsMirror, set_sync, notify_db_changed, native_error };
}

let shell: FakeShell;
let answer: (cmd: string, args: unknown) => Promise<unknown>;
const runs = () => engine.sync_run.mock.calls.length;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  for (const fn of Object.values(engine)) fn.mockReset();
  engine.is_applying_sync_changes.mockReturnValue(false);
  engine.sync_run.mockResolvedValue(true);
  answer = () => Promise.resolve(null);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the scheduler', () => {
  it('runs 5 s after start, then every 5 minutes, and stops with its stop function', async () => {
    const page = await fresh_page();
    const stop = page.start_sync_scheduler();
    await vi.advanceTimersByTimeAsync(4_999);
    expect(runs()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(runs()).toBe(1);
    await vi.advanceTimersByTimeAsync(300_000 - 5_000);
    expect(runs()).toBe(2);
    shell.subscriptions.forEach((s, i) => s.confirm(i + 1));
    stop();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(runs()).toBe(2);
    expect(shell.unlistened.map((u) => u.event)).toEqual(expect.arrayContaining(['account://changed']));
  });

  it('does nothing in another window than main', async () => {
    const page = await fresh_page('overlay');
    page.start_sync_scheduler();
    page.set_sync(true);
    page.notify_db_changed('items');
    await vi.advanceTimersByTimeAsync(600_000);
    expect(runs()).toBe(0);
  });

  it('five edits within ten seconds give one run, 10 s after the first', async () => {
    const page = await fresh_page();
    page.set_sync(true);
    const stop = page.start_sync_scheduler();
    await vi.advanceTimersByTimeAsync(6_000); // past the first run
    expect(runs()).toBe(1);
    // Edits at 6, 8, 10, 12 and 14 s: the first one's delay stands.
    for (let i = 0; i < 5; i++) {
      page.notify_db_changed(i % 2 ? 'cards' : 'items');
      if (i < 4) await vi.advanceTimersByTimeAsync(2_000);
    }
    await vi.advanceTimersByTimeAsync(1_999);
    expect(runs()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(runs()).toBe(2);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(runs()).toBe(2);
    stop();
  });

  it.each([
    ['sync is off', false, false, 'items'],
    ['the change is the engine applying phone changes', true, true, 'reviews'],
    ['only decks changed', true, false, 'decks'],
  ] as const)('an edit starts nothing when %s', async (_, enabled, applying, tag) => {
    const page = await fresh_page();
    page.set_sync(enabled);
    const stop = page.start_sync_scheduler();
    await vi.advanceTimersByTimeAsync(6_000);
    engine.is_applying_sync_changes.mockReturnValue(applying);
    page.notify_db_changed(tag);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(runs()).toBe(1);
    stop();
  });

  it('an account change forgets the user and syncs 2 s later', async () => {
    const page = await fresh_page();
    const stop = page.start_sync_scheduler();
    await vi.advanceTimersByTimeAsync(6_000);
    const changed = shell.subscriptions.find((s) => s.event === 'account://changed')!;
    changed.handler({ event: 'account://changed', id: 1, payload: null });
    expect(engine.forget_sync_user).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1_999);
    expect(runs()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(runs()).toBe(2);
    stop();
  });

  it('focus 30 s after a run starts nothing; more than a minute after, a run follows 1 s later', async () => {
    const page = await fresh_page();
    page.set_sync(true);
    const stop = page.start_sync_scheduler();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(runs()).toBe(1);
    await vi.advanceTimersByTimeAsync(30_000);
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(20_000);
    expect(runs()).toBe(1);
    await vi.advanceTimersByTimeAsync(10_001); // 60.001 s after the run started
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(999);
    expect(runs()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(runs()).toBe(2);
    stop();
  });
});

describe('requesting a run', () => {
  it('a request during a run answers that run, and one more run follows 1 s after it', async () => {
    const page = await fresh_page();
    const first = deferred<boolean>();
    engine.sync_run.mockReturnValueOnce(first.promise);
    const running = page.request_sync();
    expect(page.SyncStatus.getState().running).toBe(true);
    const forced = page.request_sync({ force: true });
    page.request_sync();
    expect(runs()).toBe(1);
    first.resolve(true);
    expect(await running).toBe(true);
    expect(await forced).toBe(true);
    expect(page.SyncStatus.getState()).toMatchObject({ running: false, error: null, lastSyncAt: Date.now() });
    await vi.advanceTimersByTimeAsync(999);
    expect(runs()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(runs()).toBe(2);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(runs()).toBe(2);
  });

  it('failures back off 30 s, 1, 2, 4, 8, 16, then 30 min; "Sync now" ignores it; a run that exchanges clears it', async () => {
    const page = await fresh_page();
    engine.sync_run.mockRejectedValue(page.native_error('VORN:http_500:Something went wrong on the server.'));
    const waits = [30_000, 60_000, 120_000, 240_000, 480_000, 960_000, 1_800_000, 1_800_000];
    await page.request_sync();
    for (const wait of waits) {
      expect(page.SyncStatus.getState().error).toBe('Something went wrong on the server.');
      await vi.advanceTimersByTimeAsync(wait - 1);
      const before = runs();
      expect(await page.request_sync()).toBe(false);
      expect(runs()).toBe(before);
      await vi.advanceTimersByTimeAsync(1);
      await page.request_sync();
      expect(runs()).toBe(before + 1);
    }
    // Forced, at once, despite the back-off; success clears the message and the back-off.
    engine.sync_run.mockResolvedValue(true);
    expect(await page.request_sync({ force: true })).toBe(true);
    expect(page.SyncStatus.getState().error).toBeNull();
    await page.request_sync();
    expect(runs()).toBe(waits.length + 3);
  });

  it('an uncoded failure shows its text', async () => {
    const page = await fresh_page();
    engine.sync_run.mockRejectedValue(new Error('database is locked'));
    expect(await page.request_sync()).toBe(false);
    expect(page.SyncStatus.getState().error).toBe('database is locked');
  });

  it('signed out sets no back-off and no message', async () => {
    const page = await fresh_page();
    engine.sync_run.mockRejectedValue(page.native_error("VORN:signed_out:Sign in to use Talvenix's AI features."));
    expect(await page.request_sync()).toBe(false);
    expect(await page.request_sync()).toBe(false);
    expect(runs()).toBe(2);
    expect(page.SyncStatus.getState()).toMatchObject({ running: false, error: null, lastSyncAt: null });
  });

  it('outside the shell nothing runs', async () => {
    const page = await fresh_page();
    install_shell();
    expect(await page.request_sync({ force: true })).toBe(false);
    expect(runs()).toBe(0);
  });
});

describe('the switch', () => {
  let db: SqlJsService;
  let status: unknown;
  const kv = (key: string) => db.db.exec('SELECT value FROM kv WHERE key = $k', { $k: key })[0]?.values[0]?.[0] ?? null;

  beforeEach(async () => {
    db = await sql_js_service();
    status = { signedIn: true, email: 'ana@example.org' };
    answer = async (cmd, args) => {
      if (cmd === 'account_status') return status;
      if (cmd === 'settings_set') return { sync: (args as { patch: { sync: unknown } }).patch.sync };
      return db.answer(cmd, args);
    };
    engine.user_id_for.mockImplementation(async (email) => `id-of-${email}`);
    engine.reset_sync_state.mockResolvedValue();
  });

  it('on keeps a pending deletion for the run to carry out first, sets the switch and syncs at once despite a back-off', async () => {
    const page = await fresh_page();
    engine.sync_run.mockRejectedValueOnce(page.native_error('VORN:offline:No connection.'));
    await page.request_sync();
    await db.answer('plugin:sql|load', { db: 'sqlite:vorn.db' });
    await db.answer('plugin:sql|execute', {
      db: 'sqlite:vorn.db',
      query: 'INSERT INTO kv (key, value) VALUES (\'sync_wipe\', \'{"userId":"u1"}\')',
      values: [],
    });
    expect(await page.set_sync_enabled(true)).toBe('on');
    expect(kv('sync_wipe')).toBe('{"userId":"u1"}');
    expect(page.SettingsMirror.getState().s.sync.enabled).toBe(true);
    expect(runs()).toBe(2);
  });

  it.each([
    // [case, signed in, stored user, wipe outcome, answer, wipe left]
    ['the synced account signed in: deleted now', true, 'id-of-ana@example.org', 'ok', 'deleted', false],
    ['the service unreachable: pending', true, 'id-of-ana@example.org', 'offline', 'pending', true],
    ['another account signed in: pending for the synced one', true, 'u-other', 'ok', 'pending', true],
    ['signed out after syncing: pending', false, 'u-old', 'ok', 'pending', true],
    ['never synced, signed out: deleted without the service', false, null, 'ok', 'deleted', false],
  ] as const)('off: %s', async (_, signed_in, stored, outcome, result, wipe_left) => {
    const page = await fresh_page();
    page.set_sync(true);
    if (!signed_in) status = { signedIn: false };
    await db.answer('plugin:sql|load', { db: 'sqlite:vorn.db' });
    if (stored) {
      await db.answer('plugin:sql|execute', {
        db: 'sqlite:vorn.db',
        query: "INSERT INTO kv (key, value) VALUES ('sync_state', $1)",
        values: [JSON.stringify({ userId: stored, cursor: 'c:9' })],
      });
    }
    // The real wipe deletes the marker only when it names the signed-in account.
    engine.wipe_server_copy_if_due.mockImplementation(async (user) => {
      if (outcome === 'offline') throw page.native_error('VORN:offline:No connection.');
      if (JSON.parse(String(kv('sync_wipe'))).userId === user) {
        await db.answer('plugin:sql|execute', {
          db: 'sqlite:vorn.db',
          query: "DELETE FROM kv WHERE key = 'sync_wipe'",
          values: [],
        });
      }
    });
    expect(await page.set_sync_enabled(false)).toBe(result);
    expect(page.SettingsMirror.getState().s.sync.enabled).toBe(false);
    expect(engine.reset_sync_state).toHaveBeenCalledTimes(1);
    expect(kv('sync_wipe') !== null).toBe(wipe_left);
    if (wipe_left) expect(JSON.parse(String(kv('sync_wipe')))).toEqual({ userId: stored });
    if (!signed_in) expect(engine.wipe_server_copy_if_due).not.toHaveBeenCalled();
  });

  it('off waits for the run in flight before clearing the local state', async () => {
    const page = await fresh_page();
    page.set_sync(true);
    const run = deferred<boolean>();
    engine.sync_run.mockReturnValueOnce(run.promise);
    void page.request_sync();
    const switched = page.set_sync_enabled(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(page.SettingsMirror.getState().s.sync.enabled).toBe(false);
    expect(engine.reset_sync_state).not.toHaveBeenCalled();
    run.resolve(true);
    await switched;
    expect(engine.reset_sync_state).toHaveBeenCalledTimes(1);
  });

  it('off fails only when the local state cannot be written', async () => {
    const page = await fresh_page();
    engine.reset_sync_state.mockRejectedValue('database is locked');
    await expect(page.set_sync_enabled(false)).rejects.toBe('database is locked');
  });
});
