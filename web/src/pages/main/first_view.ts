// What the main window's first view needs, started from the window's entry before React, the router and
// the rest of the common layer are evaluated: the code of the onboarding or of the shell with the routed
// page, and the paths page's reads. Nothing here draws; `MainWindow` builds its screens and pages over
// these loaders.
import type { ComponentType } from 'react';
import { open_db } from '../../db/database';
import { when_idle } from '../../lib/pacing';
import type { Settings } from '../../stores/settings';
import { fetched_once, main_export, named, type Loaded } from './fetched_code';
import { OVERLAY_CODE } from './overlay_code';

export const PAGE_CODE = {
  home: fetched_once(() => import('./home/Home').then(named('Home'))),
  review: fetched_once(() => import('./review/Review').then(main_export)),
  moments: fetched_once(() => import('./moments/MomentsPage').then(main_export)),
  library: fetched_once(() => import('./library/Library').then(main_export)),
  decks: fetched_once(() => import('./decks/DecksPage').then(main_export)),
  deck: fetched_once(() => import('./deck/DeckPage').then(main_export)),
  paths: fetched_once(() => import('./paths/Paths').then(main_export)),
  lesson: fetched_once(() => import('./lesson/LessonPage').then(main_export)),
  translator: fetched_once(() => import('./translator/Translator').then(main_export)),
  tutor: fetched_once(() => import('./tutor/Tutor').then(main_export)),
  journal: fetched_once(() => import('./journal/Journal').then(main_export)),
  grammar: fetched_once(() => import('./grammar/Grammar').then(main_export)),
  settings: fetched_once(() => import('./settings/SettingsPage').then(main_export)),
} satisfies Record<string, Loaded<ComponentType>>;

export type PageName = keyof typeof PAGE_CODE;

/**
 * Fetches every page's code, then the overlays' (word drawer, palette, Lens), one per idle moment, so a
 * first visit or opening draws at once instead of after its code has come (a suspended view is shown
 * only some 300 ms later). Started once the first view is drawn: one module at a time leaves the view's
 * own reads the connections. Returns a function that stops it.
 */
export function preload_pages(): () => void {
  const waiting = [...Object.values(PAGE_CODE), ...Object.values(OVERLAY_CODE)].filter((code) => !code.ready());
  let cancel = () => {};
  let stopped = false;
  const next = () => {
    const code = waiting.shift();
    if (!code || stopped) return;
    cancel = when_idle(() => {
      // A page that fails to come now is fetched again when it is routed to, where the failure shows.
      code.load().then(next, next);
    });
  };
  next();
  return () => {
    stopped = true;
    cancel();
  };
}

/** The page a window address routes to ("decks/:id" is the deck page, anything unknown the home page). */
export function page_of_hash(hash: string): PageName {
  const [first = '', second] = hash.replace(/^#\/?/, '').split('?')[0].split('/');
  if (first === 'decks' && second) return 'deck';
  return Object.hasOwn(PAGE_CODE, first) && first !== 'deck' ? (first as PageName) : 'home';
}

export type ScreenName = 'shell' | 'onboarding';

export const SCREEN_CODE: Record<ScreenName, Loaded<ComponentType>> = {
  shell: fetched_once(() => import('./Shell').then((m) => m.Shell)),
  onboarding: fetched_once(() => import('./onboarding/Onboarding').then((m) => m.Onboarding)),
};

const routed = page_of_hash(location.hash);

// The paths page's reads go out with its code: the trail of the deck the address names now, the decks
// of the target language once the settings tell which it is. Their code is asked for first: the pages
// reach the program over a few connections only, and the reads need none of the shell's or the page's.
const early_paths = routed === 'paths' ? import('./paths/early_reads') : null;
// The library is opened while that code is fetched, so the reads find it ready.
if (early_paths) open_db().catch(() => {});
early_paths?.then(
  (reads) => {
    const deck = reads.deck_of_address(location.hash);
    if (deck) reads.read_path_early(deck);
  },
  () => {},
);

// The shell and the routed page are fetched now, beside the settings, not once those tell whether the
// onboarding is over: most starts show them, and a first start needs the shell when the onboarding ends.
void SCREEN_CODE.shell.load().catch(() => {});
void PAGE_CODE[routed].load().catch(() => {});

/**
 * Fetches what the window's first view draws: the onboarding with the texts of the user's language,
 * or the shell with the routed page (and, for the paths page, its reads, so its first frame holds the
 * trail rather than placeholders that are laid out and drawn only to be replaced). Settles once all
 * of it has come or failed (a failure shows up where the view is drawn).
 */
export function load_first_view(settings: Settings): Promise<unknown> {
  if (!settings.onboarded)
    return Promise.allSettled([
      SCREEN_CODE.onboarding.load(),
      import('../../i18n/locale').then((locale) => locale.load_first_run_locales(settings)),
    ]);
  const early_reads = early_paths?.then((reads) => {
    reads.read_overview_early(settings.targetLang, reads.deck_of_address(location.hash));
    return reads.early_reads_settled();
  });
  return Promise.allSettled([SCREEN_CODE.shell.load(), PAGE_CODE[routed].load(), early_reads]);
}
