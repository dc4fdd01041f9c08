// @vitest-environment happy-dom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, expect, it } from 'vitest';
import { fake_shell } from '../bridge/fake_shell';
import { MarkdownView } from './markdown';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  delete window.__VORN__;
  document.body.innerHTML = '';
});

it('opens links through the shell, never in the window itself', () => {
  const fake = fake_shell();
  window.__VORN__ = fake;
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  act(() =>
    root.render(
      <MarkdownView
        text={
          '[a **guide**](https://example.org/guide?q=1) · [mail](mailto:kai@example.org) · ' +
          '[relative](other.html) · <a href="javascript:alert(1)">script</a>'
        }
      />,
    ),
  );
  const clicked = [...host.querySelectorAll('a')].map((link) => {
    const click = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 });
    // A click on the bold text inside a link counts as a click on the link.
    (link.querySelector('strong') ?? link).dispatchEvent(click);
    return [link.textContent, click.defaultPrevented];
  });
  expect(clicked).toEqual([
    ['a guide', true],
    ['mail', true],
    ['relative', true],
    ['script', true],
  ]);
  expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
    ['plugin:opener|open_url', { url: 'https://example.org/guide?q=1' }],
    ['plugin:opener|open_url', { url: 'mailto:kai@example.org' }],
  ]);
  act(() => root.unmount());
});

