// @vitest-environment happy-dom
import { act, useState } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { Segmented } from './kit';
import { use_react_root } from '../testing/react_root';

const view = use_react_root();

let changes: string[];

beforeEach(() => {
  changes = [];
});

const THEMES = ['dark', 'light', 'system'].map((value) => ({ value, label: value }));

function Themes({ initial }: { initial: string }) {
  const [value, set_value] = useState(initial);
  const change = (v: string) => {
    changes.push(v);
    set_value(v);
  };
  return <Segmented value={value} options={THEMES} onChange={change} />;
}

const buttons = () => [...view.host.querySelectorAll('button')];
const chosen = () => buttons().find((b) => b.getAttribute('aria-pressed') === 'true')?.textContent;
const press = (key: string) =>
  act(() => {
    (document.activeElement ?? view.host).dispatchEvent(
      new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }),
    );
  });

describe('Segmented', () => {
  it('takes one Tab stop, on the chosen option', () => {
    view.render(<Themes initial="light" />);
    expect(buttons().map((b) => b.tabIndex)).toEqual([-1, 0, -1]);
  });

  it.each([
    ['ArrowRight', 'light', 'system'],
    ['ArrowRight', 'system', 'dark'],
    ['ArrowLeft', 'light', 'dark'],
    ['ArrowLeft', 'dark', 'system'],
    ['Home', 'system', 'dark'],
    ['End', 'dark', 'system'],
  ])('%s from %s chooses and focuses %s', (key, from, to) => {
    view.render(<Themes initial={from} />);
    buttons()
      .find((b) => b.textContent === from)!
      .focus();
    press(key);
    expect([chosen(), document.activeElement?.textContent, changes]).toEqual([to, to, [to]]);
    expect(buttons().find((b) => b.tabIndex === 0)?.textContent).toBe(to);
  });

  it('leaves other keys alone, and reports no change when the key stays on the chosen option', () => {
    view.render(<Themes initial="dark" />);
    buttons()[0].focus();
    const other = new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true });
    act(() => void buttons()[0].dispatchEvent(other));
    press('Home');
    expect([other.defaultPrevented, chosen(), changes]).toEqual([false, 'dark', []]);
  });
});
