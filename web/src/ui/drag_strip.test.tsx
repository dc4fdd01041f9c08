// @vitest-environment happy-dom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { fake_shell, install_shell, type FakeShell } from '../bridge/fake_shell';
import { DragStrip } from './drag_strip';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;
let shell: FakeShell;

const drags = () => shell.calls.filter((c) => c.cmd === 'plugin:window|start_dragging');

function press(target: Element, button: number) {
  target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button }));
}

beforeEach(async () => {
  shell = fake_shell('main');
  install_shell(shell);
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () =>
    root.render(
      <DragStrip>
        <span data-part="mark">Talvenix</span>
        <button type="button">
          <svg data-part="icon" />
        </button>
      </DragStrip>,
    ),
  );
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

describe('a drag strip', () => {
  it('moves its own window on a primary press of the strip or its text, never from a control', () => {
    const strip = host.querySelector('[data-drag-strip]')!;
    const cases: [what: string, target: Element, button: number, moves: boolean][] = [
      ['the strip', strip, 0, true],
      ['the word mark inside it', host.querySelector('[data-part="mark"]')!, 0, true],
      ['the icon of its button', host.querySelector('[data-part="icon"]')!, 0, false],
      ['the secondary button', strip, 2, false],
      ['the middle button', strip, 1, false],
    ];
    for (const [what, target, button, moves] of cases) {
      shell.calls.length = 0;
      press(target, button);
      expect(drags().map((c) => c.args), what).toEqual(moves ? [{ label: 'main' }] : []);
    }
  });

  it('does nothing outside the desktop program', () => {
    install_shell();
    press(host.querySelector('[data-drag-strip]')!, 0);
    expect(drags()).toEqual([]);
  });
});
