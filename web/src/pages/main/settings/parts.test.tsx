// @vitest-environment happy-dom
import { act } from 'react';
import { beforeEach, expect, it, vi } from 'vitest';
import { use_react_root } from '../../../testing/react_root';
import { ShortcutRecorder } from './parts';

const toasts = vi.hoisted(() => ({ error: vi.fn() }));
vi.mock('../../../ui/kit', async (original) => ({ ...(await original<object>()), toast: toasts }));

const view = use_react_root();

beforeEach(() => toasts.error.mockClear());

function key(init: KeyboardEventInit) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  act(() => void document.body.dispatchEvent(event));
  return event;
}

it('AltGr on its way to a combination is no error, and a click elsewhere gives the keys back', () => {
  const stored: string[] = [];
  view.render(
    <div>
      <ShortcutRecorder label="Lens shortcut" value="" onChange={(combo) => stored.push(combo)} />
      <p>elsewhere</p>
    </div>,
  );
  const button = view.host.querySelector('button')!;
  act(() => button.click());
  expect(button.textContent).toBe('Press a shortcut…');

  expect(key({ key: 'AltGraph', code: 'AltRight' }).defaultPrevented).toBe(true);
  expect(toasts.error).not.toHaveBeenCalled();
  key({ key: 'l', code: 'KeyL' });
  expect(toasts.error).toHaveBeenCalledWith('Use at least one modifier (Ctrl, Alt or Shift)');

  act(() => void view.host.querySelector('p')!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })));
  expect(button.textContent).toBe('Not set');
  expect(key({ key: 'k', code: 'KeyK', ctrlKey: true }).defaultPrevented).toBe(false);
  expect(stored).toEqual([]);

  // Clicks on the recorder itself keep it recording.
  act(() => button.click());
  act(() => void button.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })));
  key({ key: 'K', code: 'KeyK', ctrlKey: true, shiftKey: true });
  expect(stored).toEqual(['CommandOrControl+Shift+K']);
});
