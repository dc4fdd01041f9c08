import { useCallback, useEffect, useRef, useState } from 'react';
import { live_query, type LiveQuery, type LiveState, type LiveTables } from './live_query';

export interface LiveView<T> extends LiveState<T> {
  reload(): void;
}

const STARTING = { data: undefined, loading: true, error: undefined };

type KeyPart = string | number | boolean | null | undefined;
/** What a read depends on: plain values compared by value, so a list made anew each render reads once. */
export type LiveKey = KeyPart | readonly KeyPart[];

/** One value that changes exactly when the key's parts do, fit for an effect's dependency list. */
export const key_stamp = (key: LiveKey): KeyPart => (Array.isArray(key) ? JSON.stringify(key) : (key as KeyPart));

/**
 * A view's read of the library database: runs when `key` changes, and again 80 ms after a burst of
 * changes to `tables` from any window. The newest read function is always the one called.
 */
export function useLiveQuery<T>(read: () => Promise<T>, key: LiveKey, tables: LiveTables = 'all'): LiveView<T> {
  const [state, set_state] = useState<LiveState<T>>(STARTING);
  const read_ref = useRef(read);
  const query_ref = useRef<LiveQuery<T> | null>(null);
  const fresh_ref = useRef(false);
  const tables_key = tables === 'all' ? 'all' : tables.join(',');
  const stamp = key_stamp(key);

  useEffect(() => {
    read_ref.current = read;
  });

  useEffect(() => {
    const query = live_query(() => read_ref.current(), {
      tables: tables_key === 'all' ? 'all' : (tables_key.split(',') as LiveTables),
      on_state: set_state,
    });
    query_ref.current = query;
    // The query ran on creation; the dependency effect below must not run it a second time.
    fresh_ref.current = true;
    return () => {
      query.dispose();
      query_ref.current = null;
    };
  }, [tables_key]);

  useEffect(() => {
    if (fresh_ref.current) {
      fresh_ref.current = false;
      return;
    }
    query_ref.current?.restart();
  }, [stamp]);

  const reload = useCallback(() => query_ref.current?.reload(), []);
  return { ...state, reload };
}
