import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { on_db_changed } from '../db/changes';
import { AccountStore } from '../stores/account';
import { settings_now } from '../stores/settings';
import { with_sync_constants } from '../engine/sync/constants';
import { forget_sync_user, is_applying_sync_changes, sync_run, wipe_server_copy_if_due } from './run';
import { SyncStatus, set_sync_enabled } from './schedule';
import { use_sync_library } from './testing';

const lib = use_sync_library();

type Body = { cursor: unknown; changes: Record<string, unknown>[] };

beforeEach(() => {
  forget_sync_user();
  AccountStore.setState({ me: null });
  lib.settings({ sync: { enabled: true } });
});
afterEach(() => vi.restoreAllMocks());

const kv = (key: string) =>
  lib.rows<{ value: string }>('SELECT value FROM kv WHERE key = ?', [key]).map((r) => JSON.parse(r.value))[0];
const set_kv = (key: string, value: unknown) =>
  lib.service.db.run('INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)', [key, JSON.stringify(value)]);

/** Answers the exchanges in turn from a list (the last answer repeats), recording each body. */
function service(...replies: (Record<string, unknown> | ((body: Body) => unknown))[]) {
  const bodies: Body[] = [];
  lib.account.sync = (body) => {
    bodies.push(body as Body);
    const reply = replies[Math.min(bodies.length, replies.length) - 1];
    return typeof reply === 'function' ? reply(body as Body) : { changes: [], cursor: null, more: false, ...reply };
  };
  return bodies;
}

const phone_word = (id: string, term: string) => ({
  kind: 'item',
  id,
  updated_at: 500,
  deleted: false,
  data: { lang: 'en', term, created_at: 200 },
});
const phone_card = (id: string, item_id: string) => ({
  kind: 'card',
  id,
  updated_at: 500,
  deleted: false,
  data: { item_id },
});

describe('a sync run', () => {
  it('seeds the outbox on the first run, pushes everything, applies the reply and stores the cursor', async () => {
    lib.word('w', 'cat');
    lib.card('c', 'w');
    lib.review('r', 'w');
    const bodies = service({ changes: [phone_word('p', 'dog')], cursor: 'c:1' }, { cursor: 'c:1' });
    const heard: { tags: string[]; applying: boolean }[] = [];
    const stop = on_db_changed((tags) => heard.push({ tags, applying: is_applying_sync_changes() }));
    try {
      expect(await sync_run()).toBe(true);
    } finally {
      stop();
    }
    expect(bodies).toHaveLength(2); // the second finds both sides drained
    expect(bodies[0].cursor).toBeNull();
    expect(bodies[0].changes.map((c) => `${c.kind}:${c.id}`)).toEqual(['item:w', 'card:c', 'review:r']);
    expect(lib.ids('items')).toEqual(['p', 'w']);
    expect(kv('sync_state')).toEqual({ userId: 'u1', cursor: 'c:1' });
    expect(kv('sync_on')).toBe(true);
    expect(lib.outbox()).toEqual([]);
    expect(heard).toEqual([{ tags: ['items'], applying: true }]);
    expect(is_applying_sync_changes()).toBe(false);
    expect(lib.native('watch_set_terms')).toHaveLength(1);

    // Later writes are queued by the triggers and go up with the stored cursor.
    lib.service.db.run("UPDATE items SET meaning = 'a cat' WHERE id = 'w'");
    await sync_run();
    expect(bodies[2]).toMatchObject({
      cursor: 'c:1',
      changes: [{ kind: 'item', id: 'w', data: { meaning: 'a cat' } }],
    });
  });

  it.each([
    {
      name: 'a reply with more to come leads straight to the next exchange',
      replies: [{ more: true }, {}],
      exchanges: 2,
    },
    {
      // The phone's copy of a word loses to ours; its id goes back as a deletion in the next exchange.
      name: 'a row re-queued while applying goes up in a further exchange',
      replies: [{ changes: [phone_word('p', 'cat')] }, {}],
      exchanges: 3,
    },
    {
      name: 'rows left in the outbox after nothing was sent give at most two extra exchanges',
      constants: { push_rows: 0 },
      replies: [{}],
      exchanges: 3,
    },
    {
      name: 'a service that always has more is asked at most the run limit of times',
      constants: { max_exchanges: 5 },
      replies: [{ more: true }],
      exchanges: 5,
    },
  ])('$name', async ({ replies, exchanges, constants }) => {
    lib.word('w', 'cat', { created_at: 100 });
    const bodies = service(...replies);
    await with_sync_constants(constants ?? {}, () => sync_run());
    expect(bodies).toHaveLength(exchanges);
  });

  it('sends the losing phone copy of a word back as a deletion', async () => {
    lib.word('w', 'cat', { created_at: 100 });
    const bodies = service({ changes: [phone_word('p', 'cat')] }, {});
    await sync_run();
    expect(bodies[1].changes).toEqual([
      { kind: 'item', id: 'p', updated_at: expect.any(Number), deleted: true, data: null },
    ]);
    expect(lib.ids('items')).toEqual(['w']);
  });

  it.each([
    { name: 'a card still waiting for its word is given up and the cursor moves past it', off: false },
    { name: 'switching off during an exchange stops the run and stores no cursor', off: true },
  ])('$name', async ({ off }) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const bodies = service(
      () => {
        if (off) lib.settings({ sync: { enabled: false } });
        return { changes: [phone_card('c', 'not here yet')], cursor: 'c:1', more: true };
      },
      { cursor: 'c:2' },
    );
    const done = sync_run();
    await expect(done).resolves.toBe(true);
    expect(bodies).toHaveLength(off ? 1 : 2);
    expect(kv('sync_state')).toEqual({ userId: 'u1', cursor: off ? null : 'c:2' });
    if (!off) expect(warn).toHaveBeenCalledWith('sync: 1 card(s) without their word, skipped');
    expect(lib.ids('cards')).toEqual([]);
  });

  it('sends for the account it began with: a switch while a request is on its way ends the run unsent', async () => {
    lib.word('w', 'cat');
    const bodies = service({ cursor: 'c:1' });
    const answer = lib.fake.answer;
    lib.fake.answer = async (cmd, args) => {
      // The user signs in to another account after the run checked it and before the request arrives.
      if (cmd === 'account_sync') lib.account.email = 'bob@example.com';
      return answer(cmd, args);
    };
    await expect(sync_run()).resolves.toBe(true);
    expect(lib.native('account_sync').map((args) => (args as { account: unknown }).account)).toEqual([
      'ana@example.com',
    ]);
    expect(bodies).toEqual([]);
    expect(lib.outbox()).toHaveLength(1);
    expect(kv('sync_state')).toEqual({ userId: 'u1', cursor: null });
  });

  it('follows new words in the encounter watcher even when a later exchange fails', async () => {
    service({ changes: [phone_word('p', 'dog')], cursor: 'c:1', more: true }, () => {
      throw 'VORN:offline:Can’t reach Talvenix right now.';
    });
    await expect(sync_run()).rejects.toMatchObject({ text: expect.stringMatching(/offline/) });
    expect(lib.native('watch_set_terms')).toHaveLength(1);
    expect(kv('sync_state')).toEqual({ userId: 'u1', cursor: 'c:1' });
    expect(lib.ids('items')).toEqual(['p']);
  });

  it('fails on a reply without changes and keeps the outbox', async () => {
    lib.word('w', 'cat');
    service(() => ({ cursor: 'c:9' }));
    await expect(sync_run()).rejects.toThrow();
    expect(lib.outbox()).toHaveLength(1);
    expect(kv('sync_state')).toEqual({ userId: 'u1', cursor: null });
  });

  it('leaves the library of another account alone: resets, switches off and sends nothing', async () => {
    lib.word('w', 'cat');
    set_kv('sync_on', true);
    set_kv('sync_state', { userId: 'someone else', cursor: 'c:7' });
    lib.service.db.run("INSERT INTO sync_outbox (kind, id, updated_at) VALUES ('item', 'w', 1)");
    const bodies = service({});
    expect(await sync_run()).toBe(false);
    expect(bodies).toEqual([]);
    expect(kv('sync_state')).toBeUndefined();
    expect(kv('sync_on')).toBeUndefined();
    expect(lib.outbox()).toEqual([]);
    expect(settings_now().sync.enabled).toBe(false);
    expect(lib.native('settings_set')).toEqual([{ patch: { sync: { enabled: false } } }]);
  });

  it.each([
    { name: 'carries out a pending wipe while off, then stops', wipe_for: 'u1', deleted: true },
    { name: 'leaves the pending wipe of another account', wipe_for: 'u2', deleted: false },
  ])('$name', async ({ wipe_for, deleted }) => {
    lib.settings({ sync: { enabled: false } });
    set_kv('sync_wipe', { userId: wipe_for });
    const bodies = service({});
    expect(await sync_run()).toBe(false);
    expect(bodies).toEqual([]);
    expect(lib.native('account_sync_delete')).toHaveLength(deleted ? 1 : 0);
    expect(kv('sync_wipe')).toEqual(deleted ? undefined : { userId: wipe_for });
  });

  it('sends a pending wipe once when the switch and a run find it at the same time', async () => {
    lib.settings({ sync: { enabled: false } });
    set_kv('sync_wipe', { userId: 'u1' });
    let answer = () => {};
    lib.account.sync_delete = () => new Promise<null>((resolve) => (answer = () => resolve(null)));
    const both = Promise.all([wipe_server_copy_if_due('u1'), sync_run()]);
    // The first deletion is on its way when the run looks for a pending one.
    await vi.waitFor(() => expect(lib.native('account_sync_delete')).toHaveLength(1));
    answer();
    await both;
    expect(lib.native('account_sync_delete')).toHaveLength(1);
    expect(kv('sync_wipe')).toBeUndefined();
  });

  it('keeps the wipe pending when the service refuses it', async () => {
    lib.settings({ sync: { enabled: false } });
    set_kv('sync_wipe', { userId: 'u1' });
    lib.account.sync_delete = () => {
      throw 'VORN:offline:no network';
    };
    await expect(sync_run()).rejects.toMatchObject({ text: expect.stringMatching(/offline/) });
    expect(kv('sync_wipe')).toEqual({ userId: 'u1' });
  });

  it('does nothing while off without a wipe, or signed out', async () => {
    lib.settings({ sync: { enabled: false } });
    expect(await sync_run()).toBe(false);
    expect(lib.native('account_status')).toEqual([]);
    lib.settings({ sync: { enabled: true } });
    lib.account.signedIn = false;
    expect(await sync_run()).toBe(false);
    expect(lib.native('account_sync')).toEqual([]);
    expect(kv('sync_on')).toBeUndefined();
  });

  it('stops before the next exchange when the session changes to another account or signs out', async () => {
    for (const change of ['another account', 'signed out'] as const) {
      lib.service.db.run('DELETE FROM kv');
      lib.account = { ...lib.account, signedIn: true, email: 'ana@example.com', user_id: 'u1' };
      forget_sync_user();
      for (let i = 0; i < 3; i++) lib.word(`${change}-${i}`, `${change} ${i}`);
      const bodies = service(() => {
        // Between two exchanges the user signs out, and in with another account.
        if (change === 'another account') lib.account = { ...lib.account, email: 'bo@example.com', user_id: 'u2' };
        else lib.account = { ...lib.account, signedIn: false };
        return { changes: [], cursor: 'c:1', more: true };
      });
      await with_sync_constants({ push_rows: 1 }, () => sync_run());
      expect(bodies, change).toHaveLength(1);
      expect(kv('sync_state'), change).toEqual({ userId: 'u1', cursor: 'c:1' });
      lib.service.db.run('DELETE FROM items');
    }
  });

  it('queues edits other pages make to rows a cut-off apply left marked, and forgets its marks at its next run', async () => {
    lib.word('w', 'cat', { updated_at: 100 });
    set_kv('sync_on', true);
    set_kv('sync_state', { userId: 'u1', cursor: 'c:1' });
    const page_sql = (query: string) => lib.service.answer('plugin:sql|execute', { db: 'sqlite:vorn.db', query });
    // A page closed during an apply: the word stays marked by it, and the cursor of that reply was never stored.
    await page_sql("SELECT sync_mark('item', 'w')");
    const older = {
      kind: 'item',
      id: 'w',
      updated_at: 300,
      deleted: false,
      data: { lang: 'en', term: 'cat', meaning: 'old', created_at: 100 },
    };
    // The service keeps the newer of two versions and sends back the older one's row only when it won.
    const bodies = service((body) => {
      const mine = body.changes.find((c) => c.id === 'w');
      return { changes: mine && Number(mine.updated_at) > older.updated_at ? [] : [older], cursor: 'c:2', more: false };
    }, {});

    // Another page (the main page opened again, or a second tab) edits the word and syncs.
    const closed_page = lib.service.page;
    lib.service.page = 'another page';
    await page_sql("UPDATE items SET meaning = 'mine', updated_at = 400 WHERE id = 'w'");
    expect(lib.outbox().map((r) => `${r.kind}:${r.id}`)).toEqual(['item:w']);
    await sync_run();
    expect(bodies[0].changes.map((c) => (c.data as { meaning: string }).meaning)).toEqual(['mine']);
    expect(lib.rows<{ meaning: string }>('SELECT meaning FROM items')).toEqual([{ meaning: 'mine' }]);

    // A page whose apply was cut off without it closing forgets its marks when it runs again.
    lib.service.page = closed_page;
    expect(lib.service.marked()).toEqual(['item:w']);
    await sync_run();
    expect(lib.service.marked()).toEqual([]);
  });

  it('keeps a word deleted while sync was off deleted when sync is switched on before the server copy went', async () => {
    // A service that keeps what it is sent and gives all of it to a run that starts without a cursor.
    const copy = new Map<string, Record<string, unknown>>();
    let reachable = true;
    const offline = () => {
      if (!reachable) throw 'VORN:offline:No connection.';
    };
    lib.account.sync = (body) => {
      offline();
      for (const change of body.changes) {
        if (change.deleted) copy.delete(String(change.id));
        else copy.set(String(change.id), change);
      }
      return { changes: body.cursor === null ? [...copy.values()] : [], cursor: 'c', more: false };
    };
    lib.account.sync_delete = () => {
      offline();
      copy.clear();
      return null;
    };
    lib.word('w1', 'cat');
    lib.word('w2', 'dog');
    await sync_run();
    expect([...copy.keys()].sort()).toEqual(['w1', 'w2']);

    reachable = false;
    expect(await set_sync_enabled(false)).toBe('pending');
    lib.service.db.run("DELETE FROM items WHERE id = 'w2'");
    reachable = true;
    expect(await set_sync_enabled(true)).toBe('on');
    await vi.waitFor(() => expect(SyncStatus.getState().running).toBe(false));

    expect(lib.ids('items')).toEqual(['w1']);
    expect([...copy.keys()]).toEqual(['w1']);
    expect(kv('sync_wipe')).toBeUndefined();
  });

  it('takes the user id from the loaded profile, else asks once, until the account changes', async () => {
    AccountStore.setState({ me: { user: { id: 'u1', email: 'ana@example.com' } } });
    await sync_run();
    expect(lib.native('account_me')).toHaveLength(0);
    AccountStore.setState({ me: null });
    forget_sync_user();
    await sync_run();
    await sync_run();
    expect(lib.native('account_me')).toHaveLength(1);
  });
});
