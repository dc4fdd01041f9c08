import { useCallback, useEffect, useRef, useState, type DependencyList } from 'react';
import { live_query, type LiveQuery, type LiveState, type LiveTables } from './live_query';

export interface LiveView<T> extends LiveState<T> {
  reload(): void;
}

const STARTING = { data: undefined, loading: true, error: undefined };

/**
 * A view's read of the library database: runs when the dependencies change, and again 80 ms after
 * a burst of changes to `tables` from any window. The newest read function is always the one called.
 */
export function useLiveQuery<T>(read: () => Promise<T>, deps: DependencyList, tables: LiveTables = 'all'): LiveView<T> {
  const [state, set_state] = useState<LiveState<T>>(STARTING);
  const read_ref = useRef(read);
  const query_ref = useRef<LiveQuery<T> | null>(null);
  const fresh_ref = useRef(false);
  const tables_key = tables === 'all' ? 'all' : tables.join(',');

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
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the caller names what the query reads, as with useMemo
  }, deps);

  const reload = useCallback(() => query_ref.current?.reload(), []);
  return { ...state, reload };
}
