import { describe, expect, it } from 'vitest';
import { coded_failure, error_message, native_error, NativeError } from './errors';

const circular: { self?: unknown } = {};
circular.self = circular;

describe('error_message', () => {
  it.each<[string, unknown, string]>([
    ['a coded text loses its code', 'VORN:signed_out:Please sign in again', 'Please sign in again'],
    ['a coded error object loses its code', new Error('VORN:http_404:Not found'), 'Not found'],
    [
      'a code later in the text is kept',
      'Sync failed: VORN:offline:no network',
      'Sync failed: VORN:offline:no network',
    ],
    ['an upper-case code is no code', 'VORN:Offline:no network', 'VORN:Offline:no network'],
    ['an empty code is no code', 'VORN::nothing', 'VORN::nothing'],
    [
      'a plain text stays as it is',
      'Command plugin:updater|check not allowed by ACL',
      'Command plugin:updater|check not allowed by ACL',
    ],
    ['a plain error gives its message', new TypeError('bad'), 'bad'],
    ['an object gives its JSON', { kind: 'x', n: 1 }, '{"kind":"x","n":1}'],
    ['a number gives its JSON', 42, '42'],
    ['null gives its JSON', null, 'null'],
    ['undefined has no JSON', undefined, 'undefined'],
    ['a circular object falls back to plain text', circular, '[object Object]'],
    ['a BigInt falls back to plain text', 10n, '10'],
  ])('%s', (_, value, expected) => {
    expect(error_message(value)).toBe(expected);
  });
});

// A failure is read once, where the call is made: its code, what the code says, and the text to show.
describe('native_error', () => {
  it.each<[string, unknown, { code: string | undefined; reason: string; message: string; text: string }]>([
    [
      'a coded text',
      'VORN:signed_out:Please sign in',
      {
        code: 'signed_out',
        reason: 'Please sign in',
        message: 'Please sign in',
        text: 'VORN:signed_out:Please sign in',
      },
    ],
    [
      'a code after a prefix of its own',
      'Sync failed: VORN:offline: no network \n',
      {
        code: 'offline',
        reason: 'no network',
        message: 'Sync failed: VORN:offline: no network \n',
        text: 'Sync failed: VORN:offline: no network \n',
      },
    ],
    [
      'an error object',
      new Error('VORN:http_503:  Busy'),
      { code: 'http_503', reason: 'Busy', message: '  Busy', text: 'VORN:http_503:  Busy' },
    ],
    [
      'a message over several lines',
      'VORN:bad_input:line one\nline two',
      {
        code: 'bad_input',
        reason: 'line one\nline two',
        message: 'line one\nline two',
        text: 'VORN:bad_input:line one\nline two',
      },
    ],
    ['an empty message', 'VORN:quota:', { code: 'quota', reason: '', message: '', text: 'VORN:quota:' }],
    [
      'a colon in the message belongs to it',
      'VORN:http_404:not found: /v1/me',
      {
        code: 'http_404',
        reason: 'not found: /v1/me',
        message: 'not found: /v1/me',
        text: 'VORN:http_404:not found: /v1/me',
      },
    ],
    [
      'an upper-case code',
      'VORN:Signed_out:Please sign in',
      {
        code: undefined,
        reason: 'VORN:Signed_out:Please sign in',
        message: 'VORN:Signed_out:Please sign in',
        text: 'VORN:Signed_out:Please sign in',
      },
    ],
    [
      'a text without a code',
      'network unreachable',
      { code: undefined, reason: 'network unreachable', message: 'network unreachable', text: 'network unreachable' },
    ],
    [
      'a value that is not text',
      { code: 'x' },
      { code: undefined, reason: '{"code":"x"}', message: '{"code":"x"}', text: '{"code":"x"}' },
    ],
  ])('%s', (_, failure, expected) => {
    const error = native_error(failure);
    expect(error).toBeInstanceOf(NativeError);
    expect({ code: error.code, reason: error.reason, message: error.message, text: error.text }).toEqual(expected);
    expect(error_message(error)).toBe(expected.message);
    expect(String(error)).toBe(expected.text);
    // A coded failure is handed back as it is, to read its code and reason from.
    expect(coded_failure(error)).toBe(expected.code === undefined ? undefined : error);
  });

  it('keeps an error already read, and reads no code into anything the bridge did not make', () => {
    const read = native_error('VORN:offline:no network');
    expect(native_error(read)).toBe(read);
    expect(coded_failure(new Error('VORN:offline:no network'))).toBeUndefined();
    expect(coded_failure('VORN:offline:no network')).toBeUndefined();
  });
});
