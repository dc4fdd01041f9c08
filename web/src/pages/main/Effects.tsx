// Application-wide effects of the main window, started once with the root and stopped with it.
import { useEffect, useRef } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { NativeApi, in_shell } from '../../bridge';
import { listen_native } from '../../bridge/events';
import { on_drag_drop } from '../../bridge/services';
import { track_event, track_page_view } from '../../engine/usage';
import { init_account } from '../../stores/account';
import { settings_now } from '../../stores/settings';
import { UiState } from './ui_state';
import { toast } from '../../ui/kit_toast';
import { after_next_paint } from '../../lib/pacing';
import { drop_action, pastes_into_text } from './drops';
import { on_hotkey_failures } from './hotkey_failures';

/**
 * A window that stays hidden draws no frames, so the background work starts after this long even without
 * one: long enough for a shown window to have drawn its first frame on a busy machine.
 */
const BACKGROUND_WITHOUT_FRAME_MS = 1_500;

function text_of(payload: unknown): string {
  if (typeof payload === 'string') return payload;
  if (payload && typeof payload === 'object') {
    const { message, error, combo, route } = payload as Record<string, unknown>;
    for (const v of [message, error, combo, route]) if (typeof v === 'string') return v;
  }
  return String(payload ?? '');
}

// The hotkey error carries the registration error beside the combination; the toast names the combination.
function combo_of(payload: unknown): string {
  const combo = (payload as { combo?: unknown } | null)?.combo;
  return typeof combo === 'string' ? combo : text_of(payload);
}

function tell_hotkey_taken(payload: unknown) {
  track_event('hotkey_conflict');
  const action = (payload as { action?: unknown } | null)?.action;
  // One toast per action: a failure both asked for and announced while this page starts is told once.
  toast.error(`Hotkey ${combo_of(payload)} is taken by another app`, {
    id: `hotkey-${typeof action === 'string' ? action : ''}`,
    description: 'Pick another one in Settings → Lens.',
  });
}

export function Effects() {
  const navigate = useNavigate();
  const location = useLocation();
  const navigate_ref = useRef(navigate);
  navigate_ref.current = navigate;

  // Once per root: usage, account, native events, keyboard, paste and drop at once; the background
  // work (updates, sync, watch list, clean-up) once the first view is drawn.
  useEffect(() => {
    const stops: (() => void)[] = [];
    track_event('app_open', { lang: settings_now().targetLang });
    stops.push(init_account());

    let stopped = false;
    stops.push(() => {
      stopped = true;
    });
    stops.push(
      after_next_paint(() => {
        import('./startup_tasks')
          .then(({ start_background_tasks }) => {
            if (!stopped) stops.push(start_background_tasks());
          })
          .catch((e) => console.error('could not start the background work', e));
      }, BACKGROUND_WITHOUT_FRAME_MS),
    );

    // Settings that could not be read were set aside at start; the user hears of it once.
    if (in_shell())
      NativeApi.settingsKeptAside()
        .then((kept) => {
          if (kept)
            toast.warning('Your settings file could not be read', {
              description: `Talvenix started with default settings. The unreadable file is kept as ${kept}.`,
              duration: Infinity,
              closeButton: true,
            });
        })
        .catch((e) => console.error('could not ask about the settings file', e));

    stops.push(
      listen_native('navigate', (e) => {
        const route = text_of(e.payload);
        if (route) navigate_ref.current(route);
      }),
      listen_native('error', (e) => {
        toast.error(text_of(e.payload));
      }),
      // The grabs at start come before this page listens: those refused then are asked for.
      on_hotkey_failures((failures) => failures.forEach(tell_hotkey_taken)),
    );

    const on_key = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'k') {
        e.preventDefault();
        const ui = UiState.getState();
        ui.palette(!ui.paletteOpen);
      }
    };
    window.addEventListener('keydown', on_key);
    stops.push(() => window.removeEventListener('keydown', on_key));

    const on_paste = (e: ClipboardEvent) => {
      if (pastes_into_text(e.target)) return;
      const file = [...(e.clipboardData?.files ?? [])].find((f) => f.type.startsWith('image/'));
      if (!file) return;
      e.preventDefault();
      void UiState.getState().openImage(file);
    };
    window.addEventListener('paste', on_paste);
    stops.push(() => window.removeEventListener('paste', on_paste));

    if (in_shell()) {
      stops.push(
        on_drag_drop((e) => {
          if (e.type !== 'drop' || !settings_now().onboarded) return;
          const action = drop_action(e.paths);
          if (action?.kind === 'image') void UiState.getState().openImage(action.path);
          else if (action?.kind === 'anki') navigate_ref.current(action.route);
        }),
      );
    }
    return () => stops.forEach((stop) => stop());
  }, []);

  useEffect(() => {
    track_page_view();
  }, [location.pathname]);

  return null;
}
