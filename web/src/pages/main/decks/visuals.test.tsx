// @vitest-environment happy-dom
import { MotionGlobalConfig } from 'motion';
import { act } from 'react';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { seeded_source, set_random_source } from '../../../lib/random';
import type { DeckFormValues } from './deck_rules';
import { DeckCard, DeckFormDialog, type DeckCardDeck } from './visuals';
import { use_react_root } from '../../../testing/react_root';

const view = use_react_root();

// happy-dom's animations reject when cancelled; the cards' entrance is not what these tests look at.
MotionGlobalConfig.skipAnimations = true;

beforeEach(() => {
  set_random_source(seeded_source(3));
});
afterEach(() => {
  set_random_source(Math.random);
  vi.restoreAllMocks();
});

const field = (name: string) =>
  [...document.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>('input, textarea')].find((el) =>
    el.closest('label')?.textContent?.startsWith(name),
  )!;
const button = (label: string) =>
  [...document.querySelectorAll('button')].find(
    (b) => b.textContent === label || b.getAttribute('aria-label') === label,
  )!;

function type_into(el: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value')!.set!;
  act(() => {
    setter.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

interface Harness {
  open: boolean;
  submitted: DeckFormValues[];
  closes: number;
  submit: (values: DeckFormValues) => Promise<void>;
}

function render_dialog(h: Harness, initial?: DeckFormValues) {
  act(() =>
    view.root.render(
      <DeckFormDialog
        open={h.open}
        onOpenChange={(open) => {
          if (!open) h.closes += 1;
          h.open = open;
          render_dialog(h, initial);
        }}
        initial={initial}
        title="New deck"
        submitLabel="Create deck"
        onSubmit={(values) => {
          h.submitted.push(values);
          return h.submit(values);
        }}
      />,
    ),
  );
}

function pending() {
  let settle!: (error?: unknown) => void;
  const promise = new Promise<void>((resolve, reject) => (settle = (e) => (e ? reject(e) : resolve())));
  return { promise, settle };
}

describe('the deck dialog', () => {
  it('submits trimmed values with Ctrl+Enter, stays shut while saving, and closes when saved', async () => {
    const save = pending();
    const h: Harness = { open: true, submitted: [], closes: 0, submit: () => save.promise };
    render_dialog(h);
    expect(button('Create deck').disabled).toBe(true);
    type_into(field('Name'), '  Spells  ');
    type_into(field('Description'), ' For the mage tower ');
    act(() => {
      field('Description').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true }));
    });
    expect(h.submitted).toEqual([
      { name: 'Spells', description: 'For the mage tower', icon: '📚', color: expect.any(String) },
    ]);
    expect(h.submitted[0]!.color).not.toBe('slate');

    // Saving: no second submit, no cancel, no Escape.
    expect(button('Cancel').disabled).toBe(true);
    act(() => {
      document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    act(() => {
      field('Description').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', metaKey: true, bubbles: true }));
    });
    expect(h.submitted).toHaveLength(1);
    expect(h.closes).toBe(0);

    await act(async () => save.settle());
    expect(h.closes).toBe(1);
  });

  it('keeps the dialog and its values when saving fails, and says why', async () => {
    const error = vi.spyOn(toast, 'error');
    const h: Harness = { open: true, submitted: [], closes: 0, submit: () => Promise.reject('database is locked') };
    render_dialog(h);
    type_into(field('Name'), 'Potions');
    await act(async () => button('Create deck').click());
    expect(error).toHaveBeenCalledWith("Couldn't save the deck", { description: 'database is locked' });
    expect(h.closes).toBe(0);
    expect(field('Name').value).toBe('Potions');
    expect(button('Create deck').disabled).toBe(false);
  });

  it('starts from the given values on every opening', () => {
    const initial: DeckFormValues = { name: 'Boss fights', description: '', icon: '🦊', color: 'slate' };
    const h: Harness = { open: true, submitted: [], closes: 0, submit: async () => {} };
    render_dialog(h, initial);
    type_into(field('Name'), 'Changed');
    act(() => button('Cancel').click());
    h.open = true;
    render_dialog(h, initial);
    expect(field('Name').value).toBe('Boss fights');
    const icons = [...document.querySelectorAll('[role=radiogroup][aria-label="Deck icon"] [role=radio]')];
    expect(icons).toHaveLength(32);
    expect(icons[0]!.getAttribute('aria-checked')).toBe('true');
    expect(icons[0]!.textContent).toBe('🦊');
    const checked = document.querySelector('[aria-label="Deck color"] [aria-checked=true]');
    expect(checked?.getAttribute('aria-label')).toBe('Slate');
  });
});

describe('a deck card', () => {
  const deck = (over: Partial<DeckCardDeck>): DeckCardDeck => ({
    id: 'd',
    name: 'Spells',
    description: null,
    color: 'violet',
    icon: null,
    lang: 'ja',
    kind: 'custom',
    sort: 0,
    createdAt: 0,
    updatedAt: 0,
    count: 3,
    learning: 2,
    known: 1,
    due: 0,
    ready: 0,
    ...over,
  });

  it.each([
    { over: {}, text: ['3 words · 2 learning · 1 known', '33%', 'Words to study together.'], study: false },
    {
      over: { count: 0, learning: 0, known: 0 },
      text: ['0 words', '0%', 'Empty — add words from your library.'],
      study: false,
    },
    { over: { ready: 2, description: 'Mage tower', kind: 'anki' }, text: ['2 due', 'Mage tower', 'Anki'], study: true },
  ])('shows $text', ({ over, text, study }) => {
    const opened: string[] = [];
    act(() =>
      view.root.render(
        <DeckCard
          deck={deck(over)}
          index={0}
          onOpen={() => opened.push('open')}
          onStudy={() => opened.push('study')}
        />,
      ),
    );
    for (const t of text) expect(view.host.textContent).toContain(t);
    const play = view.host.querySelector<HTMLButtonElement>('button[aria-label="Study Spells"]');
    expect(!!play).toBe(study);
    act(() => {
      play?.click();
      button('Spells').click();
    });
    expect(opened).toEqual(study ? ['study', 'open'] : ['open']);
  });
});
