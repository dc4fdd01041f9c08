// The main window's background work that its first view does not wait for: the pages' code, the update
// checks, phone sync, the watch list handed to the program and the clean-up of old captures. Loaded and started once
// the first view has been drawn, so none of it is parsed or run before that.
import { sync_watch_terms } from '../../engine/items';
import { clean_old_captures } from '../../engine/moments';
import { SettingsMirror } from '../../stores/settings';
import { start_sync_scheduler } from '../../sync/schedule';
import { preload_pages } from './first_view';
import { start_update_timer } from './settings/updates';

const CLEAN_UP_DELAY_MS = 8_000;

/** Starts the background work; returns the function that stops it. */
export function start_background_tasks(): () => void {
  const stops: (() => void)[] = [];
  stops.push(preload_pages());
  stops.push(start_update_timer());
  stops.push(start_sync_scheduler());

  void sync_watch_terms();
  stops.push(
    SettingsMirror.subscribe((now, before) => {
      if (now.s.targetLang !== before.s.targetLang) void sync_watch_terms();
    }),
  );

  const clean_up = setTimeout(() => clean_old_captures(250).catch(() => {}), CLEAN_UP_DELAY_MS);
  stops.push(() => clearTimeout(clean_up));
  return () => stops.forEach((stop) => stop());
}
