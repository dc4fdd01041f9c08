import { describe, expect, it } from 'vitest';
import { error_message, parse_coded_error } from './errors';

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

describe('parse_coded_error', () => {
  it.each<[string, unknown, ReturnType<typeof parse_coded_error>]>([
    ['a coded text', 'VORN:signed_out:Please sign in', { code: 'signed_out', message: 'Please sign in' }],
    [
      'a code after a prefix of its own',
      'Sync failed: VORN:offline: no network \n',
      { code: 'offline', message: 'no network' },
    ],
    ['an error object', new Error('VORN:http_503:  Busy'), { code: 'http_503', message: 'Busy' }],
    [
      'a message over several lines',
      'VORN:bad_input:line one\nline two',
      { code: 'bad_input', message: 'line one\nline two' },
    ],
    ['an empty message', 'VORN:quota:', { code: 'quota', message: '' }],
    ['an upper-case code', 'VORN:Signed_out:Please sign in', undefined],
    ['a text without a code', 'network unreachable', undefined],
    ['a value that is not text', { code: 'x' }, undefined],
  ])('%s', (_, value, expected) => {
    expect(parse_coded_error(value)).toEqual(expected);
  });
});
