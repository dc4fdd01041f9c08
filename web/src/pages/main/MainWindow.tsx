// The main window: the root with its app-wide effects, the onboarding or the shell, and the routes.
// Only the code of the first view is fetched before it is drawn: the onboarding and the shell are
// modules of their own, and so is every page.
import { useEffect, useLayoutEffect, useState, type ComponentType } from 'react';
import { RouterProvider, createHashRouter } from 'react-router';
import { in_shell } from '../../bridge';
import { window_focus, window_show } from '../../bridge/services';
import { LibraryHealth, open_db } from '../../db/database';
import { useSettings } from '../../stores/settings';
import { Toaster } from '../../ui/kit_toast';
import { mount } from '../../ui/mount';
import { Effects } from './Effects';
import { PageError } from './ErrorView';
import { LibraryDamaged } from './LibraryDamaged';
import { PAGE_CODE, SCREEN_CODE, type PageName, type ScreenName } from './first_view';
import { lazy_view } from './lazy_view';

const PAGES = Object.fromEntries(Object.entries(PAGE_CODE).map(([name, code]) => [name, lazy_view(code)])) as Record<
  PageName,
  ComponentType
>;

const load_screen = (name: ScreenName) => SCREEN_CODE[name].load();

/**
 * The screen for `name`. While another one's code is fetched the one shown stays, so finishing the
 * onboarding never flashes an empty window.
 */
function useScreen(name: ScreenName): ComponentType | null {
  const [shown, set_shown] = useState(() => SCREEN_CODE[name].ready());
  const wanted = SCREEN_CODE[name].ready();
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
  const onboarded = useSettings((m) => m.s.onboarded);
  const Screen = useScreen(onboarded ? 'shell' : 'onboarding');
  const damage = LibraryHealth((s) => s.damage);
  // Every view reads the library; one that reads nothing yet must still learn that it is damaged.
  useEffect(() => void open_db().catch(() => {}), []);
  if (damage)
    return (
      <>
        <LibraryDamaged damage={damage} />
        <WindowShown />
      </>
    );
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

// Each page fails into the error view in its own place beside the sidebar; a failure of the window's
// frame itself fails into the same view over the whole window.
const main_router = createHashRouter([
  {
    element: <Root />,
    errorElement: <PageError />,
    children: [
      {
        errorElement: <PageError />,
        children: [
          { index: true, element: <PAGES.home /> },
          { path: 'review', element: <PAGES.review /> },
          { path: 'moments', element: <PAGES.moments /> },
          { path: 'library', element: <PAGES.library /> },
          { path: 'decks', element: <PAGES.decks /> },
          { path: 'decks/:id', element: <PAGES.deck /> },
          { path: 'paths', element: <PAGES.paths /> },
          { path: 'lesson/:deckId/:index', element: <PAGES.lesson /> },
          { path: 'translator', element: <PAGES.translator /> },
          { path: 'tutor', element: <PAGES.tutor /> },
          { path: 'journal', element: <PAGES.journal /> },
          { path: 'grammar', element: <PAGES.grammar /> },
          { path: 'settings', element: <PAGES.settings /> },
          { path: '*', element: <PAGES.home /> },
        ],
      },
    ],
  },
]);

/** Draws the window: its root with the onboarding or the shell and the routed page. */
export function mount_main_window(): void {
  mount(<RouterProvider router={main_router} />);
}
