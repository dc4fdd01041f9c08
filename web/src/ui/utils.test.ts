// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { format_hotkey, greeting, html_to_text, plural, short_age, time_ago, time_until } from './utils';

const NOW = new Date(2026, 2, 15, 12, 0, 0).getTime();
const MIN = 60_000;
const DAY = 86_400_000;

describe('relative times', () => {
  it.each([
    [44_000, 'just now'],
    [46_000, '1m ago'],
    [59 * MIN, '59m ago'],
    [90 * MIN, '2h ago'],
    [23 * 60 * MIN, '23h ago'],
    [3 * DAY, '3d ago'],
  ])('time_ago of %i ms ago is %s', (ago, text) => {
    expect(time_ago(NOW - ago, NOW)).toBe(text);
  });

  it.each([
    [44_000, 'now'],
    [46_000, '1m'],
    [59 * MIN, '59m'],
    [90 * MIN, '2h'],
    [3 * DAY, '3d'],
    [8 * DAY, 'Mar 7'],
  ])('short_age of %i ms ago is %s', (ago, text) => {
    expect(short_age(NOW - ago, NOW)).toBe(text);
  });

  it('time_ago falls back to a short US date after a week', () => {
    expect(time_ago(new Date(2026, 2, 7, 9).getTime(), NOW)).toBe('Mar 7');
  });

  it.each([
    [0, 'now'],
    [-5, 'now'],
    [1_000, '<1m'],
    [29_000, '<1m'],
    [31_000, '1m'],
    [30 * MIN, '30m'],
    [5 * 60 * MIN, '5h'],
    [45 * DAY, '2mo'],
    [400 * DAY, '1.1y'],
  ])('time_until %i ms ahead is %s', (ahead, text) => {
    expect(time_until(NOW + ahead, NOW)).toBe(text);
  });
});

describe('html_to_text', () => {
  it('turns an Anki field into plain lines without sound markers', () => {
    expect(html_to_text('ねこ<br>cat [sound:neko.mp3]')).toBe('ねこ\ncat');
    expect(html_to_text('<div>one</div><div>two</div>')).toBe('one\ntwo');
    expect(html_to_text('a<BR/><br><br><br>b &amp; c')).toBe('a\n\nb & c');
  });

  it.each([
    ['closing div, p and li end lines in any case', '<P>a</P><li>b</LI>c', 'a\nb\nc'],
    ['a closing tag with space inside is no line end', '<div>a</div >b', 'ab'],
    ['a br with attributes is no line end', 'a<br class="x">b', 'ab'],
    ['a br with space and slash is', 'a<br />b<br/>c', 'a\nb\nc'],
    ['an empty sound reference stays', 'a [sound:] <i>b</i>', 'a [sound:] b'],
    ['other tags add no line break', '<span>a</span><b>b</b>', 'ab'],
  ])('%s', (_, html, text) => {
    expect(html_to_text(html)).toBe(text);
  });

  it('never runs markup it reads', () => {
    expect(html_to_text('<img src=x onerror="globalThis.hit=1">ok')).toBe('ok');
    expect((globalThis as { hit?: number }).hit).toBeUndefined();
  });

  it('gives an empty text for empty input', () => {
    expect(html_to_text('')).toBe('');
    expect(html_to_text(null)).toBe('');
  });
});

describe('texts', () => {
  it.each([
    [1, 'word', '1 word'],
    [0, 'word', '0 words'],
    [2, 'word', '2 words'],
  ])('plural(%i, %s)', (n, word, text) => {
    expect(plural(n, word)).toBe(text);
  });

  it('plural takes an explicit plural word', () => {
    expect(plural(3, 'entry', 'entries')).toBe('3 entries');
  });

  it.each([
    [4, 'Burning the midnight oil'],
    [5, 'Good morning'],
    [11, 'Good morning'],
    [12, 'Good afternoon'],
    [18, 'Good evening'],
  ])('greeting at %i:00 is %s', (hour, text) => {
    expect(greeting(new Date(2026, 0, 1, hour, 30))).toBe(text);
  });

  it.each([
    ['CommandOrControl+Shift+Space', 'Ctrl+Shift+Space'],
    ['cmdorctrl+e', 'Ctrl+E'],
    ['Alt + Option + x', 'Alt+Alt+X'],
    ['Super+F5', 'Super+F5'],
  ])('format_hotkey(%s) = %s', (combo, text) => {
    expect(format_hotkey(combo)).toBe(text);
  });
});
