// The application shell: the sidebar beside the routed page, and the overlays several pages share.
import { Outlet } from 'react-router';
import { UiState } from '../../stores/ui';
import { SignInPrompt } from './account/SignInPrompt';
import { EmbeddedLens } from './EmbeddedLens';
import { ItemDrawer } from './ItemDrawer';
import { Palette } from './Palette';
import { Sidebar } from './Sidebar';

export function Shell() {
  const item_id = UiState((s) => s.itemId);
  const lens_open = UiState((s) => s.lensOpen);
  return (
    <div className="flex h-screen overflow-hidden">
      <Sidebar />
      <main className="min-w-0 flex-1">
        <Outlet />
      </main>
      {item_id && <ItemDrawer id={item_id} />}
      <Palette />
      {lens_open && <EmbeddedLens />}
      <SignInPrompt />
    </div>
  );
}
