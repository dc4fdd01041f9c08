// @vitest-environment happy-dom
import { marked } from 'marked';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, expect, it, vi } from 'vitest';
import { GrowingMarkdownView } from './markdown';

// The sanitiser is applied to each piece as it is to a whole text; what is checked here is where a growing
// text is cut into pieces, so the pieces are compared before sanitising.
vi.mock('dompurify', () => ({ default: { sanitize: (html: string) => html } }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  document.body.innerHTML = '';
});

const whole_html = (text: string) => {
  const box = document.createElement('div');
  box.innerHTML = marked.parse(text, { gfm: true, async: false }) as string;
  return box.innerHTML;
};

// Replies that stream in: every step must show exactly what the whole text shows, including the steps where
// a late line changes the block above it.
const growing = [
  ['paragraphs and a heading', 'Hello **there**.\n\nSecond *line*\nwith a break.\n\n## Words\n\nThird paragraph.\n'],
  ['a loose numbered list', '1. 食べる — to eat\n\n2. 飲む — to drink\n\n3. 見る\n   indented more\n\nAfter the list.\n\n4. a new list'],
  ['a fence with blank lines', 'Look:\n\n```\ncode\n\n\nmore code\n```\n\nDone.\n\n- a\n- b\n\n> quote\n\nend'],
  ['a table', 'Intro.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\nBelow.\n\nLast.'],
  ['a link defined later', 'See [the guide][g].\n\nMore.\n\nAnd more.\n\n[g]: https://example.org/g\n'],
  ['raw HTML across blocks', '<div>\n\ninside\n\n</div>\n\n<img src=x onerror=alert(1)> text\n\n[x](javascript:alert(1))'],
  ['Windows line ends', 'One.\r\n\r\nTwo.\r\n\r\nThree.\r\n\r\nFour.'],
] as const;

it.each(growing)('a growing reply renders like the whole text at every step: %s', (_name, full) => {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  for (let end = 1; end <= full.length; end++) {
    const text = full.slice(0, end);
    act(() => root.render(<GrowingMarkdownView text={text} />));
    expect(host.firstElementChild!.innerHTML, JSON.stringify(text)).toBe(whole_html(text));
  }
  // A text that is replaced rather than extended starts over.
  act(() => root.render(<GrowingMarkdownView text="Other." />));
  expect(host.firstElementChild!.innerHTML).toBe(whole_html('Other.'));
  act(() => root.unmount());
});

it('keeps settled blocks of a growing reply as they are', () => {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  let text = 'First.\n\nSecond.\n\nThird.\n\n';
  act(() => root.render(<GrowingMarkdownView text={text} />));
  const first = host.querySelector('p')!;
  for (const piece of ['Fourth', ' grows', '.\n\nFifth.']) {
    text += piece;
    act(() => root.render(<GrowingMarkdownView text={text} />));
  }
  expect(host.querySelector('p')).toBe(first);
  expect(host.querySelectorAll('p')).toHaveLength(5);
  act(() => root.unmount());
});
