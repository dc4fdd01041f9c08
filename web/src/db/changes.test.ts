import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake_shell, install_shell, settle, type FakeShell } from '../bridge/fake_shell';
import { notify_db_changed, on_db_changed, type ChangeTag } from './changes';

let fake: FakeShell;
let emitted: { event: string; payload: unknown }[];
const stops: (() => void)[] = [];

function subscribe(listener: (tags: ChangeTag[]) => void) {
  const stop = on_db_changed(listener);
  stops.push(stop);
  return stop;
}

/** Delivers `db://changed` to every subscription the page holds, as the shell would. */
function deliver(payload: unknown) {
  for (const s of fake.subscriptions) s.handler({ event: s.event, payload, id: 1 });
}

beforeEach(() => {
  fake = fake_shell('overlay');
  emitted = [];
  fake.emit = async (event, payload) => {
    emitted.push({ event, payload });
  };
  install_shell(fake);
});

afterEach(() => {
  stops.splice(0).forEach((stop) => stop());
  install_shell();
});

describe('notify_db_changed', () => {
  it('calls this page’s subscribers synchronously, in order, then tells every window', () => {
    const seen: string[] = [];
    subscribe((tags) => seen.push(`first ${tags.join('+')}`));
    subscribe((tags) => seen.push(`second ${tags.join('+')}`));

    notify_db_changed('items', 'cards');
    notify_db_changed('decks');

    expect(seen).toEqual(['first items+cards', 'second items+cards', 'first decks', 'second decks']);
    expect(emitted).toEqual([
      { event: 'db://changed', payload: { tables: ['items', 'cards'], source: 'overlay' } },
      { event: 'db://changed', payload: { tables: ['decks'], source: 'overlay' } },
    ]);
  });

  it('ignores the echo of its own event but hears the other windows', () => {
    const seen: ChangeTag[][] = [];
    subscribe((tags) => seen.push(tags));
    notify_db_changed('items');
    deliver({ tables: ['items'], source: 'overlay' });
    deliver({ tables: ['reviews'], source: 'main' });
    expect(seen).toEqual([['items'], ['reviews']]);
  });

  it('keeps going past a subscriber that throws, and a failed emit is not the writer’s problem', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    fake.emit = () => Promise.reject(new Error('socket closed'));
    const seen: ChangeTag[][] = [];
    subscribe(() => {
      throw new Error('broken view');
    });
    subscribe((tags) => seen.push(tags));
    expect(() => notify_db_changed('grammar')).not.toThrow();
    await settle();
    expect(seen).toEqual([['grammar']]);
    vi.restoreAllMocks();
  });

  it('outside the shell still reaches this page’s subscribers', () => {
    install_shell();
    const seen: ChangeTag[][] = [];
    subscribe((tags) => seen.push(tags));
    notify_db_changed('journal');
    expect(seen).toEqual([['journal']]);
  });
});

describe('on_db_changed unsubscribe', () => {
  it('stops both the direct calls and the event, even before the shell confirmed the listening', async () => {
    const seen: ChangeTag[][] = [];
    const stop = subscribe((tags) => seen.push(tags));
    stop();
    notify_db_changed('items');
    deliver({ tables: ['cards'], source: 'main' });
    fake.subscriptions[0].confirm(41);
    await settle();
    expect(seen).toEqual([]);
    expect(fake.unlistened).toEqual([{ event: 'db://changed', id: 41 }]);
  });
});

describe('changes from the other windows', () => {
  it('reach every subscriber through one listening, in subscription order, skipping one stopped meanwhile', () => {
    const seen: string[] = [];
    let stop_third = () => {};
    subscribe(() => {
      seen.push('first');
      stop_third();
    });
    subscribe(() => seen.push('second'));
    stop_third = subscribe(() => seen.push('third'));
    expect(fake.subscriptions.filter((s) => s.event === 'db://changed')).toHaveLength(1);

    deliver({ tables: ['items'], source: 'main' });
    expect(seen).toEqual(['first', 'second']);
  });
});
