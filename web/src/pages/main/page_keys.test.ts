// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createElement, useRef } from 'react';
import { use_react_root } from '../../testing/react_root';
import { page_key, usePageKeys } from './page_keys';
import { UiState } from './ui_state';

/** Builds a small page: `html` goes into the body; answers the element with `id` "t" (or the body). */
function page(html: string): HTMLElement {
  document.body.innerHTML = html;
  return document.getElementById('t') ?? document.body;
}

/** A key pressed on `target` as the browser sends it: bubbling up to the window. */
function press(target: EventTarget, key = 'Enter', init: KeyboardEventInit = {}): KeyboardEvent {
  const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  Object.defineProperty(e, 'target', { value: target });
  return e;
}

afterEach(() => {
  document.body.innerHTML = '';
  UiState.setState({ lensOpen: false, paletteOpen: false, itemId: null });
});

describe('a page key', () => {
  it.each([
    ['on the page itself', '<button id="t">Show answer</button>', true],
    ['typed into a text field', '<input id="t">', false],
    ['typed into a text area', '<textarea id="t"></textarea>', false],
    ['typed into editable text', '<div contenteditable="true"><b id="t">x</b></div>', false],
    ['on a select', '<select id="t"><option>a</option></select>', false],
    ['inside a dialog', '<div role="dialog"><button id="t">Send code</button></div>', false],
    ['inside a menu', '<div role="menu"><div id="t" role="menuitem">Rename</div></div>', false],
    ['while a dialog is open and the focus slipped out of it', '<div role="alertdialog"></div>', false],
  ])('%s: %s', (_name, html, free) => {
    expect(page_key(press(page(html)))).toBe(free);
  });

  it('is not free once something else took it', () => {
    const e = press(page('<button id="t">x</button>'));
    e.preventDefault();
    expect(page_key(e)).toBe(false);
    expect(page_key(press(document.body, 'a', { isComposing: true }))).toBe(false);
  });

  it('is not free when its target left the page on this very key (the palette closing on Enter)', () => {
    const input = page('<div role="dialog"><input id="t"></div>');
    document.body.innerHTML = '';
    expect(page_key(press(input))).toBe(false);
  });

  it.each([
    ['the palette', { paletteOpen: true }],
    ['the Lens', { lensOpen: true }],
    ['a word’s drawer, before its code has come', { itemId: 'i1' }],
  ])('is not free while %s lies over the page', (_name, ui) => {
    UiState.setState(ui);
    expect(page_key(press(page('<button id="t">x</button>')))).toBe(false);
  });

  it('reaches a composer’s page from its field only when asked', () => {
    const field = page('<textarea id="t"></textarea>');
    expect(page_key(press(field, 'n', { ctrlKey: true }), { fields: true })).toBe(true);
    page('<textarea id="t"></textarea><div role="dialog"></div>');
    expect(page_key(press(document.getElementById('t')!, 'n'), { fields: true })).toBe(false);
  });

  it('belongs to a drawer that is a dialog itself, unless another dialog lies over it', () => {
    const button = page('<div role="dialog"><div id="own"><button id="t">Next</button></div></div>');
    const own = document.getElementById('own');
    expect(page_key(press(button, 'ArrowRight'), { own })).toBe(true);
    expect(page_key(press(button, 'ArrowRight'))).toBe(false);
    document.body.insertAdjacentHTML('beforeend', '<div role="alertdialog"><button>Delete</button></div>');
    expect(page_key(press(button, 'ArrowRight'), { own })).toBe(false);
  });
});

describe('the page keys listener', () => {
  const root = use_react_root();

  function Listener({ seen, active = true }: { seen: (key: string) => boolean; active?: boolean }) {
    const own = useRef<HTMLDivElement>(null);
    usePageKeys((e) => seen(e.key), { active, own });
    return createElement('div', { ref: own });
  }

  it('hears free keys, marks those it took as handled, and stops when inactive', async () => {
    const seen = vi.fn((key: string) => key === 'Enter');
    root.render(createElement(Listener, { seen }));
    const taken = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
    document.body.dispatchEvent(taken);
    const passed = new KeyboardEvent('keydown', { key: 'x', bubbles: true, cancelable: true });
    document.body.dispatchEvent(passed);
    expect(seen.mock.calls.map(([key]) => key)).toEqual(['Enter', 'x']);
    expect([taken.defaultPrevented, passed.defaultPrevented]).toEqual([true, false]);

    const input = document.createElement('input');
    document.body.append(input);
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    expect(seen).toHaveBeenCalledTimes(2);

    root.render(createElement(Listener, { seen, active: false }));
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    expect(seen).toHaveBeenCalledTimes(2);
  });
});
