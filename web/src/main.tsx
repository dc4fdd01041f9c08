// The main window's entry. It asks for the settings and starts the first view's code and reads before
// anything large is evaluated: React DOM, the router and the window's root come in a module of their
// own, fetched and evaluated while those requests are answered.
import { load_first_view } from './pages/main/first_view';
import { SettingsMirror, load_page_settings } from './stores/settings';
import { load_test_hook } from './testing';
import { apply_theme, on_system_theme_change } from './ui/theme';
import './ui/styles.css';

// Paint in the default theme at once, not light until the settings arrive.
apply_theme(SettingsMirror.getState().s.ui.theme);

const settings = load_page_settings();
const main_window = import('./pages/main/MainWindow');

settings.then(async (settings) => {
  apply_theme(settings.ui.theme);
  SettingsMirror.subscribe((now, before) => {
    if (now.s.ui.theme !== before.s.ui.theme) apply_theme(now.s.ui.theme);
  });
  on_system_theme_change(() => apply_theme(SettingsMirror.getState().s.ui.theme));
  // Mounted once the first view's code is there, so that view is drawn whole in the first frame.
  const [window_code] = await Promise.all([main_window, load_first_view(settings)]);
  window_code.mount_main_window();
  load_test_hook();
});
