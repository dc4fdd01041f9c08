import { Suspense, lazy } from 'react';
import { mount } from './ui/mount';

const Lens = lazy(() => import('./lens/Lens'));

mount(
  <Suspense fallback={null}>
    <Lens />
  </Suspense>,
);
