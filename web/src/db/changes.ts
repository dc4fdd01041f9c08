// How the three windows keep their views in step: a write announces the tags of what it changed to
// this page's subscribers at once and to the other windows through `db://changed`.
import { emit_native, listen_native } from '../bridge/events';
import { window_label } from '../bridge/shell';

/** The data a write changed ("decks" covers deck membership, "chats" their messages). */
export type ChangeTag =
  | 'items'
  | 'cards'
  | 'reviews'
  | 'decks'
  | 'captures'
  | 'encounters'
  | 'grammar'
  | 'journal'
  | 'chats'
  | 'activity'
  | 'lessons';

export type ChangeListener = (tags: ChangeTag[]) => void;

const subscribers = new Set<{ listener: ChangeListener }>();

function deliver(to: readonly { listener: ChangeListener }[], tags: ChangeTag[]): void {
  for (const subscriber of to) {
    if (!subscribers.has(subscriber)) continue; // stopped by a listener called before it
    try {
      subscriber.listener(tags);
    } catch (error) {
      // One broken view must not keep the others, or the write that announced it, from going on.
      console.error('a database change listener failed', error);
    }
  }
}

/**
 * Announces a write: this page's subscribers are called synchronously, in subscription order, then
 * every window hears `db://changed` (best effort, not awaited).
 */
export function notify_db_changed(...tags: ChangeTag[]): void {
  deliver([...subscribers], tags);
  emit_native('dbChanged', { tables: tags, source: window_label() }).catch((error) =>
    console.warn('could not announce a database change', error),
  );
}

// One native listener serves every subscriber of the page, so a change from another window reaches
// them in one go, in subscription order, like the page's own changes do.
let stop_remote: (() => void) | undefined;

function listen_to_other_windows(): void {
  if (stop_remote) return;
  const own_label = window_label();
  stop_remote = listen_native('dbChanged', (e) => {
    // Our own echo is ignored: the page's subscribers heard it directly.
    if (e.payload?.source === own_label) return;
    deliver([...subscribers], (e.payload?.tables ?? []) as ChangeTag[]);
  });
}

/**
 * Calls `listener` for this page's own writes and for other windows' `db://changed`. The returned
 * function stops it; the last one to stop also stops the listening, even while it is still being set up.
 */
export function on_db_changed(listener: ChangeListener): () => void {
  const subscriber = { listener };
  subscribers.add(subscriber);
  listen_to_other_windows();
  return () => {
    subscribers.delete(subscriber);
    if (subscribers.size === 0 && stop_remote) {
      stop_remote();
      stop_remote = undefined;
    }
  };
}
