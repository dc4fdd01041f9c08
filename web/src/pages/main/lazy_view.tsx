// Views whose code is a module of its own, drawn at once when that code has already come.
import { Suspense, lazy, useState, type ComponentType } from 'react';
import type { Loaded } from './fetched_code';

/**
 * A view fetched when first drawn, or earlier by `preload_pages`. Its code already there, it renders in
 * the same pass as what holds it: a suspended view is revealed only some 300 ms later, even when its
 * code comes at once.
 */
export function lazy_view(code: Loaded<ComponentType>): ComponentType {
  const Lazy = lazy(() => code.load().then((view) => ({ default: view })));
  return function View() {
    // Decided once per mount: switching from the lazy wrapper to the view itself would remount it.
    const [loaded] = useState(() => code.ready());
    if (loaded) {
      const Loaded = loaded;
      return <Loaded />;
    }
    return (
      <Suspense fallback={null}>
        <Lazy />
      </Suspense>
    );
  };
}
