import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake_shell, install_shell, settle, type FakeShell } from '../bridge/fake_shell';
import { AccountStore, init_account } from './account';

let shell: FakeShell;
let replies: Record<string, () => Promise<unknown>>;

const initial = AccountStore.getState();
const calls = () => shell.calls.map((c) => c.cmd);

beforeEach(() => {
  shell = fake_shell('main');
  replies = {};
  shell.answer = (cmd) => (replies[cmd] ?? (() => Promise.resolve(null)))();
  install_shell(shell);
  AccountStore.setState(initial, true);
});

afterEach(() => {
  vi.useRealTimers();
});

const signed_in = { signedIn: true, email: 'ana@example.org', apiBase: 'http://127.0.0.1:1' };

describe('refresh', () => {
  it('does nothing outside the shell', async () => {
    install_shell();
    await AccountStore.getState().refresh();
    expect(AccountStore.getState().status).toBeNull();
  });

  it('reads the profile only when signed in, and treats a failed status as signed out', async () => {
    AccountStore.setState({ me: { marketing: true }, meError: 'old' });
    replies.account_status = () => Promise.reject('VORN:offline:no network');
    await AccountStore.getState().refresh();
    expect(AccountStore.getState()).toMatchObject({ status: null, me: null, meError: null });
    expect(calls()).toEqual(['account_status']);

    replies.account_status = () => Promise.resolve({ ...signed_in, signedIn: false });
    await AccountStore.getState().refresh();
    expect(calls()).toEqual(['account_status', 'account_status']);
  });

  it.each([
    ['VORN:http_503:Service unavailable', 'Service unavailable'],
    ['connection refused', 'connection refused'],
  ])('a failed profile read %j shows %j and keeps the profile', async (failure, shown) => {
    replies.account_status = () => Promise.resolve(signed_in);
    replies.account_me = () => Promise.resolve({ marketing: true });
    await AccountStore.getState().refresh();
    replies.account_me = () => Promise.reject(failure);
    await AccountStore.getState().refresh();
    expect(AccountStore.getState()).toMatchObject({ me: { marketing: true }, meError: shown, loading: false });
  });
});

describe('operations', () => {
  it('verify sends marketing false unless given, then refreshes; setMarketing copies into a loaded profile', async () => {
    replies.account_status = () => Promise.resolve(signed_in);
    replies.account_me = () => Promise.resolve({ marketing: false, plan: 'free' });
    await AccountStore.getState().verify('ana@example.org', '123456');
    expect(shell.calls[0]).toMatchObject({
      cmd: 'account_verify',
      args: { email: 'ana@example.org', code: '123456', marketing: false },
    });
    expect(calls().slice(1)).toEqual(['account_status', 'account_me']);

    replies.account_set_marketing = () => Promise.resolve({ marketing: true });
    await AccountStore.getState().setMarketing(true);
    expect(AccountStore.getState().me).toEqual({ marketing: true, plan: 'free' });

    AccountStore.setState({ me: null });
    await AccountStore.getState().setMarketing(false);
    expect(AccountStore.getState().me).toBeNull();
  });
});

describe('init', () => {
  it('refreshes at once, on account changes, and on focus only after 30 s', async () => {
    vi.useFakeTimers({ now: 1_000_000, toFake: ['Date'] });
    const stop = init_account();
    await settle();
    const statuses = () => calls().filter((c) => c === 'account_status').length;
    expect(statuses()).toBe(1);

    shell.subscriptions
      .find((s) => s.event === 'account://changed')!
      .handler({ event: 'account://changed', id: 1, payload: null });
    await settle();
    expect(statuses()).toBe(2);

    vi.setSystemTime(1_000_000 + 30_000);
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(statuses()).toBe(2);

    vi.setSystemTime(1_000_000 + 30_001);
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(statuses()).toBe(3);

    stop();
    vi.setSystemTime(1_000_000 + 90_000);
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(statuses()).toBe(3);
  });
});
