import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake_shell, install_shell, settle } from '../bridge/fake_shell';
import { usage_route } from './usage';

describe('usage_route', () => {
  it.each([
    ['#/review?deck=0f8c2a9e-1234-4abc-9def-0123456789ab', '/index.html', '/review'],
    ['#/decks/0f8c2a9e-1234-4abc-9def-0123456789ab', '/index.html', '/decks/:id'],
    ['#/lesson/0f8c2a9e-1234-4abc-9def-0123456789ab/3', '/index.html', '/lesson/:id/:n'],
    ['#/settings', '/index.html', '/settings'],
    ['', '/index.html', '/'],
    ['', '/overlay.html', '/lens'],
    ['', '/popup.html', '/encounter'],
    ['#section', '/popup.html', '/encounter'],
    ['#/', '/index.html', '/'],
    ['#/decks/abc', '/index.html', '/decks/abc'],
    ['#/decks/DEADBEEF', '/index.html', '/decks/:id'],
  ])('%s on %s is %s', (hash, path, route) => {
    expect(usage_route(hash, path)).toBe(route);
  });
});

describe('sending', () => {
  const fetch = vi.fn(() => Promise.resolve(new Response('')));

  beforeEach(() => {
    vi.resetModules();
    vi.stubEnv('VITE_USAGE_ENDPOINT', 'https://stats.example/api/send');
    vi.stubEnv('VITE_USAGE_SITE_ID', 'site');
    vi.stubEnv('VITE_USAGE_HOSTNAME', 'app.example');
    vi.stubGlobal('fetch', fetch);
    fetch.mockClear();
  });
  afterEach(() => {
    vi.unstubAllEnvs();
    vi.unstubAllGlobals();
    install_shell();
  });

  async function page(in_shell: boolean, version: () => Promise<unknown>) {
    const fake = fake_shell('overlay');
    fake.answer = (cmd) => (cmd === 'plugin:app|version' ? version() : Promise.resolve(null));
    install_shell(in_shell ? fake : undefined);
    const win = window as unknown as Record<string, unknown>;
    win.location = { hash: '', pathname: '/overlay.html' };
    win.screen = { width: 1920, height: 1080 };
    vi.stubGlobal('navigator', { language: 'de-DE' });
    const usage = await import('./usage');
    const settings = await import('../stores/settings');
    return { usage, settings };
  }

  it('sends nothing outside the shell', async () => {
    const { usage } = await page(false, () => Promise.resolve('1.0.0'));
    usage.track_event('ask');
    await settle();
    expect(fetch).not.toHaveBeenCalled();
  });

  it('follows the switch at every event and sends the body in order, version "unknown" on failure', async () => {
    const { usage, settings } = await page(true, () => Promise.reject(new Error('no')));
    settings.SettingsMirror.setState((m) => ({ s: { ...m.s, privacy: { usageStats: false } } }));
    usage.track_event('ask');
    await settle();
    expect(fetch).not.toHaveBeenCalled();
    settings.SettingsMirror.setState((m) => ({ s: { ...m.s, privacy: { usageStats: true } } }));
    usage.track_event('ask');
    usage.track_page_view();
    await settle();
    await settle();
    const calls = fetch.mock.calls as unknown as [string, RequestInit][];
    expect(calls).toHaveLength(2);
    const [url, init] = calls[0];
    expect(url).toBe('https://stats.example/api/send');
    expect(init).toMatchObject({ method: 'POST', keepalive: true, headers: { 'content-type': 'application/json' } });
    expect(init.body).toBe(
      JSON.stringify({
        type: 'event',
        payload: {
          website: 'site',
          hostname: 'app.example',
          language: 'de-DE',
          screen: '1920x1080',
          url: '/lens',
          name: 'ask',
          data: { v: 'unknown' },
        },
      }),
    );
    expect(JSON.parse(String(calls[1][1].body)).payload).not.toHaveProperty('name');
  });

  it('swallows a failing endpoint', async () => {
    fetch.mockImplementationOnce(() => Promise.reject(new Error('offline')));
    const { usage } = await page(true, () => Promise.resolve('2.0'));
    const error = vi.spyOn(console, 'error');
    usage.track_event('review_done', { cards: 3, minutes: 1 });
    await settle();
    await settle();
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(error).not.toHaveBeenCalled();
  });
});
