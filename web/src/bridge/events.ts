// The events the pages listen to or send, keyed by the names the pages use.
import type { LensSession, MonitorInfo, OcrResult, SettingsDocument, WatchStatus } from './native_types';
import { emit_event, listen_event, type ShellEvent } from './shell';

export const NativeEvents = {
  settingsChanged: 'settings://changed',
  lensOpen: 'lens://open',
  lensOpened: 'lens://opened',
  lensImage: 'lens://image',
  lensOcr: 'lens://ocr',
  lensRequestClose: 'lens://request-close',
  encounterShow: 'encounter://show',
  encounterHit: 'encounter://hit',
  popupToast: 'popup://toast',
  watchStatus: 'watch://status',
  navigate: 'app://navigate',
  permissionNeeded: 'app://permission-needed',
  error: 'app://error',
  hotkeyError: 'app://hotkey-error',
  dbChanged: 'db://changed',
  accountChanged: 'account://changed',
  attention: 'account://attention',
} as const;

export type NativeEventKey = keyof typeof NativeEvents;
export type NativeEventName = (typeof NativeEvents)[NativeEventKey];

/** What a window announces after it wrote to the library database. */
export interface DbChangedPayload {
  tables: string[];
  source: string;
}

/**
 * A word the watcher found on screen, or a preview. `rect` (fractions of the display) and `monitor`
 * place the popup; `app` is the game's executable name.
 */
export interface EncounterPayload {
  itemId: string;
  form: string;
  line: string;
  rect: [number, number, number, number];
  monitor: MonitorInfo | null;
  app?: string | null;
  preview?: boolean;
}

/** The Encounters hotkey's on/off notice. */
export interface PopupToastPayload {
  kind: string;
  enabled: boolean;
  terms: number;
}

/** Payloads the pages rely on; the others are read by the Parts that handle them. */
export interface NativeEventPayloads {
  settingsChanged: SettingsDocument;
  lensOpen: LensSession;
  lensOpened: { id: string };
  lensImage: unknown;
  lensOcr: { id?: string; ocr?: OcrResult | null; error?: string | null; [member: string]: unknown };
  lensRequestClose: unknown;
  encounterShow: EncounterPayload;
  encounterHit: unknown;
  popupToast: PopupToastPayload;
  watchStatus: WatchStatus;
  navigate: unknown;
  permissionNeeded: unknown;
  error: unknown;
  hotkeyError: unknown;
  dbChanged: DbChangedPayload;
  accountChanged: unknown;
  attention: unknown;
}

/** `listen_event` by the table's key, with the payload typed. */
export function listen_native<K extends NativeEventKey>(
  key: K,
  handler: (e: ShellEvent<NativeEventPayloads[K]>) => void,
): () => void {
  return listen_event(NativeEvents[key], handler);
}

/** `emit_event` by the table's key, with the payload typed. */
export function emit_native<K extends NativeEventKey>(key: K, payload: NativeEventPayloads[K]): Promise<void> {
  return emit_event(NativeEvents[key], payload);
}
