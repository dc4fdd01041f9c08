// @vitest-environment happy-dom
import { afterEach, expect, it } from 'vitest';
import { fake_shell } from '../bridge/fake_shell';
import { MarkdownView } from './markdown';
import { use_react_root } from '../testing/react_root';

const view = use_react_root();

afterEach(() => {
  delete window.__VORN__;
});

it('opens links through the shell, never in the window itself', () => {
  const fake = fake_shell();
  window.__VORN__ = fake;
  view.render(
    <MarkdownView
      text={
        '[a **guide**](https://example.org/guide?q=1) · [mail](mailto:kai@example.org) · ' +
        '[relative](other.html) · <a href="javascript:alert(1)">script</a>'
      }
    />,
  );
  const clicked = [...view.host.querySelectorAll('a')].map((link) => {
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
});
