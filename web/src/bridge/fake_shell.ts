// A stand-in for the object the native shell injects, for unit tests of the page-side layer.
import type { ChannelPacket, ShellBridge, ShellEvent, WindowLabel } from './shell';

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

export interface FakeShell extends ShellBridge {
  /** Subscriptions the page asked for, in order; `confirm` answers the pending `listen` call. */
  subscriptions: {
    event: string;
    handler: (e: ShellEvent) => void;
    confirm(id: number): void;
  }[];
  unlistened: { event: string; id: number }[];
  channels: { id: number; closed: boolean; deliver(packet: ChannelPacket): void }[];
  calls: { cmd: string; args: unknown; options: unknown }[];
  answer: (cmd: string, args: unknown) => Promise<unknown>;
}

export function fake_shell(label: WindowLabel = 'main', transport: 'gtk' | 'http' = 'http'): FakeShell {
  const fake: FakeShell = {
    window: label,
    transport,
    subscriptions: [],
    unlistened: [],
    channels: [],
    calls: [],
    answer: () => Promise.resolve(null),
    invoke(cmd, args, options) {
      // Arguments written as JSON text reach the command as the value they spell, as in the shell.
      if (options?.json && args instanceof Uint8Array)
        args = JSON.parse(new TextDecoder().decode(args)) as Record<string, unknown>;
      fake.calls.push({ cmd, args, options });
      return fake.answer(cmd, args);
    },
    listen(event, handler) {
      const confirmed = deferred<number>();
      fake.subscriptions.push({ event, handler, confirm: confirmed.resolve });
      return confirmed.promise;
    },
    async unlisten(event, id) {
      fake.unlistened.push({ event, id });
    },
    async emit() {},
    async emit_to() {},
    Channel: class {
      readonly id: number;
      constructor(onmessage?: (packet: ChannelPacket) => void) {
        this.id = fake.channels.length + 1;
        fake.channels.push({ id: this.id, closed: false, deliver: (packet) => onmessage?.(packet) });
      }
      close() {
        fake.channels[this.id - 1].closed = true;
      }
      toJSON() {
        return `__CHANNEL__:${this.id}`;
      }
    },
    file_url: (path) => `asset://localhost/${encodeURIComponent(path)}`,
  };
  return fake;
}

/**
 * Installs a fake shell as `window.__VORN__`; pass nothing to run as a plain browser page. The window
 * takes in-page events (`dispatchEvent`, `addEventListener`) as a browser's does.
 */
export function install_shell(fake?: FakeShell): void {
  const page = new EventTarget();
  (globalThis as { window?: unknown }).window = fake ? Object.assign(page, { __VORN__: fake }) : page;
}

/** Lets pending promise callbacks run. */
export const settle = () => new Promise<void>((r) => setTimeout(r, 0));
