// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import { WordButtons, word_button_of, type WordLook } from './word_buttons';

function look(key: string, over: Partial<WordLook> = {}): WordLook {
  const n = Number(key.replace(/\D/g, '')) || 0;
  return {
    key,
    text: `word ${key}`,
    rect: { left: 10 * n, top: 20, width: 8, height: 12 },
    selected: false,
    inRange: false,
    inSentence: false,
    mark: null,
    readingPx: 10,
    ...over,
  };
}

let host: HTMLElement;
let buttons: WordButtons;

beforeEach(() => {
  host = document.createElement('div');
  document.body.replaceChildren(host);
  buttons = new WordButtons(host);
});

/** The host's children in order: a button by its key, a reading as "^" and its text. */
const children = () =>
  [...host.children].map((el) => (el instanceof HTMLElement && el.dataset.word) || `^${el.textContent}`);
const button = (key: string) => host.querySelector<HTMLElement>(`[data-word="${key}"]`)!;

describe('word buttons', () => {
  it('draws each word as a button with its text, box and state, its reading right after it', () => {
    // What the OCR read is text, never markup.
    const read = 'a "quoted" <img src=x> & <b>';
    buttons.draw([look('w1', { reading: 'よ&み<i>', readingPx: 12 }), look('w2', { text: read })]);
    expect(children()).toEqual(['w1', '^よ&み<i>', 'w2']);
    expect(host.querySelectorAll('img, b, i')).toHaveLength(0);
    const b = button('w2');
    expect(b.getAttribute('role')).toBe('button');
    expect(b.tabIndex).toBe(-1);
    expect(b.dataset.text).toBe(read);
    expect(b.getAttribute('aria-label')).toBe(read);
    expect(b.getAttribute('aria-pressed')).toBe('false');
    expect([b.style.left, b.style.top, b.style.width, b.style.height]).toEqual(['20px', '20px', '8px', '12px']);
    // The reading is centred over its word, just above it.
    const reading = host.children[1] as HTMLElement;
    expect([reading.style.left, parseFloat(reading.style.top).toFixed(1), reading.style.fontSize]).toEqual([
      '14px',
      '6.8',
      '12px',
    ]);
  });

  it.each([
    ['a plain word lights up on hover', {}, 'lens-word lens-word-plain', 'false'],
    ['the selected word', { selected: true }, 'lens-word lens-word-selected', 'true'],
    ['a word of the selected sentence', { inSentence: true }, 'lens-word lens-word-sentence', 'false'],
    ['a word of the range has no fill of its own', { inRange: true }, 'lens-word lens-word-plain', 'false'],
  ])('%s', (_, state, classes, pressed) => {
    buttons.draw([look('w1', state)]);
    expect(button('w1').className).toBe(classes);
    expect(button('w1').getAttribute('aria-pressed')).toBe(pressed);
  });

  it.each([
    ['learning', {}, 'lens-mark lens-mark-learning'],
    ['known', {}, 'lens-mark lens-mark-known'],
    ['new', {}, 'lens-mark lens-mark-new'],
    [null, {}, undefined],
    ['learning', { selected: true }, undefined],
  ] as const)('mark %s %j', (mark, state, classes) => {
    buttons.draw([look('w1', { mark, ...state })]);
    expect(button('w1').querySelector('span')?.className).toBe(classes);
  });

  it('a redraw keeps the elements of the words it keeps and changes only what changed', () => {
    buttons.draw([look('w1', { mark: 'learning' }), look('w2', { reading: 'に' }), look('w3')]);
    const [w1, w3, reading] = [button('w1'), button('w3'), host.children[2]];
    const style_of_w3 = w3.style.cssText;

    // w1 selected (its mark goes), w2 gone with its reading, w4 new in between, w3 moved.
    buttons.draw([
      look('w1', { mark: 'learning', selected: true }),
      look('w4', { reading: 'よ' }),
      look('w3', { rect: { left: 1, top: 2, width: 3, height: 4 } }),
    ]);
    expect(children()).toEqual(['w1', 'w4', '^よ', 'w3']);
    expect(button('w1')).toBe(w1);
    expect(w1.className).toContain('lens-word-selected');
    expect(w1.querySelector('span')).toBeNull();
    expect(button('w3')).toBe(w3);
    expect(w3.style.cssText).not.toBe(style_of_w3);
    expect(w3.style.left).toBe('1px');
    expect(reading.isConnected).toBe(false);

    // Unselected again: the mark comes back; a reading added to a kept word goes right after it.
    buttons.draw([look('w1', { mark: 'learning' }), look('w4', { reading: 'よ' }), look('w3', { reading: 'さん' })]);
    expect(w1.querySelector('span')?.className).toBe('lens-mark lens-mark-learning');
    expect(children()).toEqual(['w1', 'w4', '^よ', 'w3', '^さん']);
  });

  it('follows a new order and an empty list', () => {
    buttons.draw([look('w1'), look('w2'), look('w3')]);
    const kept = [button('w1'), button('w2'), button('w3')];
    buttons.draw([look('w3'), look('w1'), look('w2')]);
    expect(children()).toEqual(['w3', 'w1', 'w2']);
    expect([button('w1'), button('w2'), button('w3')]).toEqual(kept);
    buttons.draw([]);
    expect(host.children).toHaveLength(0);
    buttons.draw([look('w5')]);
    expect(children()).toEqual(['w5']);
  });

  it('finds the button an event happened on, from its mark too', () => {
    buttons.draw([look('w1', { mark: 'new' })]);
    expect(word_button_of(button('w1').querySelector('span'))).toBe(button('w1'));
    expect(word_button_of(button('w1'))).toBe(button('w1'));
    expect(word_button_of(host)).toBeNull();
    expect(word_button_of(null)).toBeNull();
  });
});
