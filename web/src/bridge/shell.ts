// The object the native shell puts on every page it serves, and the thin layer the pages use over it.
// Nothing here keeps state beyond event subscriptions.
import { native_error } from './errors';
import type { WindowLabel } from './windows.generated';

export type { WindowLabel } from './windows.generated';

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
  id: number;
}

/** One delivery of a raw channel; deliveries may arrive out of order. */
export type ChannelPacket<T = unknown> =
  { index: number; message: T; end?: undefined } | { index: number; end: true; message?: undefined };

export interface RawChannel {
  readonly id: number;
  /** Forgets the channel: deliveries that still come for it are dropped. */
  close(): void;
  toJSON(): string;
}

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface InvokeOptions {
  headers?: Record<string, string>;
  /** The bytes are the arguments' JSON text (UTF-8), not a raw body. */
  json?: boolean;
}

export interface ShellBridge {
  readonly window: WindowLabel;
  /** `gtk` in the desktop program, whose web view lacks some of a browser's facilities. */
  readonly transport?: 'gtk' | 'http';
  invoke(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<unknown>;
  listen(event: string, handler: (e: ShellEvent) => void, options?: { target?: string }): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  emit(event: string, payload?: unknown): Promise<void>;
  emit_to(target: string, event: string, payload?: unknown): Promise<void>;
  Channel: new (onmessage?: (packet: ChannelPacket) => void) => RawChannel;
  file_url(path: string): string;
}

declare global {
  interface Window {
    __VORN__?: ShellBridge;
  }
}

export const NOT_IN_SHELL = 'the Talvenix shell is not available';

function bridge(): ShellBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__VORN__;
}

export function shell(): ShellBridge {
  const found = bridge();
  if (!found) throw new Error(NOT_IN_SHELL);
  return found;
}

export function in_shell(): boolean {
  return bridge() !== undefined;
}

/** The page runs in the desktop program's own web view (not in a browser on the http shell). */
export function in_desktop_program(): boolean {
  return bridge()?.transport === 'gtk';
}

export function window_label(): WindowLabel | 'web' {
  return bridge()?.window ?? 'web';
}

/** Calls a command or a shell service; rejects with a NativeError that keeps the shell's text. */
export function invoke<T = unknown>(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T> {
  const found = bridge();
  if (!found) return Promise.reject(new Error(NOT_IN_SHELL));
  return (found.invoke(cmd, args, options) as Promise<T>).catch(rethrow_native);
}

function rethrow_native(failure: unknown): never {
  throw native_error(failure);
}

/**
 * Subscribes to a native event. The returned function may be called at any time: before the shell
 * has confirmed the subscription it only marks it, and the subscription is released the moment its
 * id arrives, so a component that mounts and unmounts quickly never leaves a listener behind.
 * `on_listening` runs once the shell has confirmed it (not after a release): state asked for from then
 * on misses no event in between.
 */
export function listen_event<T = unknown>(
  event: string,
  handler: (e: ShellEvent<T>) => void,
  on_listening?: () => void,
): () => void {
  const found = bridge();
  if (!found) return () => {};

  let released = false;
  let id: number | undefined;
  const release = (confirmed: number) => {
    found.unlisten(event, confirmed).catch(() => {});
  };

  found
    .listen(event, (e) => {
      if (!released) handler(e as ShellEvent<T>);
    })
    .then(
      (confirmed) => {
        if (released) return release(confirmed);
        id = confirmed;
        on_listening?.();
      },
      () => {},
    );

  return () => {
    if (released) return;
    released = true;
    if (id !== undefined) release(id);
  };
}

/** Sends an event to every page; does nothing outside the shell. */
export function emit_event(event: string, payload?: unknown): Promise<void> {
  return bridge()?.emit(event, payload).catch(rethrow_native) ?? Promise.resolve();
}

/** Sends an event to the windows with the given label; does nothing outside the shell. */
export function emit_to(target: string, event: string, payload?: unknown): Promise<void> {
  return bridge()?.emit_to(target, event, payload).catch(rethrow_native) ?? Promise.resolve();
}

const LOADABLE_AS_IS = ['blob:', 'data:', 'http:', 'https:'];

/**
 * A URL the page can load for a local file (captures, crops, spoken audio). Outside the shell no
 * local file can be loaded, so a path gives nothing there rather than a broken address.
 */
export function file_url(path: string | null | undefined): string | undefined {
  if (!path) return undefined;
  if (LOADABLE_AS_IS.some((scheme) => path.startsWith(scheme))) return path;
  return bridge()?.file_url(path);
}
