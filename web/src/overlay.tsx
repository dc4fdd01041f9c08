import { Suspense, lazy } from 'react';
import { load_page_settings } from './stores/settings';
import { load_test_hook } from './testing';
import { mount } from './ui/mount';
import { apply_theme } from './ui/theme';

const Lens = lazy(() => import('./pages/overlay/Lens'));

// The Lens is always dark: it is drawn over games.
apply_theme('dark');

load_page_settings().then(() => {
  mount(
    <Suspense fallback={null}>
      <Lens />
    </Suspense>,
  );
  load_test_hook();
});
