// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake_shell, install_shell, type FakeShell } from '../../../bridge/fake_shell';
import { PAGE_DEFAULTS, SettingsMirror } from '../../../stores/settings';
import { use_react_root } from '../../../testing/react_root';
import { Onboarding } from './Onboarding';

const view = use_react_root();

const track_event = vi.hoisted(() => vi.fn());
vi.mock('../../../engine/usage', () => ({ track_event }));

// Work the wizard leaves for after the next paint, run by the test when it paints.
const after_paint = vi.hoisted(() => new Set<() => void>());
vi.mock('../../../lib/pacing', () => ({
  after_next_paint: (work: () => void) => {
    after_paint.add(work);
    return () => after_paint.delete(work);
  },
}));
const paint = () =>
  act(async () => {
    const works = [...after_paint];
    after_paint.clear();
    works.forEach((work) => work());
  });

/** The fades the wizard starts, each finished by the test as the engine would at its end. */
interface Fade {
  opacity: unknown;
  delay: number;
  animation: { startTime: number | null; playState: string };
  finish(): void;
  cancelled: boolean;
}
let fades: Fade[] = [];

function fake_animate(this: Element, keyframes: unknown, options?: number | KeyframeAnimationOptions) {
  let finish!: () => void;
  const finished = new Promise<void>((resolve) => (finish = resolve));
  const animation = {
    startTime: (1000 + fades.length * 10) as number | null,
    playState: 'running',
    ready: Promise.resolve(),
    finished,
    effect: { getComputedTiming: () => ({ progress: 0.5 }) },
    cancel: () => (fade.cancelled = true),
  };
  const fade: Fade = {
    opacity: (keyframes as { opacity: unknown }).opacity,
    delay: typeof options === 'object' ? Number(options.delay ?? 0) : 0,
    animation,
    finish: () => {
      animation.playState = 'finished';
      finish();
    },
    cancelled: false,
  };
  fades.push(fade);
  return animation as unknown as Animation;
}

let shell: FakeShell;
beforeEach(() => {
  fades = [];
  after_paint.clear();
  vi.spyOn(Element.prototype, 'animate').mockImplementation(fake_animate);
  shell = fake_shell();
  // The store answers its whole document to a change.
  shell.answer = (cmd) =>
    Promise.resolve(cmd === 'ai_status' ? [] : cmd === 'settings_set' ? SettingsMirror.getState().s : null);
  install_shell(shell);
  track_event.mockClear();
});
afterEach(() => {
  vi.restoreAllMocks();
  act(() => SettingsMirror.setState({ s: PAGE_DEFAULTS, loaded: false }));
});

const open_at = async (step: number) => {
  SettingsMirror.setState({ s: { ...PAGE_DEFAULTS, onboardingStep: step }, loaded: true });
  await act(async () => view.root.render(<Onboarding />)); // and the provider keys' answer
};
const button = (text: string) =>
  [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text && !b.closest('[inert]'))!;
/** Headings of the layers: [text, out of reach (rendered ahead, not shown yet)]. */
const headings = () =>
  [...document.querySelectorAll('h1')].map((h) => [h.textContent, !!h.closest('[inert][aria-hidden]')]);
const heading = (text: string) => [...document.querySelectorAll('h1')].find((h) => h.textContent === text)!;
const fades_out = () => fades.filter((f) => (f.opacity as number[])[1] === 0);
const end_fade_out = () =>
  act(async () => {
    fades_out()
      .filter((f) => !f.cancelled)
      .at(-1)!
      .finish();
  });
/** Waits for the steps next to the current one to be rendered ahead, hidden. */
const neighbours_ready = async (...titles: string[]) => {
  await paint();
  expect(
    headings()
      .filter(([, hidden]) => hidden)
      .map(([text]) => text),
  ).toEqual(titles);
};

describe('a step change', () => {
  it("renders the neighbours hidden once a step is shown, so a change only starts both fades, the fade-in timed to the fade-out's end", async () => {
    await open_at(2);
    expect(fades).toEqual([]); // the step the wizard opens on does not fade in
    await neighbours_ready('What are you learning?', 'How Talvenix works');
    expect(headings()).toContainEqual(['A bit about you', false]);
    const ahead = heading('How Talvenix works');

    await act(async () => button('Continue').click());
    const [out, fade_in] = fades;
    expect(fades.map((f) => [f.opacity, f.delay])).toEqual([
      [[1, 0], 0],
      [[0, 1], 140],
    ]);
    expect(fade_in.animation.startTime).toBe(out.animation.startTime);
    expect(heading('How Talvenix works')).toBe(ahead); // the step rendered ahead, not a new one
    expect(headings()).toContainEqual(['A bit about you', false]);
    expect(document.querySelector('[data-step]')!.getAttribute('data-step')).toBe('about');
    expect(SettingsMirror.getState().s.onboardingStep).toBe(3);

    await end_fade_out();
    expect(headings()).toEqual([
      ['What are you learning?', true],
      ['A bit about you', true],
      ['How Talvenix works', false],
    ]);
    expect(document.querySelector('[data-step]')!.getAttribute('data-step')).toBe('how');
    expect([fades.length, fade_in.cancelled]).toEqual([2, false]); // the fade-in goes on

    // Once the fade-in is over, the new neighbours are rendered and the step two moves away is dropped.
    await act(async () => fade_in.finish());
    await neighbours_ready('A bit about you', 'Sign in to unlock the AI');
  });

  it("a step not rendered yet renders behind the fade-out, its fade-in still timed to the fade-out's end", async () => {
    await open_at(2);
    expect(headings()).toEqual([['A bit about you', false]]);
    await act(async () => button('Continue').click()); // before the neighbours are rendered
    await neighbours_ready('How Talvenix works');
    const [out, fade_in] = fades;
    expect(fades.map((f) => [f.opacity, f.delay])).toEqual([
      [[1, 0], 0],
      [[0, 1], 140],
    ]);
    expect(fade_in.animation.startTime).toBe(out.animation.startTime);
    await end_fade_out();
    expect(headings()).toContainEqual(['How Talvenix works', false]);
  });

  it('going back during the fade-out returns to the step that was leaving, fading it in again', async () => {
    await open_at(2);
    await neighbours_ready('What are you learning?', 'How Talvenix works');
    await act(async () => button('Continue').click());
    await act(async () => button('Back').click());
    await end_fade_out();
    expect(headings().filter(([, hidden]) => !hidden)).toEqual([['A bit about you', false]]);
    expect(fades.filter((f) => !f.cancelled).map((f) => [f.opacity, f.delay])).toEqual([[[0, 1], 0]]);
    expect(SettingsMirror.getState().s.onboardingStep).toBe(2);
  });

  it('gives the account step its e-mail field focused once shown, and the try step listens only while shown', async () => {
    await open_at(3);
    await neighbours_ready('A bit about you', 'Sign in to unlock the AI');
    await act(async () => button('Continue').click());
    expect(document.activeElement?.getAttribute('aria-label')).not.toBe('Email');
    await end_fade_out();
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Email');

    await act(async () => button('Skip for now').click());
    expect(shell.subscriptions.map((s) => s.event)).not.toContain('lens://opened');
    await end_fade_out();
    expect(headings().filter(([, hidden]) => !hidden)).toEqual([['Try it in your game', false]]);
    expect(shell.subscriptions.map((s) => s.event)).toEqual(
      expect.arrayContaining(['lens://opened', 'app://hotkey-error']),
    );
  });

  it('reports a language the Lens cannot read only once its step is shown, not while it is rendered ahead', async () => {
    shell.answer = (cmd) =>
      Promise.resolve(
        cmd === 'ocr_support'
          ? { supported: false, installable: true, locale: 'ja-JP', package: 'tesseract-ocr-jpn' }
          : cmd === 'ai_status'
            ? []
            : cmd === 'settings_set'
              ? SettingsMirror.getState().s
              : null,
      );
    await open_at(0);
    await neighbours_ready('What are you learning?');
    expect(track_event).not.toHaveBeenCalledWith('ocr_missing', expect.anything());

    await act(async () => button('Get started').click());
    await end_fade_out();
    expect(track_event).toHaveBeenCalledWith('ocr_missing', expect.objectContaining({ where: 'onboarding' }));
  });
});

describe('the try step', () => {
  it('shows a taken hotkey whether the grab failed before the step listened or while it is shown', async () => {
    shell.answer = (cmd) =>
      Promise.resolve(
        cmd === 'hotkey_failures'
          ? [
              { action: 'encounters', combo: 'Ctrl+Shift+E', error: 'already registered' },
              { action: 'lens', combo: 'Ctrl+Shift+Space', error: 'already registered' },
            ]
          : cmd === 'ai_status'
            ? []
            : null,
      );
    await open_at(5);
    const taken = () => document.querySelector('[role="alert"]')?.textContent;
    const hotkey_errors = shell.subscriptions.find((s) => s.event === 'app://hotkey-error')!;
    // Asked only once the step listens: a failure between the answer and the listening would be lost.
    expect(shell.calls.map((c) => c.cmd)).not.toContain('hotkey_failures');

    await act(async () => hotkey_errors.confirm(9));
    expect(taken()).toBe(
      'Another app already uses Ctrl+Shift+Space. Finish setup and pick a different shortcut in Settings → Lens.',
    );
    expect(track_event).toHaveBeenCalledWith('hotkey_conflict', { from: 'onboarding' });

    await act(async () =>
      hotkey_errors.handler({
        event: 'app://hotkey-error',
        id: 9,
        payload: { action: 'lens', combo: 'Ctrl+Alt+L', error: 'already registered' },
      }),
    );
    expect(taken()).toContain('Another app already uses Ctrl+Alt+L.');
  });
});
