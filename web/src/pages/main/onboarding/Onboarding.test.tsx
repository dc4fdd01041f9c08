// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake_shell, install_shell, type FakeShell } from '../../../bridge/fake_shell';
import { PAGE_DEFAULTS, SettingsMirror } from '../../../stores/settings';
import { use_react_root } from '../../../testing/react_root';
import { Onboarding } from './Onboarding';

const view = use_react_root();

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
    startTime: 1000 + fades.length * 10 as number | null,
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
  vi.spyOn(Element.prototype, 'animate').mockImplementation(fake_animate);
  shell = fake_shell();
  // The store answers its whole document to a change.
  shell.answer = (cmd) =>
    Promise.resolve(cmd === 'ai_status' ? [] : cmd === 'settings_set' ? SettingsMirror.getState().s : null);
  install_shell(shell);
});
afterEach(() => {
  vi.restoreAllMocks();
  act(() => SettingsMirror.setState({ s: PAGE_DEFAULTS, loaded: false }));
});

const open_at = async (step: number) => {
  SettingsMirror.setState({ s: { ...PAGE_DEFAULTS, onboardingStep: step }, loaded: true });
  await act(async () => view.root.render(<Onboarding />));  // and the provider keys' answer
};
const button = (text: string) =>
  [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text && !b.closest('[inert]'))!;
/** Headings of the layers: [text, out of reach (rendered ahead, not shown yet)]. */
const headings = () => [...document.querySelectorAll('h1')].map((h) => [h.textContent, !!h.closest('[inert][aria-hidden]')]);
const fades_out = () => fades.filter((f) => (f.opacity as number[])[1] === 0);
const end_fade_out = () =>
  act(async () => {
    fades_out().filter((f) => !f.cancelled).at(-1)!.finish();
  });

describe('a step change', () => {
  it('renders the next step hidden behind the fade-out, its fade-in timed to start at the fade-out\'s end', async () => {
    await open_at(2);
    expect(headings()).toEqual([['A bit about you', false]]);
    expect(fades).toEqual([]);  // the step the wizard opens on does not fade in

    await act(async () => button('Continue').click());
    const [out, fade_in] = fades;
    expect(fades.map((f) => [f.opacity, f.delay])).toEqual([
      [[1, 0], 0],
      [[0, 1], 140],
    ]);
    expect(fade_in.animation.startTime).toBe(out.animation.startTime);
    expect(headings()).toEqual([
      ['A bit about you', false],
      ['How Talvenix works', true],
    ]);
    expect(document.querySelector('[data-step]')!.getAttribute('data-step')).toBe('about');
    expect(SettingsMirror.getState().s.onboardingStep).toBe(3);

    await end_fade_out();
    expect(headings()).toEqual([['How Talvenix works', false]]);
    expect(document.querySelector('[data-step]')!.getAttribute('data-step')).toBe('how');
    expect([fades.length, fade_in.cancelled]).toEqual([2, false]);  // the fade-in goes on
  });

  it('going back during the fade-out returns to the step that was leaving, fading it in again', async () => {
    await open_at(2);
    await act(async () => button('Continue').click());
    await act(async () => button('Back').click());
    expect(headings()).toEqual([['A bit about you', false]]);
    await end_fade_out();
    expect(headings()).toEqual([['A bit about you', false]]);
    expect(fades.filter((f) => !f.cancelled).map((f) => [f.opacity, f.delay])).toEqual([[[0, 1], 0]]);
    expect(SettingsMirror.getState().s.onboardingStep).toBe(2);
  });

  it('gives the account step its e-mail field focused once shown, and the try step listens only while shown', async () => {
    await open_at(3);
    await act(async () => button('Continue').click());
    await end_fade_out();
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Email');

    await act(async () => button('Skip for now').click());
    expect(shell.subscriptions.map((s) => s.event)).not.toContain('lens://opened');
    await end_fade_out();
    expect(headings()).toEqual([['Try it in your game', false]]);
    expect(shell.subscriptions.map((s) => s.event)).toEqual(expect.arrayContaining(['lens://opened', 'app://hotkey-error']));
  });
});
