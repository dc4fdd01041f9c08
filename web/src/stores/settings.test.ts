import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake_shell, install_shell, settle, type FakeShell } from '../bridge/fake_shell';
import { PAGE_DEFAULTS } from './settings_defaults';

const toasts = vi.hoisted(() => ({ error: vi.fn() }));
vi.mock('sonner', () => ({ toast: Object.assign(() => {}, toasts), Toaster: () => null }));

// The mirror loads once per page: every test gets a fresh page.
async function fresh_page() {
  vi.resetModules();
  return import('./settings');
}

interface Deferred {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

let fake: FakeShell;
let pending: Map<string, Deferred[]>;

/** Answers of the native side that the test gives by hand. */
function answer_by_hand(fake: FakeShell) {
  pending = new Map();
  fake.answer = (cmd) =>
    new Promise((resolve, reject) => {
      pending.set(cmd, [...(pending.get(cmd) ?? []), { resolve, reject }]);
    });
}

function broadcast(document: unknown) {
  for (const s of fake.subscriptions) {
    if (s.event === 'settings://changed') s.handler({ event: s.event, payload: document, id: 1 });
  }
}

beforeEach(() => {
  fake = fake_shell('main');
  answer_by_hand(fake);
  install_shell(fake);
});

afterEach(() => install_shell());

describe('merge_settings', () => {
  it.each([
    [
      'a group holding one member keeps the other defaults',
      { lens: { dim: 0.2 } },
      (s: any) => {
        expect(s.lens).toEqual({ ...PAGE_DEFAULTS.lens, dim: 0.2 });
      },
    ],
    [
      'an object member merges with the empty default',
      { tts: { voices: { ja: 'kyoko' } } },
      (s: any) => {
        expect(s.tts.voices).toEqual({ ja: 'kyoko' });
        expect(s.tts.rate).toBe(0.95);
      },
    ],
    [
      'a number where a group belongs replaces the whole group',
      { lens: 3 },
      (s: any) => {
        expect(s.lens).toBe(3);
      },
    ],
    [
      'an array replaces, never merges',
      { ai: { models: ['x'] } },
      (s: any) => {
        expect(s.ai.models).toEqual(['x']);
        expect(s.ai.source).toBe('account');
      },
    ],
    [
      'null replaces a value',
      { capture: { monitorId: null }, userName: null },
      (s: any) => {
        expect(s.capture).toEqual({ monitorId: null, freeze: true });
        expect(s.userName).toBeNull();
      },
    ],
    [
      'members the defaults lack are added',
      { ocr: { minTextHeight: 12 }, e2e: [1] },
      (s: any) => {
        expect(s.ocr).toEqual({ accurate: true, languageCorrection: true, minTextHeight: 12 });
        expect(s.e2e).toEqual([1]);
      },
    ],
  ])('%s', async (_, document, check) => {
    const { merge_settings } = await fresh_page();
    check(merge_settings(PAGE_DEFAULTS, document));
  });

  it('leaves both sides untouched and takes the base when the patch is absent', async () => {
    const { merge_settings } = await fresh_page();
    const base = { a: { b: 1 } };
    const merged = merge_settings(base, { a: { c: 2 } });
    expect(merged).toEqual({ a: { b: 1, c: 2 } });
    expect(base).toEqual({ a: { b: 1 } });
    expect(merge_settings(base, undefined)).toBe(base);
    expect(merge_settings('x', { a: 1 })).toEqual({ a: 1 });
  });
});

describe('load_page_settings', () => {
  it('merges the stored document over the defaults, then follows settings://changed', async () => {
    const { load_page_settings, SettingsMirror, settings_now } = await fresh_page();
    expect(SettingsMirror.getState().loaded).toBe(false);
    const loading = load_page_settings();
    // A second load while the first still waits answers the defaults at once.
    await expect(load_page_settings()).resolves.toEqual(PAGE_DEFAULTS);
    pending.get('settings_get')![0].resolve({ targetLang: 'de', hotkeys: { lens: 'Alt+L' } });
    await settle();
    // Loaded means following the changes: not answered before the shell confirmed the subscription.
    expect(SettingsMirror.getState().loaded).toBe(false);
    expect(fake.subscriptions.map((s) => s.event)).toEqual(['settings://changed']);
    fake.subscriptions[0].confirm(5);
    const loaded = await loading;
    expect(loaded.targetLang).toBe('de');
    expect(loaded.hotkeys).toEqual({ lens: 'Alt+L', encounters: 'CommandOrControl+Shift+E' });
    expect(SettingsMirror.getState().loaded).toBe(true);

    // The event carries the whole document: what it lacks goes back to the defaults.
    broadcast({ level: 'B2' });
    expect(settings_now().level).toBe('B2');
    expect(settings_now().targetLang).toBe('ja');
    expect(fake.calls.filter((c) => c.cmd === 'settings_get')).toHaveLength(1);
  });

  it('outside the shell keeps the defaults and never calls the native side', async () => {
    install_shell();
    const { load_page_settings, SettingsMirror } = await fresh_page();
    await expect(load_page_settings()).resolves.toEqual(PAGE_DEFAULTS);
    expect(SettingsMirror.getState().loaded).toBe(true);
    await SettingsMirror.getState().update({ lens: { dim: 0.3 } });
    expect(SettingsMirror.getState().s.lens.dim).toBe(0.3);
    expect(fake.calls).toEqual([]);
  });
});

describe('update', () => {
  it('applies the patch at once, sends only the patch, then takes the returned document', async () => {
    const { SettingsMirror } = await fresh_page();
    const seen: number[] = [];
    SettingsMirror.subscribe((m) => seen.push(m.s.lens.dim));

    const done = SettingsMirror.getState().update({ hotkeys: { lens: 'Alt+Q' }, lens: { dim: 0.6 } });
    const now = SettingsMirror.getState().s;
    expect(now.hotkeys).toEqual({ lens: 'Alt+Q', encounters: 'CommandOrControl+Shift+E' });
    expect(now.lens.dim).toBe(0.6);
    expect(fake.calls).toEqual([
      { cmd: 'settings_set', args: { patch: { hotkeys: { lens: 'Alt+Q' }, lens: { dim: 0.6 } } }, options: undefined },
    ]);

    pending.get('settings_set')![0].resolve({ hotkeys: { lens: 'Alt+Q' }, lens: { dim: 0.6 }, level: 'C1' });
    await done;
    expect(SettingsMirror.getState().s.level).toBe('C1');
    expect(SettingsMirror.getState().s.hotkeys.encounters).toBe('CommandOrControl+Shift+E');
    expect(seen).toEqual([0.6, 0.6]);
  });

  it('lets the answer processed last decide between two quick updates', async () => {
    const { SettingsMirror } = await fresh_page();
    const first = SettingsMirror.getState().update({ dailyGoal: 120 });
    const second = SettingsMirror.getState().update({ dailyGoal: 200 });
    expect(SettingsMirror.getState().s.dailyGoal).toBe(200);
    const [a, b] = pending.get('settings_set')!;
    a.resolve({ dailyGoal: 120 });
    b.resolve({ dailyGoal: 200 });
    await Promise.all([first, second]);
    expect(SettingsMirror.getState().s.dailyGoal).toBe(200);
  });

  it('rejects with the native text when the save fails and shows the stored value again', async () => {
    const { SettingsMirror } = await fresh_page();
    const done = SettingsMirror.getState().update({ ui: { theme: 'light' } });
    expect(SettingsMirror.getState().s.ui.theme).toBe('light');
    pending.get('settings_set')![0].reject('cannot write settings.json: disk full');
    await vi.waitFor(() => expect(pending.get('settings_get')).toHaveLength(1));
    pending.get('settings_get')![0].resolve({ ui: { theme: 'dark' } });
    await expect(done).rejects.toMatchObject({ text: 'cannot write settings.json: disk full' });
    expect(SettingsMirror.getState().s.ui).toEqual({ theme: 'dark', reduceMotion: false, sound: true });
  });

  it('save_setting tells the user a setting was not saved, shows the stored value and never rejects', async () => {
    const { SettingsMirror } = await fresh_page();
    const { save_setting } = await import('../pages/main/save_setting');
    toasts.error.mockClear();
    const saving = save_setting({ dailyGoal: 200 });
    expect(SettingsMirror.getState().s.dailyGoal).toBe(200);
    pending.get('settings_set')![0].reject('cannot write settings.json: Read-only file system');
    await vi.waitFor(() => expect(pending.get('settings_get')).toHaveLength(1));
    pending.get('settings_get')![0].resolve({ dailyGoal: 50 });
    await expect(saving).resolves.toBeUndefined();
    expect(SettingsMirror.getState().s.dailyGoal).toBe(50);
    expect(toasts.error).toHaveBeenCalledWith("Couldn't save the setting", {
      description: 'cannot write settings.json: Read-only file system',
    });

    // A save that works says nothing.
    const saved = save_setting({ dailyGoal: 120 });
    pending.get('settings_set')![1].resolve({ dailyGoal: 120 });
    await saved;
    expect(toasts.error).toHaveBeenCalledTimes(1);
    expect(SettingsMirror.getState().s.dailyGoal).toBe(120);
  });

  it('never changes the defaults through a merged copy', async () => {
    const { SettingsMirror } = await fresh_page();
    const s = SettingsMirror.getState().s;
    expect(() => {
      (s.srs as { newPerDay: number }).newPerDay = 99;
    }).toThrow();
    expect(PAGE_DEFAULTS.srs.newPerDay).toBe(20);
  });
});
