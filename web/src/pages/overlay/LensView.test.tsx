// @vitest-environment happy-dom
import { MotionGlobalConfig } from 'motion';
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ATTENTION_EVENT } from '../../ai/client';
import { speak } from '../../ai/speech';
import { fake_shell } from '../../bridge/fake_shell';
import { build_lens_layout, reading_order, sentence_text, word_key, type LensWord } from './layout';
import { LensView } from './LensView';
import { lens_store, type LensMode, type Selection } from './state';
import { line, ocr_of, plain_tokens, session_of } from './testing';
import { use_react_root } from '../../testing/react_root';

vi.mock('../../ai/client', async (original) => ({
  ...(await original<typeof import('../../ai/client')>()),
  normalize_tokens: (list: unknown) => plain_tokens(list),
}));
vi.mock('../../ai/speech', () => ({ speak: vi.fn(), stop_speaking: vi.fn() }));
vi.mock('../../engine/usage', () => ({ track_event: vi.fn() }));
vi.mock('../../engine/decks', () => ({ list_decks: vi.fn(() => Promise.resolve([])) }));
vi.mock('./lookups', () => ({
  prefetch_glosses: vi.fn(() => Promise.resolve()),
  refresh_status: vi.fn(() => Promise.resolve()),
  lookup_word: vi.fn(() => Promise.resolve()),
  gloss_block: vi.fn(() => Promise.resolve()),
  analyze_sentence: vi.fn(() => Promise.resolve()),
}));
vi.mock('./saving', () => ({
  save_word: vi.fn(() => Promise.resolve({})),
  set_word_status: vi.fn(() => Promise.resolve()),
  persist_capture: vi.fn(() => Promise.resolve()),
}));

// happy-dom's animations reject when cancelled; the panel's motion is not what these tests look at.
MotionGlobalConfig.skipAnimations = true;

// Three blocks far apart: two sentences, one, and a single word.
const OCR = ocr_of([
  line('Hello there. How are you?', [0.1, 0.1, 0.5, 0.05]),
  line('Open the door', [0.1, 0.5, 0.3, 0.05]),
  line('Go', [0.1, 0.85, 0.05, 0.05]),
]);
const layout = build_lens_layout(OCR, 'en');
const order = reading_order(layout);

function w(text: string, block?: number): LensWord {
  const found = order.find((x) => x.text === text && (block === undefined || x.block === block));
  if (!found) throw new Error(`no word ${text}`);
  return found;
}
const word = (text: string): Selection => ({ kind: 'word', line: w(text).line, index: w(text).start });
const range = (from: string, to: string, anchor: string): Selection => ({
  kind: 'range',
  block: w(from).block,
  start: w(from).bStart,
  end: w(to).bEnd,
  anchor: w(anchor).bStart,
});
const block = (b: number): Selection => ({ kind: 'block', block: b });
const sentence = (b: number, s: number) => ({ kind: 'sentence', block: b, sentence: s }) as const;

const close = vi.fn();

/** The Lens drawn over its session, with what its first effects asked for answered. */
async function mount(mode: LensMode = 'overlay') {
  lens_store.getState().open(session_of('cap-1', 'en', OCR), { mode });
  view.render(<LensView onClose={close} />);
  await act(async () => {});
}

async function press(key: string, mods: KeyboardEventInit = {}, target: EventTarget = window): Promise<KeyboardEvent> {
  const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods });
  await act(async () => {
    target.dispatchEvent(e);
  });
  return e;
}

function button(text: string, b?: number): HTMLElement {
  const found = view.host.querySelector<HTMLElement>(`[data-word="${w(text, b).key}"]`);
  if (!found) throw new Error(`no button for ${text}`);
  return found;
}

async function mouse(target: Element | Window, type: string, init: MouseEventInit = {}) {
  await act(async () => {
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...init }));
  });
}

/** The button let go over an element: the release and the click it makes come in one task, as in the browser. */
async function release_on(target: Element) {
  await act(async () => {
    window.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, cancelable: true, button: 0 }));
    target.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));
  });
}

/** The pointer moving from one element onto another, as the browser reports it. */
async function move(from: Element | null, to: Element, init: MouseEventInit = {}) {
  if (from) await mouse(from, 'mouseout', { ...init, relatedTarget: to });
  await mouse(to, 'mouseover', { ...init, relatedTarget: from });
}

const background = () => mouse(view.host.querySelector('[data-testid="lens-picture"]')!, 'mousedown');

beforeEach(() => {
  close.mockClear();
  vi.mocked(speak).mockClear();
});

afterEach(() => {
  lens_store.getState().reset();
});
// After the reset, so that the view is gone before its store empties.
const view = use_react_root();

describe('keys move the selection', () => {
  const cases: [string, Selection | null, string, KeyboardEventInit, Selection | null][] = [
    ['nothing, Arrow Up: the first block', null, 'ArrowUp', {}, block(0)],
    ['nothing, Tab: the first block', null, 'Tab', {}, block(0)],
    ['nothing, Shift+Tab: the last block', null, 'Tab', { shiftKey: true }, block(2)],
    ['a word, Tab: the next block', word('door'), 'Tab', {}, block(2)],
    ['the last block, Tab: wraps to the first', block(2), 'Tab', {}, block(0)],
    ['the first block, Shift+Tab: wraps to the last', sentence(0, 1), 'Tab', { shiftKey: true }, block(2)],
    ['a block, Arrow Down: its first sentence', block(0), 'ArrowDown', {}, sentence(0, 0)],
    ['a sentence, Arrow Down: its first word', sentence(0, 1), 'ArrowDown', {}, word('How')],
    ['a word, Arrow Up: its sentence', word('are'), 'ArrowUp', {}, sentence(0, 1)],
    ['a range, Arrow Up: the sentence of its first word', range('How', 'you', 'How'), 'ArrowUp', {}, sentence(0, 1)],
    ['a sentence, Arrow Up: its block', sentence(0, 1), 'ArrowUp', {}, block(0)],
    ['a block, Arrow Up: stays', block(1), 'ArrowUp', {}, block(1)],
    ['nothing, Arrow Right: the first word', null, 'ArrowRight', {}, word('Hello')],
    ['nothing, Arrow Left: the last word', null, 'ArrowLeft', {}, word('Go')],
    ['the last word of the screen, Arrow Right: the first', word('Go'), 'ArrowRight', {}, word('Hello')],
    ['the first word, Arrow Left: the last', word('Hello'), 'ArrowLeft', {}, word('Go')],
    ['a word, Arrow Right: the next in reading order across blocks', word('you'), 'ArrowRight', {}, word('Open')],
    ['a block, Arrow Right: its first word', block(1), 'ArrowRight', {}, word('Open')],
    ['a sentence, Arrow Left: its first word', sentence(0, 1), 'ArrowLeft', {}, word('How')],
    [
      'a word, Shift+Right: a range from it',
      word('there'),
      'ArrowRight',
      { shiftKey: true },
      range('there', 'How', 'there'),
    ],
    [
      'a word, Shift+Left: a range back from it',
      word('How'),
      'ArrowLeft',
      { shiftKey: true },
      range('there', 'How', 'How'),
    ],
    [
      'a range, Shift+Right: grows at the end away from the anchor',
      range('How', 'are', 'How'),
      'ArrowRight',
      { shiftKey: true },
      range('How', 'you', 'How'),
    ],
    [
      'a range anchored at its end, Shift+Right: shrinks from the start',
      range('How', 'you', 'you'),
      'ArrowRight',
      { shiftKey: true },
      range('are', 'you', 'you'),
    ],
    [
      'a range shrunk to its anchor: the word',
      range('are', 'you', 'you'),
      'ArrowRight',
      { shiftKey: true },
      word('you'),
    ],
    [
      'a range at the end of its block, Shift+Right: unchanged',
      range('How', 'you', 'How'),
      'ArrowRight',
      { shiftKey: true },
      range('How', 'you', 'How'),
    ],
    ['a range, Arrow Right: its last word', range('How', 'you', 'How'), 'ArrowRight', {}, word('you')],
    ['a range, Arrow Left: its first word', range('How', 'you', 'How'), 'ArrowLeft', {}, word('How')],
  ];
  it.each(cases)('%s', async (_name, from, key, mods, to) => {
    await mount();
    act(() => lens_store.setState({ selection: from }));
    const e = await press(key, mods);
    expect(lens_store.getState().selection).toEqual(to);
    expect(e.defaultPrevented).toBe(true);
  });

  it('a key move keeps the parent', async () => {
    await mount();
    act(() => lens_store.setState({ selection: word('How'), parent: sentence(0, 1) }));
    await press('ArrowRight');
    expect(lens_store.getState()).toMatchObject({ selection: word('are'), parent: sentence(0, 1) });
  });

  it('a screen without words stays as it is on the arrows', async () => {
    lens_store.getState().open(session_of('cap-2', 'en', ocr_of([])), { mode: 'overlay' });
    view.render(<LensView onClose={close} />);
    await press('ArrowRight');
    await press('ArrowUp');
    expect(lens_store.getState().selection).toBeNull();
    expect(view.host.textContent).toContain('No text found on this screen');
  });
});

describe('Escape and the background', () => {
  it('a press on the dim area goes back to the sentence, then clears, then closes the overlay Lens', async () => {
    await mount();
    act(() => lens_store.setState({ selection: word('are'), parent: sentence(0, 1) }));
    await background();
    expect(lens_store.getState()).toMatchObject({ selection: sentence(0, 1), parent: null });
    await background();
    expect(lens_store.getState().selection).toBeNull();
    expect(close).not.toHaveBeenCalled();
    await background();
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('the embedded Lens is not closed by the background, but by Escape', async () => {
    await mount('embedded');
    await mouse(view.host.querySelector('[data-testid="lens-embedded"]')!, 'mousedown');
    expect(close).not.toHaveBeenCalled();
    await press('Escape');
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('an open Ask panel closes first, keeping the selection', async () => {
    await mount();
    act(() => lens_store.setState({ selection: word('are'), askOpen: true }));
    const e = await press('Escape');
    expect(lens_store.getState()).toMatchObject({ askOpen: false, selection: word('are') });
    expect(e.defaultPrevented).toBe(true);
    act(() => lens_store.setState({ askOpen: true }));
    await background();
    expect(lens_store.getState()).toMatchObject({ askOpen: false, selection: word('are') });
    await press('Escape');
    await press('Escape');
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('no close is passed on while the Lens is closing', async () => {
    await mount();
    act(() => lens_store.setState({ closing: true }));
    await press('Escape');
    await background();
    expect(close).not.toHaveBeenCalled();
  });
});

describe('letter keys', () => {
  it('switch translations, freeze and Ask, ignoring them with Ctrl, Alt or Meta and from inputs', async () => {
    await mount();
    await press('t');
    expect(lens_store.getState().showTranslations).toBe(true);
    await press('T', { shiftKey: true });
    expect(lens_store.getState().showTranslations).toBe(false);
    for (const mods of [{ ctrlKey: true }, { altKey: true }, { metaKey: true }]) await press('t', mods);
    expect(lens_store.getState().showTranslations).toBe(false);
    await press('f');
    expect(lens_store.getState().freeze).toBe(false);
    const input = document.createElement('input');
    view.host.append(input);
    await press('t', {}, input);
    await press('Escape', {}, input);
    expect(lens_store.getState().showTranslations).toBe(false);
    expect(close).not.toHaveBeenCalled();
    const e = await press('/');
    expect(lens_store.getState().askOpen).toBe(true);
    expect(e.defaultPrevented).toBe(true);
    expect((await press('t')).defaultPrevented).toBe(false);
  });

  it('F does nothing in the embedded Lens; T does', async () => {
    await mount('embedded');
    await press('f');
    await press('t');
    expect(lens_store.getState()).toMatchObject({ freeze: true, showTranslations: true });
  });

  it('Space reads the word, else the sentence, the range or the block', async () => {
    await mount();
    const cases: [Selection | null, string | null][] = [
      [word('door'), 'door'],
      [sentence(0, 1), 'How are you?'],
      [range('there', 'How', 'there'), 'there. How'],
      [block(1), 'Open the door'],
      [null, null],
    ];
    for (const [selection, spoken] of cases) {
      vi.mocked(speak).mockClear();
      act(() => lens_store.setState({ selection }));
      await press(' ', { ctrlKey: true });
      expect(vi.mocked(speak).mock.calls).toEqual(spoken ? [[spoken, 'en']] : []);
    }
  });

  it('S, L, K and I act on the current word only', async () => {
    const saving = await import('./saving');
    await mount();
    await press('s');
    expect(saving.save_word).not.toHaveBeenCalled();
    act(() => lens_store.setState({ selection: word('door') }));
    await press('Enter');
    await press('k');
    expect(vi.mocked(saving.save_word).mock.calls[0][1].text).toBe('door');
    expect(vi.mocked(saving.set_word_status).mock.calls[0][2]).toBe('known');
  });
});

describe('keys on the controls of the Lens', () => {
  it('Enter and Space on a focused button press the button only; on a word of the picture they are the Lens keys', async () => {
    const saving = await import('./saving');
    vi.mocked(saving.save_word).mockClear();
    await mount();
    act(() => lens_store.setState({ selection: word('door') }));
    const panel = view.host.querySelector<HTMLElement>('[data-testid="word-panel"]')!;
    for (const control of [panel.querySelector('[role="tab"]')!, panel.querySelector('button')!]) {
      expect((await press('Enter', {}, control)).defaultPrevented).toBe(false);
      expect((await press(' ', {}, control)).defaultPrevented).toBe(false);
    }
    expect(saving.save_word).not.toHaveBeenCalled();
    expect(speak).not.toHaveBeenCalled();
    await press('Enter', {}, button('door'));
    await press(' ', {}, button('door'));
    expect(vi.mocked(saving.save_word).mock.calls.map((c) => c[1].text)).toEqual(['door']);
    expect(vi.mocked(speak).mock.calls).toEqual([['door', 'en']]);
  });

  it('keys pressed in a dialog or menu over the Lens are its own: Escape there leaves the Lens open', async () => {
    await mount();
    for (const role of ['menu', 'dialog']) {
      const layer = document.createElement('div');
      layer.setAttribute('role', role);
      const control = layer.appendChild(document.createElement('button'));
      document.body.append(layer);
      act(() => lens_store.setState({ selection: word('door') }));
      await press('Escape', {}, control);
      await press('t', {}, control);
      await press('ArrowRight', {}, control);
      expect(close, role).not.toHaveBeenCalled();
      expect(lens_store.getState().showTranslations, role).toBe(false);
      expect(lens_store.getState().selection, role).toEqual(word('door'));
      layer.remove();
    }
    const dialog = document.createElement('div');
    dialog.setAttribute('role', 'dialog');
    document.body.append(dialog);
    try {
      // The Lens's own word panel is a dialog too, and its keys stay the Lens's.
      act(() => lens_store.setState({ selection: word('door') }));
      await press('t', {}, view.host.querySelector('[data-testid="word-panel"]')!);
      expect(lens_store.getState().showTranslations).toBe(true);
    } finally {
      dialog.remove();
    }
  });

  it('C copies through the shell when the clipboard of the page refuses', async () => {
    const shell = fake_shell('main');
    window.__VORN__ = shell;
    const refuse = vi.fn(() => Promise.reject(new DOMException('not focused', 'NotAllowedError')));
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText: refuse } });
    try {
      await mount('embedded');
      act(() => lens_store.setState({ selection: block(1) }));
      await press('c');
      await vi.waitFor(() =>
        expect(shell.calls.filter((c) => c.cmd.includes('clipboard')).map((c) => c.args)).toEqual([
          { text: 'Open the door' },
        ]),
      );
      expect(refuse).toHaveBeenCalledWith('Open the door');
    } finally {
      vi.unstubAllGlobals();
      delete window.__VORN__;
    }
  });
});

describe('signed out', () => {
  const refused = () =>
    act(() =>
      window.dispatchEvent(
        new CustomEvent(ATTENTION_EVENT, { detail: { code: 'signed_out', message: 'Sign in first' } }),
      ),
    );
  const door_key = () => word_key('en', 'door', sentence_text(layout.blocks[1], 0));

  it('a word shows the sign-in message with its button: no loading, no error, no Retry, nothing asked', async () => {
    const lookups = await import('./lookups');
    await mount();
    refused();
    vi.mocked(lookups.lookup_word).mockClear();
    // The word's own lookup was refused just before.
    act(() =>
      lens_store.setState({
        words: { [door_key()]: { status: 'error', error: 'Sign in first' } },
        selection: word('door'),
      }),
    );
    const panel = view.host.querySelector<HTMLElement>('[data-testid="word-panel"]')!;
    expect(panel.querySelector('[data-testid="lens-signin-note"]')?.textContent).toBe(
      'Sign in to see what words mean.Sign in',
    );
    expect(panel.querySelector('[role="alert"], [role="tablist"], .animate-pulse')).toBeNull();
    expect(panel.textContent).not.toContain('Retry');
    expect(lookups.lookup_word).not.toHaveBeenCalled();
    // A word looked up before the sign-out keeps its answer.
    act(() => lens_store.setState({ words: { [door_key()]: { status: 'done', data: { gloss: 'porte' } } } }));
    expect(panel.querySelector('[data-testid="lens-signin-note"]')).toBeNull();
    expect(panel.textContent).toContain('porte');
  });

  it('T says why it does nothing and stays off; translations already there still show', async () => {
    const kit = await import('../../ui/kit');
    const shown = vi.spyOn(kit.toast, 'info');
    await mount();
    refused();
    await press('t');
    expect(lens_store.getState().showTranslations).toBe(false);
    expect(shown.mock.calls.map((c) => c[0])).toEqual(['Sign in to see what words mean.']);
    act(() =>
      lens_store
        .getState()
        .setGloss(1, { status: 'done', data: { translation: 'Ouvre la porte', tokens: [], sentences: [] } }, true),
    );
    await press('t');
    expect(lens_store.getState().showTranslations).toBe(true);
    shown.mockRestore();
  });

  it('Sign in: the overlay closes and brings the main window; the embedded Lens asks the main window to sign in', async () => {
    const shell = fake_shell('overlay');
    window.__VORN__ = shell;
    const asked = vi.fn();
    window.addEventListener(ATTENTION_EVENT, asked);
    try {
      for (const mode of ['overlay', 'embedded'] as const) {
        close.mockClear();
        asked.mockClear();
        await mount(mode);
        refused();
        // The sentence panel's note: the embedded word panel needs a measured picture.
        const lookups = await import('./lookups');
        vi.mocked(lookups.analyze_sentence).mockClear();
        act(() => lens_store.setState({ selection: sentence(1, 0) }));
        expect(lookups.analyze_sentence).not.toHaveBeenCalled();
        const note = view.host.querySelector<HTMLElement>(
          '[data-testid="sentence-panel"] [data-testid="lens-signin-note"]',
        )!;
        asked.mockClear();
        await act(async () => note.querySelector('button')!.click());
        if (mode === 'overlay') {
          expect(close).toHaveBeenCalledTimes(1);
          expect(shell.calls.map((c) => c.cmd)).toContain('show_main');
          expect(asked).not.toHaveBeenCalled();
        } else {
          expect(close).not.toHaveBeenCalled();
          expect(asked.mock.calls.map(([e]) => (e as CustomEvent).detail)).toEqual([
            expect.objectContaining({ code: 'signed_out', asked: true }),
          ]);
        }
        act(() => lens_store.getState().reset());
      }
    } finally {
      window.removeEventListener(ATTENTION_EVENT, asked);
      delete window.__VORN__;
    }
  });
});

describe('the mouse on words', () => {
  it('a click selects a word inside the selected sentence; a click elsewhere has no parent', async () => {
    await mount();
    act(() => lens_store.setState({ selection: sentence(0, 1) }));
    await mouse(button('are'), 'click');
    expect(lens_store.getState()).toMatchObject({ selection: word('are'), parent: sentence(0, 1) });
    await mouse(button('you'), 'click');
    expect(lens_store.getState()).toMatchObject({ selection: word('you'), parent: sentence(0, 1) });
    await mouse(button('Hello'), 'click');
    expect(lens_store.getState()).toMatchObject({ selection: word('Hello'), parent: null });
  });

  it('Shift-click extends from the word within its block, and starts afresh in another block', async () => {
    await mount();
    await mouse(button('there'), 'click');
    await mouse(button('are'), 'click', { shiftKey: true });
    expect(lens_store.getState().selection).toEqual(range('there', 'are', 'there'));
    await mouse(button('Hello'), 'click', { shiftKey: true });
    expect(lens_store.getState().selection).toEqual(range('Hello', 'there', 'there'));
    await mouse(button('door'), 'click', { shiftKey: true });
    expect(lens_store.getState().selection).toEqual(word('door'));
  });

  it('a drag selects a range in the pressed block and the click ending it is swallowed', async () => {
    await mount();
    await mouse(button('there'), 'mousedown');
    await move(button('there'), button('How'), { buttons: 1 });
    await move(button('How'), button('door'), { buttons: 1 });
    await move(button('door'), button('are'), { buttons: 1 });
    expect(lens_store.getState().selection).toEqual(range('there', 'are', 'there'));
    await release_on(button('are'));
    expect(lens_store.getState().selection).toEqual(range('there', 'are', 'there'));
  });

  it('a drag back onto the pressed word leaves that word, and its closing click does not re-select', async () => {
    await mount();
    act(() => lens_store.setState({ selection: sentence(0, 1) }));
    await mouse(button('How'), 'mousedown');
    await move(button('How'), button('are'), { buttons: 1 });
    await move(button('are'), button('How'), { buttons: 1 });
    await release_on(button('How'));
    expect(lens_store.getState()).toMatchObject({ selection: word('How'), parent: null });
  });

  it('hovering sets and clears the hovered word', async () => {
    await mount();
    await move(null, button('door'));
    expect(lens_store.getState().hover).toBe(w('door').key);
    await move(button('door'), button('Go'));
    expect(lens_store.getState().hover).toBe(w('Go').key);
    await move(button('Go'), view.host.querySelector('[data-testid="lens-picture"]')!);
    expect(lens_store.getState().hover).toBeNull();
  });
});
