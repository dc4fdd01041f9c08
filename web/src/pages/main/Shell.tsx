// The application shell: the sidebar beside the routed page, and the overlays several pages share.
import { Outlet } from 'react-router';
import { UiState } from '../../stores/ui';
import { SignInPrompt } from './account/SignInPrompt';
import { EmbeddedLens } from './EmbeddedLens';
import { ItemDrawer } from './library/ItemDrawer';
import { Palette } from './Palette';
import { Sidebar } from './Sidebar';

export function Shell() {
  const lens_open = UiState((s) => s.lensOpen);
  return (
    <div className="flex h-screen overflow-hidden">
      <Sidebar />
      <main className="min-w-0 flex-1">
        <Outlet />
      </main>
      <ItemDrawer />
      <Palette />
      {lens_open && <EmbeddedLens />}
      <SignInPrompt />
    </div>
  );
}
