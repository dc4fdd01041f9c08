// The main window: the root with its app-wide effects, the onboarding or the shell, and the routes.
// Only the code of the first view is fetched before it is drawn: the onboarding and the shell are
// modules of their own, and so is every page.
import { Suspense, lazy, useEffect, useLayoutEffect, useState, type ComponentType } from 'react';
import { createHashRouter } from 'react-router';
import { in_shell } from '../../bridge';
import { window_focus, window_show } from '../../bridge/services';
import { settings_now, use_settings } from '../../stores/settings';
import { Toaster } from '../../ui/kit_toast';
import { Effects } from './Effects';

type PageModule = { default: ComponentType };

/** Code fetched once however often it is asked for; `ready` answers it once it has come. */
function fetched_once<T>(load: () => Promise<T>) {
  let value: T | null = null;
  let loading: Promise<T> | null = null;
  return {
    load: () =>
      (loading ??= load().then((loaded) => {
        value = loaded;
        return loaded;
      })),
    ready: () => value,
  };
}

/**
 * A page fetched when first routed to, or earlier through `preload`. A page whose code is already there
 * renders in the same pass as the shell instead of after it.
 */
function lazy_page(load: () => Promise<PageModule>) {
  const code = fetched_once(load);
  const preload = code.load;
  const Lazy = lazy(preload);
  function Page() {
    // Decided once per mount: switching from the lazy wrapper to the page itself would remount it.
    const [loaded] = useState(() => code.ready()?.default ?? null);
    if (loaded) {
      const Loaded = loaded;
      return <Loaded />;
    }
    return (
      <Suspense fallback={null}>
        <Lazy />
      </Suspense>
    );
  }
  return { Page, preload };
}

const named = <K extends string>(key: K) => (module: Record<K, ComponentType>): PageModule => ({ default: module[key] });

const PAGES = {
  home: lazy_page(() => import('./home/Home').then(named('Home'))),
  review: lazy_page(() => import('./review/Review')),
  moments: lazy_page(() => import('./moments/MomentsPage')),
  library: lazy_page(() => import('./library/Library')),
  decks: lazy_page(() => import('./decks/DecksPage')),
  deck: lazy_page(() => import('./deck/DeckPage')),
  paths: lazy_page(() => import('./paths/Paths')),
  lesson: lazy_page(() => import('./lesson/LessonPage')),
  translator: lazy_page(() => import('./translator/Translator')),
  tutor: lazy_page(() => import('./tutor/Tutor')),
  journal: lazy_page(() => import('./journal/Journal')),
  grammar: lazy_page(() => import('./grammar/Grammar')),
  settings: lazy_page(() => import('./settings/SettingsPage')),
};

type PageName = keyof typeof PAGES;

/** The page a window address routes to ("decks/:id" is the deck page, anything unknown the home page). */
function page_of_hash(hash: string): PageName {
  const [first = '', second] = hash.replace(/^#\/?/, '').split('?')[0].split('/');
  if (first === 'decks' && second) return 'deck';
  return Object.hasOwn(PAGES, first) && first !== 'deck' ? (first as PageName) : 'home';
}

type ScreenName = 'shell' | 'onboarding';

const SCREENS: Record<ScreenName, ReturnType<typeof fetched_once<ComponentType>>> = {
  shell: fetched_once(() => import('./Shell').then((m) => m.Shell)),
  onboarding: fetched_once(() => import('./onboarding/Onboarding').then((m) => m.Onboarding)),
};
const load_screen = (name: ScreenName) => SCREENS[name].load();

// The shell and the routed page are fetched now, beside the settings, not once those tell whether the
// onboarding is over: most starts show them, and a first start needs the shell when the onboarding ends.
void load_screen('shell').catch(() => {});
void PAGES[page_of_hash(location.hash)].preload().catch(() => {});

// The paths page's reads go out with its code: the trail of the deck the address names now, the decks
// of the target language once the settings tell which it is.
const early_paths = page_of_hash(location.hash) === 'paths' ? import('./paths/early_reads') : null;
early_paths?.then(
  (reads) => {
    const deck = reads.deck_of_address(location.hash);
    if (deck) reads.read_path_early(deck);
  },
  () => {},
);

/**
 * Fetches what the window's first view draws: the onboarding, or the shell with the routed page (and,
 * for the paths page, its reads, so its first frame holds the trail rather than placeholders that
 * are laid out and drawn only to be replaced). The page is mounted once this settles (a failure shows
 * up where the view is drawn).
 */
export function load_first_view(onboarded: boolean): Promise<unknown> {
  const early_reads = onboarded
    ? early_paths?.then((reads) => {
        reads.read_overview_early(settings_now().targetLang);
        return reads.early_reads_settled();
      })
    : undefined;
  const wanted = onboarded
    ? [load_screen('shell'), PAGES[page_of_hash(location.hash)].preload(), early_reads]
    : [load_screen('onboarding')];
  return Promise.allSettled(wanted);
}

/**
 * The screen for `name`. While another one's code is fetched the one shown stays, so finishing the
 * onboarding never flashes an empty window.
 */
function use_screen(name: ScreenName): ComponentType | null {
  const [shown, set_shown] = useState(() => SCREENS[name].ready());
  const wanted = SCREENS[name].ready();
  useEffect(() => {
    let live = true;
    load_screen(name).then(
      (screen) => live && set_shown(() => screen),
      (e) => console.error(`could not load the ${name}`, e),
    );
    return () => {
      live = false;
    };
  }, [name]);
  return wanted ?? shown;
}

let shown = false;

// The main window starts hidden so the user never sees an empty frame: show it once the page has
// committed its first view. Not on the next animation frame: a hidden web view draws no frames, so
// that frame would only come with the program's delayed show, seconds later. The first frame drawn
// after the window maps holds what was committed. Asked for in the commit itself, before the page's
// effects start their own requests.
function show_window() {
  if (shown || !in_shell()) return;
  shown = true;
  window_show()
    .then(() => window_focus())
    .catch((e) => console.error('could not show the main window', e));
}

function WindowShown() {
  useLayoutEffect(show_window, []);
  return null;
}

function Root() {
  const onboarded = use_settings((m) => m.s.onboarded);
  const Screen = use_screen(onboarded ? 'shell' : 'onboarding');
  return (
    <>
      <Effects />
      {Screen && (
        <>
          <Screen />
          <WindowShown />
        </>
      )}
      <Toaster />
    </>
  );
}

export const main_router = createHashRouter([
  {
    element: <Root />,
    children: [
      { index: true, element: <PAGES.home.Page /> },
      { path: 'review', element: <PAGES.review.Page /> },
      { path: 'moments', element: <PAGES.moments.Page /> },
      { path: 'library', element: <PAGES.library.Page /> },
      { path: 'decks', element: <PAGES.decks.Page /> },
      { path: 'decks/:id', element: <PAGES.deck.Page /> },
      { path: 'paths', element: <PAGES.paths.Page /> },
      { path: 'lesson/:deckId/:index', element: <PAGES.lesson.Page /> },
      { path: 'translator', element: <PAGES.translator.Page /> },
      { path: 'tutor', element: <PAGES.tutor.Page /> },
      { path: 'journal', element: <PAGES.journal.Page /> },
      { path: 'grammar', element: <PAGES.grammar.Page /> },
      { path: 'settings', element: <PAGES.settings.Page /> },
      { path: '*', element: <PAGES.home.Page /> },
    ],
  },
]);

