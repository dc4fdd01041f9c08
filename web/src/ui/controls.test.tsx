// @vitest-environment happy-dom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Checkbox, InlineEditText } from './controls';
import { use_react_root } from '../testing/react_root';

const view = use_react_root();

function field(): HTMLInputElement | HTMLTextAreaElement {
  const found = view.host.querySelector<HTMLInputElement | HTMLTextAreaElement>('input, textarea');
  if (!found) throw new Error('not editing');
  return found;
}

/** Types into the field the way React sees a user's input. */
function type_text(text: string) {
  const el = field();
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value')!.set!;
  act(() => {
    setter.call(el, text);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const key = (name: string) =>
  act(() => {
    field().dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));
  });
const blur = () => act(() => field().blur());

describe('InlineEditText', () => {
  // [case, multiline, stored value, typed text, how it ends, saved texts]
  it.each([
    ['Enter commits the trimmed text once', false, 'old', '  new  ', ['Enter', 'blur'], ['new']],
    ['leaving the field commits', false, 'old', 'new', ['blur'], ['new']],
    ['Escape abandons the edit', false, 'old', 'new', ['Escape'], []],
    ['an unchanged text after trimming saves nothing', false, 'same', ' same ', ['Enter'], []],
    ['a cleared field saves the empty text', false, 'old', '   ', ['blur'], ['']],
    ['multi-line: Enter keeps editing, leaving commits', true, '', 'line', ['Enter', 'blur'], ['line']],
    ['multi-line: Escape abandons', true, 'note', 'other', ['Escape', 'blur'], []],
  ] as const)('%s', (_, multiline, value, typed, ends, saved) => {
    const on_save = vi.fn();
    view.render(<InlineEditText value={value} onSave={on_save} multiline={multiline} placeholder="Add" />);
    act(() => view.host.querySelector('button')!.click());
    expect(document.activeElement).toBe(field());
    type_text(typed);
    for (const end of ends) {
      if (!view.host.querySelector('input, textarea')) break;
      if (end === 'blur') blur();
      else key(end);
    }
    expect(on_save.mock.calls.map((c) => c[0])).toEqual(saved);
  });

  it('Escape does not reach the dialog around the field', () => {
    const outer = vi.fn();
    document.addEventListener('keydown', outer, true);
    view.render(<InlineEditText value="x" onSave={() => {}} />);
    act(() => view.host.querySelector('button')!.click());
    key('Escape');
    document.removeEventListener('keydown', outer, true);
    expect(outer).not.toHaveBeenCalled();
    expect(view.host.querySelector('input')).toBeNull();
  });

  it('a change of the value from outside replaces the text being edited', () => {
    view.render(<InlineEditText value="one" onSave={() => {}} />);
    act(() => view.host.querySelector('button')!.click());
    type_text('draft');
    view.render(<InlineEditText value="two" onSave={() => {}} />);
    expect(field().value).toBe('two');
  });
});

describe('Checkbox', () => {
  it.each([
    [false, 'false', true],
    [true, 'true', false],
    ['mixed', 'mixed', true],
  ] as const)('checked=%s reports %s and asks for %s; the row around it sees nothing', (checked, aria, next) => {
    const on_change = vi.fn();
    const row_click = vi.fn();
    const row_key = vi.fn();
    act(() =>
      view.root.render(
        <div onClick={row_click} onKeyDown={row_key}>
          <Checkbox checked={checked} onChange={on_change} label="Select" />
        </div>,
      ),
    );
    const box = view.host.querySelector('[role="checkbox"]') as HTMLButtonElement;
    expect(box.getAttribute('aria-checked')).toBe(aria);
    act(() => box.click());
    act(() => {
      box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    });
    expect(on_change).toHaveBeenCalledWith(next);
    expect(row_click).not.toHaveBeenCalled();
    expect(row_key).not.toHaveBeenCalled();
  });
});
