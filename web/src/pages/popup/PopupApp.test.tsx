// @vitest-environment happy-dom
import { MotionGlobalConfig } from 'motion/react';
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { script_model } from '../../ai/fake_model';
import type { EncounterPayload } from '../../bridge/events';
import { create_cards, save_item, update_item } from '../../engine/items';
import { use_test_library } from '../../engine/testing';
import { PopupApp, toast_line } from './PopupApp';
import { TOAST_MS, close_view, show_encounter, show_toast, usePopup } from './popup_state';
import { use_react_root } from '../../testing/react_root';

// The page environment has no real animation engine; the views' motion only has to end where it should.
MotionGlobalConfig.skipAnimations = true;

// The library's fake shell goes onto the page's own window, so React and the key listener see one window.
const page = window;
const lib = use_test_library();
(globalThis as { window: unknown }).window = page;
page.__VORN__ = lib.fake;

const view = use_react_root();

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'requestAnimationFrame', 'Date'],
  });
  usePopup.setState({ view: 0, payload: null, toast: null });
  view.render(<PopupApp />);
});

afterEach(() => {
  vi.useRealTimers();
});

/** Lets timers up to `ms` from now fire, with every promise callback in between. */
const pass = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const closes = () => lib.native('popup_close');
const text = () => view.host.textContent ?? '';
const buttons = () => [...view.host.querySelectorAll('button')];
const key = (name: string) => act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: name })));

function payload(itemId: string, over: Partial<EncounterPayload> = {}): EncounterPayload {
  return {
    itemId,
    form: 'eat',
    line: 'Time to eat now',
    rect: [0.4, 0.4, 0.1, 0.04],
    monitor: null,
    app: 'Star Quest',
    ...over,
  };
}

async function seed_word(stage = 0, others = ['to drink', 'to sleep', 'to walk', 'house']) {
  const { item } = await save_item({ lang: 'en', term: 'eat', meaning: 'to eat', status: 'learning' });
  await create_cards(item.id, ['recognition']);
  if (stage) await update_item(item.id, { encStage: stage });
  for (const [i, meaning] of others.entries())
    await save_item({ lang: 'en', term: `other${i}`, meaning, status: 'new' });
  lib.fake.calls.length = 0;
  return item.id;
}

async function show(p: EncounterPayload) {
  act(() => show_encounter(p));
  await pass();
}

describe('the multiple-choice quiz', () => {
  it('shows the word in its line, takes a digit, records the answer and closes 1.5 s after the writes', async () => {
    const id = await seed_word();
    await show(payload(id));
    expect(text()).toContain('Encounter');
    expect(text()).toContain('in Star Quest');
    expect(text()).toContain('Pick one');
    expect(view.host.querySelector('mark')?.textContent).toBe('eat');
    expect(view.host.querySelector('[data-testid="encounter-line"]')?.textContent).toBe('Time to eat now');
    const options = buttons().filter((b) => /^[1-4]/.test(b.textContent ?? ''));
    const shown = options.map((b) => b.textContent!.slice(1));
    expect(shown).toHaveLength(4);
    expect(shown).toContain('to eat');
    expect(shown.every((m) => ['to eat', 'to drink', 'to sleep', 'to walk', 'house'].includes(m))).toBe(true);
    const right = options.findIndex((b) => b.textContent!.endsWith('to eat'));

    await key(String(right + 1));
    expect(text()).toContain('Correct!');
    expect(text()).toContain('+4 XP');
    expect(view.host.querySelector('[data-testid="encounter-countdown"]')).toBeNull();
    expect(lib.rows('SELECT kind, correct, answer, source FROM encounters')).toEqual([
      { kind: 'mc', correct: 1, answer: 'to eat', source: 'Star Quest' },
    ]);
    expect(lib.rows('SELECT enc_streak, enc_count FROM items WHERE id = $1', [id])).toEqual([
      { enc_streak: 1, enc_count: 1 },
    ]);

    await pass(1499);
    expect(closes()).toEqual([]);
    await pass(1);
    await pass(20);
    expect(closes()).toEqual([{ reactivate: true }]);
    expect(view.host.innerHTML).toBe('');
  });

  it('offers no choices when there are too few other meanings: Reveal, then Forgot counts wrong', async () => {
    const id = await seed_word(0, ['EAT!', 'to eat', 'dog', 'dog']);
    await show(payload(id, { preview: true, app: null, line: 'eat' }));
    expect(text()).toContain('Preview');
    expect(text()).toContain('Recall it');
    act(() =>
      buttons()
        .find((b) => b.textContent === 'Do you remember? Reveal')!
        .click(),
    );
    act(() =>
      buttons()
        .find((b) => b.textContent === 'Forgot')!
        .click(),
    );
    await pass();
    expect(text()).toContain('Not quite');
    expect(text()).toContain('+1 XP');
    expect(lib.rows('SELECT kind, correct, answer, source FROM encounters')).toEqual([
      { kind: 'mc', correct: 0, answer: 'forgot', source: null },
    ]);
  });
});

describe('while the choices load', () => {
  it('shows the word, its line and the countdown at once; keys pick nothing until the choices come', async () => {
    const id = await seed_word();
    const answer = lib.fake.answer;
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    lib.fake.answer = async (cmd, args) => {
      if (String((args as { query?: string } | undefined)?.query).includes('ORDER BY random()')) await held;
      return answer(cmd, args);
    };
    try {
      await show(payload(id));
      expect(text()).toContain('eat');
      expect(view.host.querySelector('[data-testid="encounter-line"]')?.textContent).toBe('Time to eat now');
      expect(view.host.querySelector('[data-testid="encounter-countdown"]')).not.toBeNull();
      expect(view.host.querySelector('[data-testid="encounter-choices-loading"]')).not.toBeNull();
      expect(text()).not.toContain('Recall it');
      expect(text()).not.toContain('Reveal');
      await key('1');
      expect(lib.rows('SELECT * FROM encounters')).toEqual([]);

      release();
      await pass();
      expect(view.host.querySelector('[data-testid="encounter-choices-loading"]')).toBeNull();
      expect(text()).toContain('Pick one');
      expect(buttons().filter((b) => /^[1-4]/.test(b.textContent ?? ''))).toHaveLength(4);
    } finally {
      lib.fake.answer = answer;
    }
  });
});

describe('the typed quiz', () => {
  async function type_and_check(answer: string) {
    const input = view.host.querySelector('input')!;
    act(() => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setter.call(input, answer);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    act(() => view.host.querySelector('form')!.requestSubmit());
    await pass();
  }

  it('focuses the field, accepts a close answer without the grader', async () => {
    const id = await seed_word(1);
    await show(payload(id));
    expect(text()).toContain('Type it');
    await pass(50);
    expect(document.activeElement).toBe(view.host.querySelector('input'));
    await type_and_check('To Eat!');
    expect(text()).toContain('Correct!');
    expect(text()).toContain('+6 XP');
    expect(lib.native('ai_chat')).toEqual([]);
  });

  it('asks the grader about an answer that does not match, and shows its feedback and the meaning', async () => {
    const id = await seed_word(1);
    const sent = script_model(lib, [
      { text: '{"correct": false, "score": 0.1, "feedback": "Food is a noun; this is the verb."}' },
    ]);
    await show(payload(id));
    await type_and_check('food');
    expect(sent).toHaveLength(1);
    expect(sent[0].temperature).toBe(0);
    expect(text()).toContain('Food is a noun; this is the verb.');
    expect(text()).toContain('Answer: to eat');
    expect(lib.rows('SELECT enc_stage, enc_streak FROM items WHERE id = $1', [id])).toEqual([
      { enc_stage: 0, enc_streak: 0 },
    ]);
  });

  it('counts the answer wrong with no note when the grader fails', async () => {
    const id = await seed_word(1);
    script_model(lib, [{ error: 'VORN:offline:no network' }]);
    await show(payload(id));
    await type_and_check('food');
    expect(text()).toContain('Not quite — back to multiple choice');
  });
});

describe('closing', () => {
  it('closes an untouched quiz when its countdown ends, with nothing written', async () => {
    lib.settings({ encounters: { autoDismissSec: 2 } });
    const id = await seed_word();
    await show(payload(id));
    await pass(1900);
    expect(closes()).toEqual([]);
    await pass(200);
    expect(closes()).toEqual([{ reactivate: false }]);
    expect(lib.rows('SELECT COUNT(*) AS n FROM encounters')).toEqual([{ n: 0 }]);
  });

  it('a key press stops the countdown for good; Escape closes with reactivate', async () => {
    lib.settings({ encounters: { autoDismissSec: 1 } });
    const id = await seed_word();
    await show(payload(id));
    await key('Shift');
    expect(view.host.querySelector('[data-testid="encounter-countdown"]')).toBeNull();
    await pass(5000);
    expect(closes()).toEqual([]);
    await key('Escape');
    await pass(20);
    expect(closes()).toEqual([{ reactivate: true }]);
  });

  it('closes at once, with nothing written, when the item is gone', async () => {
    await show(payload('no-such-item'));
    await pass(20);
    expect(closes()).toEqual([{ reactivate: false }]);
    expect(lib.rows('SELECT COUNT(*) AS n FROM encounters')).toEqual([{ n: 0 }]);
  });

  it("an answered quiz's close delay does not close the quiz that replaced it", async () => {
    const id = await seed_word();
    await show(payload(id));
    const right = buttons().findIndex((b) => b.textContent!.endsWith('to eat'));
    act(() => buttons()[right].click());
    await pass(100);
    await show(payload(id, { preview: true, app: null }));
    await pass(2000);
    expect(closes()).toEqual([]);
    expect(text()).toContain('Preview');
    // The answer's writes completed all the same.
    expect(lib.rows('SELECT COUNT(*) AS n FROM encounters')).toEqual([{ n: 1 }]);
  });

  it('a notice replaces the quiz and closes without reactivate after 1.8 s, unless a newer view came', async () => {
    const id = await seed_word();
    await show(payload(id));
    act(() => show_toast({ kind: 'encounters', enabled: true, terms: 3 }));
    expect(text()).toContain('Encounters on');
    expect(text()).toContain("Watching for 3 words you're learning");
    await pass(TOAST_MS + 20);
    expect(closes()).toEqual([{ reactivate: false }]);

    act(() => show_toast({ kind: 'encounters', enabled: false, terms: 0 }));
    await show(payload(id));
    await pass(TOAST_MS + 20);
    expect(closes()).toHaveLength(1);
    expect(text()).toContain('Pick one');
    expect(close_view(usePopup.getState().view - 1, false)).toBe(false);
  });

  it.each([
    [true, 0, "Watching for 0 words you're learning"],
    [true, 1, "Watching for 1 word you're learning"],
    [true, 2, "Watching for 2 words you're learning"],
    [false, 5, "Talvenix won't quiz you in-game"],
  ])('a notice with enabled %s and %i terms reads %j', (enabled, terms, line) => {
    expect(toast_line({ enabled, terms })).toBe(line);
  });
});
