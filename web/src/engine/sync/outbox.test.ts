import { afterEach, describe, expect, it, vi } from 'vitest';
import { with_sync_constants } from './constants';
import { clear_sent, read_push_batch, requeue, reset_sync_state, seed_outbox } from './outbox';
import { new_run_context } from './records';
import { use_sync_library } from '../../sync/testing';

const lib = use_sync_library();

afterEach(() => vi.restoreAllMocks());

/** Reads, "sends" and clears batches until the outbox is empty; answers what each batch held. */
async function drain() {
  const batches: { kind: string; id: string }[][] = [];
  for (;;) {
    const { changes, taken } = await read_push_batch();
    if (taken.length === 0) return batches;
    batches.push(changes.map((c) => ({ kind: c.kind, id: c.id })));
    await clear_sent(taken);
  }
}

describe('the outbox', () => {
  it('seeds a large library and sends it 500 rows at a time, words before cards before reviews, oldest first', async () => {
    // Inserted newest first, so the order sent can only come from the times.
    for (let i = 799; i >= 0; i--) lib.word(`w${i}`, `term ${i}`, { updated_at: 1_000 + i });
    for (let i = 699; i >= 0; i--) lib.card(`c${i}`, `w${i}`, { last_review: i === 0 ? null : 2_000 + i });
    for (let i = 499; i >= 0; i--) lib.review(`r${i}`, `w${i}`, { reviewed_at: 3_000 + i });
    await seed_outbox();
    expect(lib.rows('SELECT value FROM kv WHERE key = ?', ['sync_on'])).toEqual([{ value: 'true' }]);

    const batches = await drain();
    expect(batches.map((b) => b.length)).toEqual([500, 500, 500, 500]);
    const sent = batches.flat().map((c) => c.id);
    expect(sent.slice(0, 800)).toEqual(Array.from({ length: 800 }, (_, i) => `w${i}`));
    expect(sent.slice(800, 1_500)).toEqual(Array.from({ length: 700 }, (_, i) => `c${i}`));
    expect(sent.slice(1_500)).toEqual(Array.from({ length: 500 }, (_, i) => `r${i}`));
    expect(lib.outbox()).toEqual([]);
    expect(lib.most_binds()).toBeLessThanOrEqual(900);
  });

  it('ends a batch before 3,000,000 bytes of records, and always sends the first record', async () => {
    for (let i = 0; i < 300; i++) lib.word(`w${String(i).padStart(3, '0')}`, `t${i}`, { notes: 'n'.repeat(15_500) });
    await seed_outbox();
    const first = await read_push_batch();
    const bytes = new TextEncoder().encode(JSON.stringify(first.changes)).length;
    expect(first.changes.length).toBeGreaterThan(150);
    expect(first.changes.length).toBeLessThan(300);
    expect(bytes).toBeLessThanOrEqual(3_000_000 + first.changes.length); // the array's commas
    expect(first.taken).toEqual(first.changes.map((c) => expect.objectContaining({ id: c.id })));

    await with_sync_constants({ push_bytes: 10 }, async () => {
      const tiny = await read_push_batch();
      expect(tiny.changes.map((c) => c.id)).toEqual(['w000']);
    });
  });

  it('sends a deleted row as a deletion, and takes a row too large to send without sending it', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    lib.word('big', 'big', { notes: 'x'.repeat(20_000), updated_at: 1 });
    lib.word('gone', 'gone', { updated_at: 2 });
    await seed_outbox();
    lib.service.db.run("DELETE FROM items WHERE id = 'gone'");
    const { changes, taken } = await read_push_batch();
    expect(changes).toEqual([{ kind: 'item', id: 'gone', updated_at: expect.any(Number), deleted: true, data: null }]);
    expect(taken.map((t) => t.id)).toEqual(['big', 'gone']);
    expect(warn).toHaveBeenCalledWith('sync: a record is too large to sync, skipped', 'item', 'big');
    await clear_sent(taken);
    expect(lib.ids('items')).toEqual(['big']); // it stays in the library
  });

  it('keeps a row that changed while its batch was in flight', async () => {
    lib.word('a', 'a');
    lib.word('b', 'b');
    await seed_outbox();
    const { taken } = await read_push_batch();
    lib.service.db.run("UPDATE items SET meaning = 'edited' WHERE id = 'b'"); // the trigger queues it anew
    await clear_sent(taken);
    expect(lib.outbox()).toEqual([{ kind: 'item', id: 'b', updated_at: expect.any(Number) }]);
    expect(lib.outbox()[0].updated_at).toBeGreaterThan(100);
  });

  it('re-queues a row later than its cause, at most twice in a run, in statements of at most 300 rows', async () => {
    vi.useFakeTimers({ now: 10_000, toFake: ['Date'] });
    try {
      const ctx = new_run_context();
      await requeue(ctx, 'item', ['a'], 50_000);
      expect(lib.outbox()).toEqual([{ kind: 'item', id: 'a', updated_at: 50_001 }]);
      await requeue(ctx, 'item', ['a']);
      expect(lib.outbox()[0].updated_at).toBe(50_001); // times only grow
      lib.service.db.run('DELETE FROM sync_outbox');
      await requeue(ctx, 'item', ['a'], 60_000);
      expect(lib.outbox()).toEqual([]); // a third time in the run is refused
      expect(ctx.queued.get('item|a')).toBe(3);
      await requeue(new_run_context(), 'item', ['a']);
      expect(lib.outbox()).toEqual([{ kind: 'item', id: 'a', updated_at: 10_000 }]);

      await requeue(
        ctx,
        'card',
        Array.from({ length: 700 }, (_, i) => `c${i}`),
        0,
      );
      expect(lib.rows("SELECT COUNT(*) AS n FROM sync_outbox WHERE kind = 'card'")).toEqual([{ n: 700 }]);
      expect(lib.most_binds()).toBe(900);
    } finally {
      vi.useRealTimers();
    }
  });

  it('resets: the triggers disarmed, the user and cursor forgotten, nothing queued', async () => {
    lib.word('a', 'a');
    await seed_outbox();
    lib.service.db.run(`INSERT INTO kv (key, value) VALUES ('sync_state', '{"userId":"u1","cursor":"c:1"}')`);
    await reset_sync_state();
    lib.service.db.run("UPDATE items SET meaning = 'x'");
    expect(lib.rows("SELECT key FROM kv WHERE key LIKE 'sync%'")).toEqual([]);
    expect(lib.outbox()).toEqual([]);
  });
});
