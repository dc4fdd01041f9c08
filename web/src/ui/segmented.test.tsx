// @vitest-environment happy-dom
import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { Segmented } from './kit';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;
let changes: string[];

beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  changes = [];
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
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

const buttons = () => [...host.querySelectorAll('button')];
const chosen = () => buttons().find((b) => b.getAttribute('aria-pressed') === 'true')?.textContent;
const press = (key: string) =>
  act(() => {
    (document.activeElement ?? host).dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  });

describe('Segmented', () => {
  it('takes one Tab stop, on the chosen option', () => {
    act(() => root.render(<Themes initial="light" />));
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
    act(() => root.render(<Themes initial={from} />));
    buttons().find((b) => b.textContent === from)!.focus();
    press(key);
    expect([chosen(), document.activeElement?.textContent, changes]).toEqual([to, to, [to]]);
    expect(buttons().find((b) => b.tabIndex === 0)?.textContent).toBe(to);
  });

  it('leaves other keys alone, and reports no change when the key stays on the chosen option', () => {
    act(() => root.render(<Themes initial="dark" />));
    buttons()[0].focus();
    const other = new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true });
    act(() => void buttons()[0].dispatchEvent(other));
    press('Home');
    expect([other.defaultPrevented, chosen(), changes]).toEqual([false, 'dark', []]);
  });
});
