// The main window: the root with its app-wide effects, the onboarding or the shell, and the routes.
import { Suspense, lazy, useLayoutEffect, type ReactNode } from 'react';
import { createHashRouter } from 'react-router';
import { in_shell } from '../../bridge';
import { window_focus, window_show } from '../../bridge/services';
import { use_settings } from '../../stores/settings';
import { Toaster } from '../../ui/kit';
import { Effects } from './Effects';
import { Home } from './home/Home';
import { Onboarding } from './onboarding/Onboarding';
import { Shell } from './Shell';

const Review = lazy(() => import('./review/Review'));
const load_paths = () => import('./paths/Paths');
const Paths = lazy(load_paths);
const Tutor = lazy(() => import('./tutor/Tutor'));
const Library = lazy(() => import('./library/Library'));
const LessonPage = lazy(() => import('./lesson/LessonPage'));
const MomentsPage = lazy(() => import('./moments/MomentsPage'));
const DecksPage = lazy(() => import('./decks/DecksPage'));
const DeckPage = lazy(() => import('./deck/DeckPage'));
const Translator = lazy(() => import('./translator/Translator'));
const Grammar = lazy(() => import('./grammar/Grammar'));
const Journal = lazy(() => import('./journal/Journal'));
const SettingsPage = lazy(() => import('./settings/SettingsPage'));

// A window opened on the paths page fetches its code now, beside the start-up work, not once routed.
if (location.hash.startsWith('#/paths')) void load_paths();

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

function Root() {
  const onboarded = use_settings((m) => m.s.onboarded);
  useLayoutEffect(show_window, []);
  return (
    <>
      <Effects />
      {onboarded ? <Shell /> : <Onboarding />}
      <Toaster />
    </>
  );
}

const lazy_page = (page: ReactNode) => <Suspense fallback={null}>{page}</Suspense>;

export const main_router = createHashRouter([
  {
    element: <Root />,
    children: [
      { index: true, element: <Home /> },
      { path: 'review', element: lazy_page(<Review />) },
      { path: 'moments', element: lazy_page(<MomentsPage />) },
      { path: 'library', element: lazy_page(<Library />) },
      { path: 'decks', element: lazy_page(<DecksPage />) },
      { path: 'decks/:id', element: lazy_page(<DeckPage />) },
      { path: 'paths', element: lazy_page(<Paths />) },
      { path: 'lesson/:deckId/:index', element: lazy_page(<LessonPage />) },
      { path: 'translator', element: lazy_page(<Translator />) },
      { path: 'tutor', element: lazy_page(<Tutor />) },
      { path: 'journal', element: lazy_page(<Journal />) },
      { path: 'grammar', element: lazy_page(<Grammar />) },
      { path: 'settings', element: lazy_page(<SettingsPage />) },
      { path: '*', element: <Home /> },
    ],
  },
]);

