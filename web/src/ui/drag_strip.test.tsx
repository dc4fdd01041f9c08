// @vitest-environment happy-dom
import { act } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { fake_shell, install_shell, type FakeShell } from '../bridge/fake_shell';
import { DragStrip } from './drag_strip';
import { use_react_root } from '../testing/react_root';

const view = use_react_root();
let shell: FakeShell;

const drags = () => shell.calls.filter((c) => c.cmd === 'plugin:window|start_dragging');

function press(target: Element, button: number) {
  target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button }));
}

beforeEach(async () => {
  shell = fake_shell('main');
  install_shell(shell);
  await act(async () =>
    view.root.render(
      <DragStrip>
        <span data-part="mark">Talvenix</span>
        <button type="button">
          <svg data-part="icon" />
        </button>
      </DragStrip>,
    ),
  );
});

describe('a drag strip', () => {
  it('moves its own window on a primary press of the strip or its text, never from a control', () => {
    const strip = view.host.querySelector('[data-drag-strip]')!;
    const cases: [what: string, target: Element, button: number, moves: boolean][] = [
      ['the strip', strip, 0, true],
      ['the word mark inside it', view.host.querySelector('[data-part="mark"]')!, 0, true],
      ['the icon of its button', view.host.querySelector('[data-part="icon"]')!, 0, false],
      ['the secondary button', strip, 2, false],
      ['the middle button', strip, 1, false],
    ];
    for (const [what, target, button, moves] of cases) {
      shell.calls.length = 0;
      press(target, button);
      expect(
        drags().map((c) => c.args),
        what,
      ).toEqual(moves ? [{ label: 'main' }] : []);
    }
  });

  it('does nothing outside the desktop program', () => {
    install_shell();
    press(view.host.querySelector('[data-drag-strip]')!, 0);
    expect(drags()).toEqual([]);
  });
});
