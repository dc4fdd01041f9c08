import { describe, expect, it } from 'vitest';
import { coded_failure, error_message, native_error, NativeError } from './errors';

const circular: { self?: unknown } = {};
circular.self = circular;

describe('error_message', () => {
  it.each<[string, unknown, string]>([
    [
      'a native answer gives its message, not its code',
      { code: 'signed_out', message: 'Please sign in again' },
      'Please sign in again',
    ],
    ['an uncoded native answer gives its message', { message: 'Command x not found' }, 'Command x not found'],
    ['a read native failure gives its message', native_error({ code: 'offline', message: 'no network' }), 'no network'],
    [
      'a plain text stays as it is',
      'Command plugin:updater|check not allowed by ACL',
      'Command plugin:updater|check not allowed by ACL',
    ],
    ['a plain error gives its message', new TypeError('bad'), 'bad'],
    ['an object gives its JSON', { kind: 'x', n: 1 }, '{"kind":"x","n":1}'],
    ['an object whose message is no text gives its JSON', { message: 5 }, '{"message":5}'],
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
  it.each<[string, unknown, { code: string | undefined; reason: string; message: string }]>([
    [
      'a coded answer',
      { code: 'signed_out', message: 'Please sign in' },
      { code: 'signed_out', reason: 'Please sign in', message: 'Please sign in' },
    ],
    [
      'a coded answer keeps its message as it came; its reason is trimmed',
      { code: 'http_503', message: '  Busy \n' },
      { code: 'http_503', reason: 'Busy', message: '  Busy \n' },
    ],
    [
      'a message over several lines',
      { code: 'bad_input', message: 'line one\nline two' },
      { code: 'bad_input', reason: 'line one\nline two', message: 'line one\nline two' },
    ],
    ['an empty message', { code: 'quota', message: '' }, { code: 'quota', reason: '', message: '' }],
    [
      'a colon in the message belongs to it',
      { code: 'http_404', message: 'not found: /v1/me' },
      { code: 'http_404', reason: 'not found: /v1/me', message: 'not found: /v1/me' },
    ],
    [
      'an answer without a code',
      { message: ' network unreachable ' },
      { code: undefined, reason: ' network unreachable ', message: ' network unreachable ' },
    ],
    ['an empty code is no code', { code: '', message: 'x' }, { code: undefined, reason: 'x', message: 'x' }],
    ['a null code is no code', { code: null, message: 'x' }, { code: undefined, reason: 'x', message: 'x' }],
    // The code is a field now: a text that looks coded is only text.
    [
      'a text is its message and carries no code',
      'VORN:offline:no network',
      { code: undefined, reason: 'VORN:offline:no network', message: 'VORN:offline:no network' },
    ],
    [
      'an error object gives its message and no code',
      new Error('the event connection failed'),
      { code: undefined, reason: 'the event connection failed', message: 'the event connection failed' },
    ],
    [
      'a value that is not an answer',
      { code: 'x' },
      { code: undefined, reason: '{"code":"x"}', message: '{"code":"x"}' },
    ],
  ])('%s', (_, failure, expected) => {
    const error = native_error(failure);
    expect(error).toBeInstanceOf(NativeError);
    expect({ code: error.code, reason: error.reason, message: error.message }).toEqual(expected);
    expect(error_message(error)).toBe(expected.message);
    expect(String(error)).toBe(expected.message);
    // A coded failure is handed back as it is, to read its code and reason from.
    expect(coded_failure(error)).toBe(expected.code === undefined ? undefined : error);
  });

  it('keeps an error already read, and reads no code into anything the bridge did not make', () => {
    const read = native_error({ code: 'offline', message: 'no network' });
    expect(native_error(read)).toBe(read);
    expect(coded_failure({ code: 'offline', message: 'no network' })).toBeUndefined();
    expect(coded_failure(Object.assign(new Error('no network'), { code: 'offline' }))).toBeUndefined();
  });
});
