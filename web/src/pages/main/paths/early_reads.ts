// The paths page's reads, started when the window opens on `/paths` (beside the settings request and
// the page's code) instead of once the page has mounted. The page takes each one for its first run; a
// change to the tables they read before that drops them, so the page never starts on an outdated answer.
import { on_db_changed, type ChangeTag } from '../../../db';
import { type LessonPath, type PathSummary, load_path, paths_overview } from '../../../engine/lesson_paths';
import { selected_summary } from './trail';

const TABLES: readonly ChangeTag[] = ['decks', 'lessons', 'items'];

interface EarlyRead<T> {
  /** The target language or the deck id it was read for. */
  key: string;
  pending: Promise<T>;
  /** Set once it has come. */
  done?: { value: T };
}

let overview: EarlyRead<PathSummary[]> | null = null;
let path: EarlyRead<LessonPath | null> | null = null;
let stop_watching: (() => void) | null = null;

function forget(): void {
  overview = null;
  path = null;
  stop_watching?.();
  stop_watching = null;
}

function start<T>(key: string, read: () => Promise<T>): EarlyRead<T> {
  stop_watching ??= on_db_changed((tags) => {
    if (tags.some((tag) => TABLES.includes(tag))) forget();
  });
  const early: EarlyRead<T> = { key, pending: read() };
  early.pending.then(
    (value) => {
      early.done = { value };
    },
    // The page's own run reports a failure.
    () => {},
  );
  return early;
}

/**
 * Starts reading the decks of `lang` with their lesson counts. When the address names no deck (`named`
 * is null), the trail of the deck the page will show is read as soon as they have come.
 */
export function read_overview_early(lang: string, named: string | null): void {
  if (overview?.key === lang) return;
  const started = start(lang, () => paths_overview(lang));
  overview = started;
  if (named !== null) return;
  started.pending.then(
    (summaries) => {
      const shown = selected_summary(summaries, null);
      // Unless a change to the tables dropped the decks in the meantime.
      if (overview === started && shown && shown.lessons > 0) read_path_early(shown.deck.id);
    },
    () => {},
  );
}

/** Starts reading the trail of the deck the address names. */
export function read_path_early(deck_id: string): void {
  if (path?.key !== deck_id) path = start(deck_id, () => load_path(deck_id));
}

/** Settles once every read started here, and the trail read the decks start, has come or failed. */
export async function early_reads_settled(): Promise<unknown> {
  await Promise.allSettled([overview?.pending]);
  return Promise.allSettled([path?.pending]);
}

/** The deck a `/paths` address names in its `deck` query parameter. */
export function deck_of_address(hash: string): string | null {
  const query = hash.split('?')[1];
  return query ? new URLSearchParams(query).get('deck') : null;
}

function take<T>(early: EarlyRead<T> | null, key: string | null | undefined): Promise<T> | undefined {
  return early && early.key === key ? early.pending : undefined;
}

/**
 * What has already come for the page's first render (not taken): the decks, and the trail of the deck
 * shown, the one the address names or else the default one.
 */
export function early_results(
  lang: string,
  named: string | null,
): { overview?: PathSummary[]; path?: LessonPath | null } {
  const summaries = overview?.key === lang ? overview.done?.value : undefined;
  const shown = summaries ? selected_summary(summaries, named)?.deck.id : named;
  return {
    overview: summaries,
    path: shown && path?.key === shown ? path.done?.value : undefined,
  };
}

/** The early overview read for `lang`, handed over once. */
export function take_overview(lang: string): Promise<PathSummary[]> | undefined {
  const pending = take(overview, lang);
  if (pending) overview = null;
  if (!overview && !path) forget();
  return pending;
}

/** The early trail read of `deck_id`, handed over once. */
export function take_path(deck_id: string | undefined): Promise<LessonPath | null> | undefined {
  const pending = take(path, deck_id);
  if (pending) path = null;
  if (!overview && !path) forget();
  return pending;
}
