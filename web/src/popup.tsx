// The Encounter popup: always dark, transparent around its card, listening from the first moment so no
// encounter is lost while the settings load (a lost one would leave the watcher waiting for a close).
import { PopupApp } from './pages/popup/PopupApp';
import { listen_popup_events } from './pages/popup/popup_state';
import { load_page_settings } from './stores/settings';
import { load_test_hook } from './testing';
import { apply_theme } from './ui/theme';
import { mount } from './ui/mount';

export async function popup_main(): Promise<void> {
  apply_theme('dark');
  listen_popup_events();
  await load_page_settings();
  mount(<PopupApp />);
  load_test_hook();
}

void popup_main();
