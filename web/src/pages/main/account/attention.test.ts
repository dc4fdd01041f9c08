import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ATTENTION_EVENT } from '../../../ai/client';
import { fake_shell, install_shell, type FakeShell } from '../../../bridge/fake_shell';
import { follow_attentions } from './SignInPrompt';

let shell: FakeShell;

beforeEach(() => {
  vi.useFakeTimers({ now: 0, toFake: ['Date'] });
  shell = fake_shell('main');
  install_shell(shell);
});

afterEach(() => vi.useRealTimers());

const signed_out = { code: 'signed_out', message: 'Sign in first' };
const from_page = () => window.dispatchEvent(new CustomEvent(ATTENTION_EVENT, { detail: signed_out }));
const from_overlay = () =>
  shell.subscriptions
    .find((s) => s.event === 'account://attention')!
    .handler({ event: 'account://attention', id: 1, payload: signed_out });

describe('attentions', () => {
  it('accepts one per 4 s from this page and the other windows alike, refreshing the account each time', () => {
    const accepted: unknown[] = [];
    const stop = follow_attentions((a) => accepted.push(a));
    from_page();
    from_overlay();
    vi.setSystemTime(3_999);
    from_page();
    expect(accepted).toEqual([signed_out]);
    vi.setSystemTime(4_000);
    from_overlay();
    expect(accepted).toHaveLength(2);
    expect(shell.calls.filter((c) => c.cmd === 'account_status')).toHaveLength(2);
    stop();
    vi.setSystemTime(60_000);
    from_page();
    expect(accepted).toHaveLength(2);
  });

  it('a learner asking to sign in is heard at once, even inside the quiet time', () => {
    const accepted: unknown[] = [];
    const stop = follow_attentions((a) => accepted.push(a));
    from_page();
    vi.setSystemTime(1_000);
    const asked = { ...signed_out, asked: true };
    window.dispatchEvent(new CustomEvent(ATTENTION_EVENT, { detail: asked }));
    expect(accepted).toEqual([signed_out, asked]);
    stop();
  });
});
