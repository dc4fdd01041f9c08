import { NativeApi } from '../../bridge';
import { listen_native } from '../../bridge/events';
import type { HotkeyFailure } from '../../bridge/native_types';

/**
 * Calls `tell` with the global hotkeys the program could not grab: once this page listens, those refused
 * before (the grabs at start come before any page listens), then each one announced later. Nothing is
 * told once the returned function has stopped it.
 */
export function on_hotkey_failures(tell: (failures: HotkeyFailure[]) => void): () => void {
  let live = true;
  const stop = listen_native(
    'hotkeyError',
    (e) => tell([e.payload]),
    () =>
      NativeApi.hotkeyFailures().then(
        (failures) => {
          if (live && failures.length > 0) tell(failures);
        },
        (e) => console.error('could not ask for the hotkeys not grabbed', e),
      ),
  );
  return () => {
    live = false;
    stop();
  };
}
