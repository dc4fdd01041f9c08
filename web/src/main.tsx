import { RouterProvider } from 'react-router';
import { load_first_view, main_router } from './pages/main/MainWindow';
import { SettingsMirror, load_page_settings } from './stores/settings';
import { mount } from './ui/mount';
import { apply_theme, on_system_theme_change } from './ui/theme';

// Paint in the default theme at once, not light until the settings arrive.
apply_theme(SettingsMirror.getState().s.ui.theme);

load_page_settings().then(async (settings) => {
  apply_theme(settings.ui.theme);
  SettingsMirror.subscribe((now, before) => {
    if (now.s.ui.theme !== before.s.ui.theme) apply_theme(now.s.ui.theme);
  });
  on_system_theme_change(() => apply_theme(SettingsMirror.getState().s.ui.theme));
  // Mounted once the first view's code is there, so that view is drawn whole in the first frame.
  await load_first_view(settings.onboarded);
  mount(<RouterProvider router={main_router} />);
});
