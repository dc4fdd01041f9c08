// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { UiState } from '../ui_state';
import { lesson_key } from './keys';

const press = (key: string, init: KeyboardEventInit = {}, target: EventTarget = document.body) => {
  const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  Object.defineProperty(e, 'target', { value: target });
  return e;
};

afterEach(() => UiState.setState({ lensOpen: false, paletteOpen: false }));

describe('lesson keys', () => {
  it.each([
    ['a plain key on the page', {}, {}, true],
    ['the Lens open over the page', { lensOpen: true }, {}, false],
    ['the command palette open', { paletteOpen: true }, {}, false],
    ['Ctrl held', {}, { ctrlKey: true }, false],
  ])('%s', (_name, ui, init, taken) => {
    UiState.setState(ui);
    expect(lesson_key(press('Enter', init))).toBe(taken);
  });

  it('a key typed into a field is not the lesson’s', () => {
    const input = document.createElement('input');
    document.body.append(input);
    expect(lesson_key(press('1', {}, input))).toBe(false);
    input.remove();
  });
});
