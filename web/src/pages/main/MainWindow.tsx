import { Suspense, lazy, useEffect } from 'react';
import { Outlet, createHashRouter } from 'react-router';
import { in_shell, invoke } from '../../bridge';
import { FirstPage } from './FirstPage';

const Lens = lazy(() => import('../../lens/Lens'));

let shown = false;

// The main window starts hidden so the user never sees an empty frame: show it once the page drew.
function show_window() {
  if (shown || !in_shell()) return;
  shown = true;
  invoke('plugin:window|show', { label: 'main' })
    .then(() => invoke('plugin:window|set_focus', { label: 'main' }))
    .catch((e) => console.error('could not show the main window', e));
}

function MainWindow() {
  useEffect(show_window, []);
  return <Outlet />;
}

export const main_router = createHashRouter([
  {
    element: <MainWindow />,
    children: [
      { index: true, element: <FirstPage /> },
      {
        path: 'lens',
        element: (
          <Suspense fallback={null}>
            <Lens />
          </Suspense>
        ),
      },
    ],
  },
]);
