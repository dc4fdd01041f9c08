import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake_shell, install_shell, type FakeShell } from '../bridge/fake_shell';
import { notify_db_changed } from './changes';
import { live_query, type LiveQuery, type LiveState, type LiveTables } from './live_query';

interface Read<T> {
  resolve(value: T): void;
  reject(error: unknown): void;
}

/** A read function whose calls the test settles by hand, in any order. */
function controlled<T>() {
  const calls: Read<T>[] = [];
  const read = () =>
    new Promise<T>((resolve, reject) => {
      calls.push({ resolve, reject });
    });
  return { read, calls };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

let fake: FakeShell;
let queries: LiveQuery<unknown>[];
let states: LiveState<unknown>[];

function start<T>(read: () => Promise<T>, options: { tables?: LiveTables } = {}) {
  const query = live_query(read, { ...options, on_state: (s) => states.push(s as LiveState<unknown>) });
  queries.push(query as LiveQuery<unknown>);
  return query;
}

beforeEach(() => {
  vi.useFakeTimers();
  fake = fake_shell('main');
  install_shell(fake);
  queries = [];
  states = [];
});

afterEach(() => {
  queries.forEach((q) => q.dispose());
  vi.useRealTimers();
  install_shell();
});

describe('live_query runs', () => {
  it('starts loading and shows the first result', async () => {
    const { read, calls } = controlled<string>();
    const query = start(read);
    expect(query.state).toEqual({ data: undefined, loading: true, error: undefined });
    calls[0].resolve('rows');
    await flush();
    expect(query.state).toEqual({ data: 'rows', loading: false, error: undefined });
  });

  it('shows only the newest run when an older, slower read finishes last', async () => {
    const older = controlled<string>();
    const newer = controlled<string>();
    const query = start(older.read);
    query.restart(newer.read);
    expect(query.state.loading).toBe(true);

    newer.calls[0].resolve('page 2');
    await flush();
    older.calls[0].resolve('page 1');
    await flush();
    expect(query.state).toEqual({ data: 'page 2', loading: false, error: undefined });

    // A late failure of an outdated run is dropped as well.
    query.restart(older.read);
    query.reload();
    older.calls[2].resolve('page 1 again');
    await flush();
    older.calls[1].reject('VORN:offline:stale');
    await flush();
    expect(query.state).toEqual({ data: 'page 1 again', loading: false, error: undefined });
  });

  it('keeps the old data on failure, with the error as text, until a run succeeds', async () => {
    const { read, calls } = controlled<string>();
    const query = start(read);
    calls[0].resolve('first');
    await flush();
    query.reload();
    calls[1].reject(new Error('VORN:http_500:database is locked'));
    await flush();
    expect(query.state).toEqual({ data: 'first', loading: false, error: 'database is locked' });
    query.reload();
    calls[2].resolve('second');
    await flush();
    expect(query.state).toEqual({ data: 'second', loading: false, error: undefined });
  });

  it('turns a read that throws before it returns a promise into the error state', async () => {
    const query = start(() => {
      throw new Error('bad arguments');
    });
    await flush();
    expect(query.state).toEqual({ data: undefined, loading: false, error: 'bad arguments' });
  });
});

describe('live_query after changes', () => {
  it('re-reads once, 80 ms after the last write of a burst, without showing loading', async () => {
    const { read, calls } = controlled<number>();
    const query = start(read, { tables: ['items'] });
    calls[0].resolve(1);
    await flush();
    states.length = 0;

    notify_db_changed('items');
    await vi.advanceTimersByTimeAsync(50);
    notify_db_changed('items', 'cards');
    await vi.advanceTimersByTimeAsync(79);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(2);
    expect(query.state).toEqual({ data: 1, loading: false, error: undefined });

    calls[1].resolve(2);
    await flush();
    expect(states.map((s) => s.loading)).toEqual([false]);
    expect(query.state.data).toBe(2);
  });

  it('re-reads 80 ms after another window’s event, and only for the tables it reads', async () => {
    const { read, calls } = controlled<number>();
    start(read, { tables: ['decks', 'items'] });
    const deliver = (tables: string[], source: string) =>
      fake.subscriptions.forEach((s) => s.handler({ event: s.event, payload: { tables, source }, id: 1 }));

    deliver(['reviews', 'activity'], 'overlay');
    await vi.advanceTimersByTimeAsync(200);
    expect(calls).toHaveLength(1);

    deliver(['decks'], 'overlay');
    await vi.advanceTimersByTimeAsync(79);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(2);
  });

  it('with the default "all" re-reads for any tag', async () => {
    const { read, calls } = controlled<number>();
    start(read);
    notify_db_changed('lessons');
    await vi.advanceTimersByTimeAsync(80);
    expect(calls).toHaveLength(2);
  });

  it('calls the read function given most recently', async () => {
    const first = vi.fn(async () => 'old arguments');
    const second = vi.fn(async () => 'new arguments');
    const query = start(first);
    query.set_read(second);
    notify_db_changed('items');
    await vi.advanceTimersByTimeAsync(80);
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(1);
    expect(query.state.data).toBe('new arguments');
  });

  it('after dispose neither a scheduled re-read nor a pending result reaches the view', async () => {
    const { read, calls } = controlled<number>();
    const query = start(read);
    notify_db_changed('items');
    query.dispose();
    calls[0].resolve(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(calls).toHaveLength(1);
    expect(states).toEqual([]);
    expect(fake.subscriptions).toHaveLength(1);
    fake.subscriptions[0].confirm(9);
    await flush();
    expect(fake.unlistened).toEqual([{ event: 'db://changed', id: 9 }]);
  });
});
