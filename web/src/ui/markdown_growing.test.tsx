// @vitest-environment happy-dom
import { marked } from 'marked';
import { expect, it, vi } from 'vitest';
import { GrowingMarkdownView } from './markdown';
import { use_react_root } from '../testing/react_root';

// The sanitiser is applied to each piece as it is to a whole text; what is checked here is where a growing
// text is cut into pieces, so the pieces are compared before sanitising.
vi.mock('dompurify', () => ({ default: { sanitize: (html: string) => html, addHook: () => {} } }));

const view = use_react_root();

const whole_html = (text: string) => {
  const box = document.createElement('div');
  box.innerHTML = marked.parse(text, { gfm: true, async: false }) as string;
  return box.innerHTML;
};

// Replies that stream in: every step must show exactly what the whole text shows, including the steps where
// a late line changes the block above it.
const growing = [
  ['paragraphs and a heading', 'Hello **there**.\n\nSecond *line*\nwith a break.\n\n## Words\n\nThird paragraph.\n'],
  [
    'a loose numbered list',
    '1. 食べる — to eat\n\n2. 飲む — to drink\n\n3. 見る\n   indented more\n\nAfter the list.\n\n4. a new list',
  ],
  ['a fence with blank lines', 'Look:\n\n```\ncode\n\n\nmore code\n```\n\nDone.\n\n- a\n- b\n\n> quote\n\nend'],
  ['a table', 'Intro.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\nBelow.\n\nLast.'],
  ['a link defined later', 'See [the guide][g].\n\nMore.\n\nAnd more.\n\n[g]: https://example.org/g\n'],
  [
    'raw HTML across blocks',
    '<div>\n\ninside\n\n</div>\n\n<img src=x onerror=alert(1)> text\n\n[x](javascript:alert(1))',
  ],
  ['Windows line ends', 'One.\r\n\r\nTwo.\r\n\r\nThree.\r\n\r\nFour.'],
] as const;

it.each(growing)('a growing reply renders like the whole text at every step: %s', (_name, full) => {
  for (let end = 1; end <= full.length; end++) {
    const text = full.slice(0, end);
    view.render(<GrowingMarkdownView text={text} />);
    expect(view.host.firstElementChild!.innerHTML, JSON.stringify(text)).toBe(whole_html(text));
  }
  // A text that is replaced rather than extended starts over.
  view.render(<GrowingMarkdownView text="Other." />);
  expect(view.host.firstElementChild!.innerHTML).toBe(whole_html('Other.'));
});

it('keeps settled blocks of a growing reply as they are', () => {
  let text = 'First.\n\nSecond.\n\nThird.\n\n';
  view.render(<GrowingMarkdownView text={text} />);
  const first = view.host.querySelector('p')!;
  for (const piece of ['Fourth', ' grows', '.\n\nFifth.']) {
    text += piece;
    view.render(<GrowingMarkdownView text={text} />);
  }
  expect(view.host.querySelector('p')).toBe(first);
  expect(view.host.querySelectorAll('p')).toHaveLength(5);
});
