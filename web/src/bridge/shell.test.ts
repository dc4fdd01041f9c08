import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake_shell, install_shell, settle, type FakeShell } from './fake_shell';
import { emit_event, file_url, in_shell, invoke, listen_event, window_label, NOT_IN_SHELL } from './shell';

let fake: FakeShell;

beforeEach(() => {
  fake = fake_shell('overlay');
  install_shell(fake);
});

afterEach(() => install_shell());

describe('event subscriptions', () => {
  it('releases a subscription that was dropped before the shell confirmed it', async () => {
    const handler = vi.fn();
    const unsubscribe = listen_event('db://changed', handler);
    unsubscribe();
    expect(fake.unlistened).toEqual([]);

    // An event that slips in between must not reach a component that already went away.
    fake.subscriptions[0].handler({ event: 'db://changed', payload: {}, id: 7 });
    fake.subscriptions[0].confirm(7);
    await settle();

    expect(handler).not.toHaveBeenCalled();
    expect(fake.unlistened).toEqual([{ event: 'db://changed', id: 7 }]);
  });

  it('delivers events until unsubscribed, then releases exactly once', async () => {
    const seen: unknown[] = [];
    const unsubscribe = listen_event<{ tables: string[] }>('db://changed', (e) => seen.push(e.payload));
    fake.subscriptions[0].confirm(3);
    await settle();

    fake.subscriptions[0].handler({ event: 'db://changed', payload: { tables: ['items'] }, id: 3 });
    unsubscribe();
    unsubscribe();
    fake.subscriptions[0].handler({ event: 'db://changed', payload: { tables: ['cards'] }, id: 3 });
    await settle();

    expect(seen).toEqual([{ tables: ['items'] }]);
    expect(fake.unlistened).toEqual([{ event: 'db://changed', id: 3 }]);
  });

  it('says when the shell has confirmed a subscription, and never for one dropped before that', async () => {
    const kept = vi.fn();
    const dropped = vi.fn();
    listen_event('app://hotkey-error', () => {}, kept);
    listen_event('app://hotkey-error', () => {}, dropped)();
    await settle();
    expect(kept).not.toHaveBeenCalled();

    fake.subscriptions[0].confirm(4);
    fake.subscriptions[1].confirm(5);
    await settle();
    expect(kept).toHaveBeenCalledTimes(1);
    expect(dropped).not.toHaveBeenCalled();
  });

  it('keeps each subscription apart when one event has several listeners', async () => {
    const first = listen_event('settings://changed', () => {});
    listen_event('settings://changed', () => {});
    fake.subscriptions[0].confirm(1);
    fake.subscriptions[1].confirm(2);
    await settle();
    first();
    await settle();
    expect(fake.unlistened).toEqual([{ event: 'settings://changed', id: 1 }]);
  });
});

describe('outside the shell', () => {
  beforeEach(() => install_shell());

  it('reports a plain browser page and does nothing for events', async () => {
    expect(in_shell()).toBe(false);
    expect(window_label()).toBe('web');
    const unsubscribe = listen_event('db://changed', () => {});
    expect(() => unsubscribe()).not.toThrow();
    await expect(emit_event('db://changed', {})).resolves.toBeUndefined();
  });

  it('fails commands because there is no bridge', async () => {
    await expect(invoke('settings_get')).rejects.toThrow(NOT_IN_SHELL);
  });

  it('has no URL for a local file', () => {
    expect(file_url('/home/u/.local/share/gg.vorn.desktop/captures/a.jpg')).toBeUndefined();
  });
});

describe('inside the shell', () => {
  it('reports the window it runs in', () => {
    expect(in_shell()).toBe(true);
    expect(window_label()).toBe('overlay');
  });

  it('passes the command through and rejects with an error that keeps the shell text untouched', async () => {
    fake.answer = (cmd) =>
      cmd === 'lens_close' ? Promise.reject('VORN:offline:no network') : Promise.resolve({ ok: 1 });
    const bytes = new Uint8Array([1, 2, 3]);

    await expect(invoke('lens_image_bytes', bytes, { headers: { 'x-lang': 'ja' } })).resolves.toEqual({
      ok: 1,
    });
    await expect(invoke('lens_close', { reactivate: true })).rejects.toMatchObject({
      text: 'VORN:offline:no network',
      code: 'offline',
    });
    expect(fake.calls).toEqual([
      { cmd: 'lens_image_bytes', args: bytes, options: { headers: { 'x-lang': 'ja' } } },
      { cmd: 'lens_close', args: { reactivate: true }, options: undefined },
    ]);
  });

  it.each([
    ['', undefined],
    [null, undefined],
    [undefined, undefined],
    ['https://example.com/a.png', 'https://example.com/a.png'],
    ['http://127.0.0.1/a.png', 'http://127.0.0.1/a.png'],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['blob:abc', 'blob:abc'],
    ['/data/captures/a b.jpg', `asset://localhost/${encodeURIComponent('/data/captures/a b.jpg')}`],
    // Only the scheme with its colon counts: a folder named "https" is still a local path.
    ['https/a.jpg', `asset://localhost/${encodeURIComponent('https/a.jpg')}`],
  ])('file_url(%j) is %j', (path, expected) => {
    expect(file_url(path)).toBe(expected);
  });
});
