// The events the pages listen to or send, keyed by the names the pages use; names and payloads are
// printed from the native event table.
import { NATIVE_EVENTS, type NativeEventPayloads } from './commands.generated';
import { emit_event, listen_event, type ShellEvent } from './shell';

export type { NativeEventPayloads } from './commands.generated';
export type { DbChangedPayload, EncounterPayload, PopupToastPayload } from './native_types';

export const NativeEvents = NATIVE_EVENTS;

export type NativeEventKey = keyof typeof NativeEvents;
export type NativeEventName = (typeof NativeEvents)[NativeEventKey];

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
