import { afterEach, describe, expect, it, vi } from 'vitest';
import { fake_shell, install_shell } from '../../../bridge/fake_shell';
import { PAGE_DEFAULTS, SettingsMirror } from '../../../stores/settings';
import { code_digits, feedback_email_ok, sign_in_email_ok } from './checks';
import { feedback_body, os_of } from './feedback';

describe('e-mail checks', () => {
  it.each([
    ['x@y.c', true, false],
    ['  ana@example.org  ', true, true],
    ['ana@example', false, false],
    ['ana@@example.org', false, false],
    ['an a@example.org', false, false],
    ['@example.org', false, false],
    ['ana@example.', false, false],
    ['a@b.co', true, true],
  ])('%j: sign-in %s, feedback %s', (email, sign_in, feedback) => {
    expect(sign_in_email_ok(email)).toBe(sign_in);
    expect(feedback_email_ok(email)).toBe(feedback);
  });
});

describe('code field', () => {
  it.each([
    ['12a3', '123'],
    ['123456789012', '123456'],
    [' 12 34-56 ', '123456'],
    ['abc', ''],
  ])('%j keeps %j', (typed, kept) => {
    expect(code_digits(typed)).toBe(kept);
  });
});

describe('feedback body', () => {
  afterEach(() => {
    SettingsMirror.setState({ s: PAGE_DEFAULTS });
    vi.unstubAllGlobals();
  });

  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'Linux'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'Windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'macOS'],
  ])('%s runs on %s', (agent, os) => {
    expect(os_of(agent)).toBe(os);
  });

  it('carries the trimmed message, the version, route and settings as of sending, in order', async () => {
    const shell = fake_shell('main');
    let version_ok = true;
    shell.answer = (cmd) =>
      cmd === 'plugin:app|version'
        ? version_ok
          ? Promise.resolve('0.1.9')
          : Promise.reject('no')
        : Promise.resolve(null);
    install_shell(shell);
    Object.assign(window, {
      location: { hash: '#/decks/3f1c2a9e-1111-2222-3333-444455556666', pathname: '/index.html' },
    });
    vi.stubGlobal('navigator', { userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' });
    SettingsMirror.setState({ s: { ...PAGE_DEFAULTS, targetLang: 'ko', nativeLang: 'de', level: 'B1' } });

    const body = await feedback_body('  it broke \n', 'bug');
    expect(JSON.stringify(body)).toBe(
      JSON.stringify({
        message: 'it broke',
        kind: 'bug',
        details: { version: '0.1.9', os: 'Linux', screen: '/decks/:id', lang: 'ko', native: 'de', level: 'B1' },
      }),
    );
    version_ok = false;
    expect((await feedback_body('x', 'idea')).details.version).toBe('?');
  });
});
