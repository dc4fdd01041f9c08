// A read that a view is built on: it runs again when the data it reads changes, in this window or
// another, and only the newest run's outcome is ever shown.
import { error_message } from '../bridge/errors';
import { on_db_changed, type ChangeTag } from './changes';

/** How long a burst of changes must be quiet before the views read again. */
export const LIVE_QUERY_DEBOUNCE_MS = 80;

export type LiveTables = readonly ChangeTag[] | 'all';

export interface LiveState<T> {
  data: T | undefined;
  loading: boolean;
  error: string | undefined;
}

export interface LiveQuery<T> {
  readonly state: LiveState<T>;
  /** Starts a run at once. */
  reload(): void;
  /** The view's arguments changed: show loading and run with the newest read function. */
  restart(read?: () => Promise<T>): void;
  /** Replaces the read function that the next run calls. */
  set_read(read: () => Promise<T>): void;
  /** Stops listening; a run still going is dropped with the view. */
  dispose(): void;
}

export interface LiveQueryOptions<T> {
  tables?: LiveTables;
  on_state?: (state: LiveState<T>) => void;
  debounce_ms?: number;
}

function touches(tables: LiveTables, changed: readonly ChangeTag[]): boolean {
  return tables === 'all' || changed.some((tag) => tables.includes(tag));
}

/** Starts a live read: it runs once now, then after every change its tables announce. */
export function live_query<T>(read: () => Promise<T>, options: LiveQueryOptions<T> = {}): LiveQuery<T> {
  const { tables = 'all', on_state, debounce_ms = LIVE_QUERY_DEBOUNCE_MS } = options;
  let current_read = read;
  let state: LiveState<T> = { data: undefined, loading: true, error: undefined };
  let runs = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let disposed = false;

  const publish = (next: Partial<LiveState<T>>) => {
    state = { ...state, ...next };
    on_state?.(state);
  };

  const run = () => {
    if (disposed) return;
    const number = ++runs;
    const settle = (next: Partial<LiveState<T>>) => {
      // A later run started meanwhile: its outcome is the one to show.
      if (disposed || number !== runs) return;
      publish({ ...next, loading: false });
    };
    let pending: Promise<T>;
    try {
      pending = current_read();
    } catch (error) {
      pending = Promise.reject(error);
    }
    pending.then(
      (data) => settle({ data, error: undefined }),
      (error) => settle({ error: error_message(error) }),
    );
  };

  const stop_listening = on_db_changed((changed) => {
    if (disposed || !touches(tables, changed)) return;
    clearTimeout(timer);
    // Keeps showing the current data until the new result arrives.
    timer = setTimeout(run, debounce_ms);
  });

  run();

  return {
    get state() {
      return state;
    },
    reload: run,
    restart(next_read) {
      if (next_read) current_read = next_read;
      if (disposed) return;
      if (!state.loading) publish({ loading: true });
      run();
    },
    set_read(next_read) {
      current_read = next_read;
    },
    dispose() {
      disposed = true;
      clearTimeout(timer);
      stop_listening();
    },
  };
}
