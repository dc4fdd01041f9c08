// What the popup shows: one view at a time, a fresh one for every event. Each view has its own number,
// and a close asked for by a view that is no longer showing does nothing, so a late timer of an
// answered quiz or of a notice never closes the view that replaced it.
import { create } from 'zustand';
import { NativeEvents, type EncounterPayload, type PopupToastPayload } from '../../bridge/events';
import { NativeApi } from '../../bridge/native_api';
import { in_shell, shell } from '../../bridge/shell';
import { track_event } from '../../engine/usage';

export const TOAST_MS = 1800;

export interface PopupView {
  /** Grows with every event and every close. */
  view: number;
  payload: EncounterPayload | null;
  toast: PopupToastPayload | null;
}

export const usePopup = create<PopupView>()(() => ({ view: 0, payload: null, toast: null }));

function next_view(payload: EncounterPayload | null, toast: PopupToastPayload | null): number {
  const view = usePopup.getState().view + 1;
  usePopup.setState({ view, payload, toast });
  return view;
}

/**
 * Closes the view `view` when it is still the one showing: the page empties, and the window is hidden
 * at the next frame, once the empty page could be painted. Answers whether it closed.
 */
export function close_view(view: number, reactivate: boolean): boolean {
  if (usePopup.getState().view !== view) return false;
  next_view(null, null);
  requestAnimationFrame(() => {
    NativeApi.popupClose(reactivate).catch(() => {});
  });
  return true;
}

export function show_encounter(payload: EncounterPayload): void {
  track_event('encounter_shown');
  next_view(payload, null);
}

export function show_toast(toast: PopupToastPayload): void {
  const view = next_view(null, toast);
  setTimeout(() => close_view(view, false), TOAST_MS);
}

/**
 * Subscribes to the popup's two events for the life of the page; the root element's
 * `data-popup-listening` tells a test when an event can no longer be missed.
 */
export function listen_popup_events(): void {
  if (!in_shell()) return;
  const bridge = shell();
  Promise.all([
    bridge.listen(NativeEvents.encounterShow, (e) => show_encounter(e.payload as EncounterPayload)),
    bridge.listen(NativeEvents.popupToast, (e) => show_toast(e.payload as PopupToastPayload)),
  ]).then(
    () => {
      document.documentElement.dataset.popupListening = 'true';
    },
    (error) => console.error('could not follow the popup events', error),
  );
}
