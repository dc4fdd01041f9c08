// The events the pages listen to or send, keyed by the names the pages use; names and payloads are
// printed from the native event table.
import { NATIVE_EVENTS, PAGE_EVENT_WINDOWS, type NativeEventPayloads } from './commands.generated';
import { emit_event, emit_to, listen_event, type ShellEvent, type WindowLabel } from './shell';

export type { NativeEventPayloads } from './commands.generated';
export type { DbChangedPayload, EncounterPayload, PopupToastPayload } from './native_types';

export const NativeEvents = NATIVE_EVENTS;

export type NativeEventKey = keyof typeof NativeEvents;
export type NativeEventName = (typeof NativeEvents)[NativeEventKey];

/** The events a page may send; the program sends every other one. */
export type PageEventKey = keyof typeof PAGE_EVENT_WINDOWS;

/** `listen_event` by the table's key, with the payload typed. */
export function listen_native<K extends NativeEventKey>(
  key: K,
  handler: (e: ShellEvent<NativeEventPayloads[K]>) => void,
  on_listening?: () => void,
): () => void {
  return listen_event(NativeEvents[key], handler, on_listening);
}

/** `emit_event` by the table's key, with the payload typed; only for an event pages send. */
export function emit_native<K extends PageEventKey>(key: K, payload: NativeEventPayloads[K]): Promise<void> {
  return emit_event(NativeEvents[key], payload);
}

/** `emit_to` by the table's key, with the payload typed; only for an event pages send. */
export function emit_native_to<K extends PageEventKey>(
  target: WindowLabel,
  key: K,
  payload: NativeEventPayloads[K],
): Promise<void> {
  return emit_to(target, NativeEvents[key], payload);
}
