import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake_shell, install_shell, type FakeShell } from '../../../bridge/fake_shell';

const toasts = vi.hoisted(() => {
  const plain = vi.fn();
  return Object.assign(plain, { success: vi.fn(), error: vi.fn() });
});
vi.mock('../../../ui/kit', () => ({ toast: toasts }));

// The controller keeps its pending release per page: every test gets a fresh page.
async function fresh_page() {
  vi.resetModules();
  return import('./updates');
}

const RELEASE = { rid: 7, currentVersion: '0.1.9', version: '0.1.10', date: '', body: '', rawJson: {} };

let shell: FakeShell;
let checks: number;
let check_reply: () => Promise<unknown>;
let download_reply: () => Promise<unknown>;

beforeEach(() => {
  vi.useFakeTimers();
  toasts.mockClear();
  toasts.success.mockClear();
  toasts.error.mockClear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  shell = fake_shell('main');
  install_shell(shell);
  checks = 0;
  check_reply = () => Promise.resolve(null);
  download_reply = () => Promise.resolve(11);
  shell.answer = (cmd) => {
    if (cmd === 'plugin:updater|check') {
      checks += 1;
      return check_reply();
    }
    if (cmd === 'plugin:updater|download') return download_reply();
    return Promise.resolve(null);
  };
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('automatic checks', () => {
  it('check at 20 s, then every 6 h counted from the start, until stopped', async () => {
    const updates = await fresh_page();
    const stop = updates.start_update_timer();
    await vi.advanceTimersByTimeAsync(19_999);
    expect(checks).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks).toBe(1);
    await vi.advanceTimersByTimeAsync(21_600_000 - 20_000);
    expect(checks).toBe(2);
    await vi.advanceTimersByTimeAsync(21_600_000);
    expect(checks).toBe(3);
    stop();
    await vi.advanceTimersByTimeAsync(3 * 21_600_000);
    expect(checks).toBe(3);
    expect(toasts.success).not.toHaveBeenCalled(); // timer checks stay quiet
  });

  it('schedule nothing outside the shell', async () => {
    install_shell();
    const updates = await fresh_page();
    updates.start_update_timer();
    await updates.check_for_update(true);
    await vi.advanceTimersByTimeAsync(2 * 21_600_000);
    expect(checks).toBe(0);
    expect(updates.UpdateStore.getState().phase).toBe('idle');
  });
});

describe('check and download', () => {
  it('a check while one runs does nothing, not even the manual toast', async () => {
    let release!: (v: unknown) => void;
    check_reply = () => new Promise((r) => (release = r));
    const updates = await fresh_page();
    const first = updates.check_for_update(false);
    expect(updates.UpdateStore.getState().phase).toBe('checking');
    await updates.check_for_update(true);
    expect(checks).toBe(1);
    release(null);
    await first;
    expect(updates.UpdateStore.getState().phase).toBe('current');
    expect(toasts.success).not.toHaveBeenCalled();
  });

  it.each([
    ['manual, up to date', true, () => Promise.resolve(null), 'current', 'Talvenix is up to date', null],
    ['timer, up to date', false, () => Promise.resolve(null), 'current', null, null],
    ['manual, failing', true, () => Promise.reject(new Error('offline')), 'error', null, "Couldn't check for updates"],
    ['timer, failing', false, () => Promise.reject(new Error('offline')), 'error', null, null],
  ])('%s', async (_name, manual, reply, phase, success, error) => {
    check_reply = reply;
    const updates = await fresh_page();
    await updates.check_for_update(manual);
    expect(updates.UpdateStore.getState().phase).toBe(phase);
    if (success) expect(toasts.success).toHaveBeenCalledWith(success);
    else expect(toasts.success).not.toHaveBeenCalled();
    if (error)
      expect(toasts.error).toHaveBeenCalledWith(error, { description: 'Check your connection and try again.' });
    else expect(toasts.error).not.toHaveBeenCalled();
    if (phase === 'error') expect(console.warn).toHaveBeenCalledWith('update check failed', expect.any(Error));
  });

  // Where the connection is not the reason, the toast says what is, and a build without updates says so
  // in the About row too.
  it.each([
    [
      'a build without updates',
      'VORN:updates_not_set_up:Updates are not set up in this build.',
      'unavailable',
      'Updates are not set up in this build.',
    ],
    [
      'a program that cannot replace itself',
      'VORN:cannot_replace:Talvenix 0.1.10 is out, but this copy in /usr/local/bin cannot replace itself there.',
      'error',
      'Talvenix 0.1.10 is out, but this copy in /usr/local/bin cannot replace itself there.',
    ],
  ])('%s', async (_name, text, phase, description) => {
    check_reply = () => Promise.reject(new Error(text));
    const updates = await fresh_page();
    await updates.check_for_update(true);
    expect(updates.UpdateStore.getState().phase).toBe(phase);
    expect(toasts.error).toHaveBeenCalledWith("Couldn't check for updates", { description });
  });

  it('a found release downloads, becomes ready for good, and later checks only repeat the offer', async () => {
    check_reply = () => Promise.resolve(RELEASE);
    const updates = await fresh_page();
    await updates.check_for_update(false);
    expect(updates.UpdateStore.getState()).toEqual({ phase: 'ready', version: '0.1.10' });
    expect(shell.calls.find((c) => c.cmd === 'plugin:updater|download')?.args).toEqual({
      onEvent: expect.anything(),
      rid: 7,
    });
    expect(toasts).toHaveBeenCalledTimes(1);
    expect(toasts.mock.calls[0][0]).toBe('Talvenix 0.1.10 is ready');
    expect(toasts.mock.calls[0][1]).toMatchObject({ id: 'update-ready', duration: Infinity });

    await updates.check_for_update(false); // the timer: nothing at all
    expect(toasts).toHaveBeenCalledTimes(1);
    await updates.check_for_update(true); // by hand: the same toast again, nothing asked
    expect(toasts).toHaveBeenCalledTimes(2);
    expect(toasts.mock.calls[1][1]).toMatchObject({ id: 'update-ready' });
    expect(checks).toBe(1);
    expect(updates.UpdateStore.getState().phase).toBe('ready');
  });

  it('a download that fails (a bad signature) ends in error and keeps the version', async () => {
    check_reply = () => Promise.resolve(RELEASE);
    download_reply = () => Promise.reject(new Error('The signature verification failed'));
    const updates = await fresh_page();
    await updates.check_for_update(true);
    expect(updates.UpdateStore.getState()).toEqual({ phase: 'error', version: '0.1.10' });
    expect(toasts.error).toHaveBeenCalledTimes(1);
    await updates.check_for_update(false); // not stuck: the next check asks again
    expect(checks).toBe(2);
  });
});

describe('install', () => {
  it('installs the pending release, then restarts; a failed restart keeps ready and only restarts again', async () => {
    check_reply = () => Promise.resolve(RELEASE);
    const updates = await fresh_page();
    await updates.install_update(); // nothing pending: nothing asked
    expect(shell.calls.some((c) => c.cmd === 'plugin:updater|install')).toBe(false);

    await updates.check_for_update(false);
    let restarts = 0;
    shell.answer = (cmd) => {
      if (cmd === 'plugin:process|restart') {
        restarts += 1;
        return Promise.reject(new Error('cannot start'));
      }
      return Promise.resolve(null);
    };
    await expect(updates.install_update()).rejects.toThrow('cannot start');
    expect(shell.calls.find((c) => c.cmd === 'plugin:updater|install')?.args).toEqual({ updateRid: 7, bytesRid: 11 });
    expect(updates.UpdateStore.getState().phase).toBe('ready');
    await expect(updates.install_update()).rejects.toThrow('cannot start');
    expect(shell.calls.filter((c) => c.cmd === 'plugin:updater|install')).toHaveLength(1);
    expect(restarts).toBe(2);
  });

  it('the Restart buttons say why an install failed and keep the offer', async () => {
    check_reply = () => Promise.resolve(RELEASE);
    const updates = await fresh_page();
    await updates.check_for_update(false);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    shell.answer = (cmd) =>
      cmd === 'plugin:updater|install'
        ? Promise.reject(new Error('VORN:cannot_replace:This copy in /opt/talvenix cannot replace itself there.'))
        : Promise.resolve(null);
    await updates.restart_to_update();
    expect(toasts.error).toHaveBeenCalledWith("Couldn't install the update", {
      description: 'This copy in /opt/talvenix cannot replace itself there.',
    });
    expect(updates.UpdateStore.getState().phase).toBe('ready');
  });
});
