import { shell, type ChannelPacket, type RawChannel } from './shell';

/**
 * A channel the native side streams a command's results over. Deliveries may arrive in any order;
 * the handler sees the messages strictly by index, and the registration is dropped once every
 * message before the end marker has been handed on.
 */
export class Channel<T = unknown> {
  onmessage: (message: T) => void;
  onend?: () => void;

  readonly #raw: RawChannel;
  readonly #early = new Map<number, ChannelPacket<T>>();
  #next = 0;
  #ended = false;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    this.#raw = new (shell().Channel)((packet) => this.#receive(packet as ChannelPacket<T>));
  }

  get id(): number {
    return this.#raw.id;
  }

  get ended(): boolean {
    return this.#ended;
  }

  toJSON(): string {
    return this.#raw.toJSON();
  }

  /** Releases the channel before the native side ended it; nothing more is handed on. */
  close(): void {
    this.#ended = true;
    this.#early.clear();
    this.#raw.close();
  }

  #receive(packet: ChannelPacket<T>): void {
    if (this.#ended || packet.index < this.#next) return;
    this.#early.set(packet.index, packet);
    for (let ready = this.#early.get(this.#next); ready; ready = this.#early.get(this.#next)) {
      this.#early.delete(this.#next);
      this.#next += 1;
      if (ready.end) {
        this.#ended = true;
        this.#early.clear();
        this.onend?.();
        return;
      }
      this.onmessage(ready.message as T);
    }
  }
}
