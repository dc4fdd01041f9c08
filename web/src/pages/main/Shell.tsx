// The application shell: the sidebar beside the routed page, and the overlays several pages share.
// The overlays' code is fetched in the background after the first view, or when one first opens; once
// mounted they stay, for their closing motion.
import { Suspense, lazy, useEffect, useState, type ReactNode } from 'react';
import { Outlet } from 'react-router';
import { UiState, take_lens_opener } from './ui_state';
import { Sidebar } from './Sidebar';
import { CloseOnError } from './ErrorView';
import { OVERLAY_CODE } from './overlay_code';
import { lazy_view } from './lazy_view';

const ItemDrawer = lazy_view(OVERLAY_CODE.drawer);
const Palette = lazy_view(OVERLAY_CODE.palette);
const EmbeddedLens = lazy_view(OVERLAY_CODE.lens);
// Fetched with the shell's first view, not before it: the sign-in dialog's form and texts are large.
const SignInPrompt = lazy(() => import('./account/SignInPrompt').then((m) => ({ default: m.SignInPrompt })));

/** Renders `children` from the first time `open` holds on. */
function OnceOpened({ open, children }: { open: boolean; children: ReactNode }) {
  const [opened, set_opened] = useState(open);
  if (open && !opened) set_opened(true);
  return opened || open ? children : null;
}

export function Shell() {
  const lens_open = UiState((s) => s.lensOpen);
  const item_open = UiState((s) => s.itemId !== null);
  const palette_open = UiState((s) => s.paletteOpen);
  // Closed, the Lens hands the focus back to what opened it, once the page behind is live again.
  useEffect(() => {
    if (lens_open) return;
    const opener = take_lens_opener();
    if (opener instanceof HTMLElement && opener.isConnected) opener.focus({ preventScroll: true });
  }, [lens_open]);
  return (
    <div className="flex h-screen overflow-hidden">
      {/* Behind the Lens, the sidebar and the page are out of reach of keys and screen readers. */}
      <div className="flex min-w-0 flex-1" inert={lens_open}>
        <Sidebar />
        <main className="min-w-0 flex-1">
          <Outlet />
        </main>
      </div>
      <OnceOpened open={item_open}>
        <ItemDrawer />
      </OnceOpened>
      <OnceOpened open={palette_open}>
        <Palette />
      </OnceOpened>
      {lens_open && (
        <CloseOnError onClose={() => UiState.getState().closeLens()}>
          <EmbeddedLens />
        </CloseOnError>
      )}
      <Suspense fallback={null}>
        <SignInPrompt />
      </Suspense>
    </div>
  );
}
