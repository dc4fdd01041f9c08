// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeAudio, install_speech, voice, type FakeSpeechSynthesis } from '../ai/fake_speech';
import { fake_shell } from '../bridge/fake_shell';
import { PAGE_DEFAULTS, SettingsMirror } from '../stores/settings';
import { ListenButton, listen_timeout_ms } from './learning';
import { use_react_root } from '../testing/react_root';

let engine: FakeSpeechSynthesis;
let parent_clicks = 0;

function render(text: string, rate?: number) {
  view.render(
    <div onClick={() => (parent_clicks += 1)}>
      <ListenButton text={text} lang="ja" rate={rate} />
    </div>,
  );
  return view.host.querySelector('button')!;
}

const marked = (button: HTMLButtonElement) => ({
  pressed: button.getAttribute('aria-pressed'),
  pulsing: button.querySelector('svg')!.classList.contains('animate-pulse'),
});
const press = (button: HTMLButtonElement) => act(async () => button.click());

beforeEach(() => {
  engine = install_speech(window, [voice('Kyoko', 'ja-JP')]);
  parent_clicks = 0;
});

afterEach(() => {
  delete window.__VORN__;
  SettingsMirror.setState({ s: PAGE_DEFAULTS });
  vi.useRealTimers();
  vi.unstubAllGlobals();
});
// After the clean-up, so that the button is gone before its settings go back.
const view = use_react_root();

describe('the Listen button', () => {
  it('is a real button that takes the focus, speaks its text and keeps the press to itself', async () => {
    const button = render('旅の者');
    expect([button.tagName, button.type, button.title]).toEqual(['BUTTON', 'button', 'Listen (Space)']);
    button.focus();
    expect(document.activeElement).toBe(button);
    expect(marked(button)).toEqual({ pressed: 'false', pulsing: false });

    await press(button);
    expect(engine.spoken.map((u) => [u.text, u.lang])).toEqual([['旅の者', 'ja-JP']]);
    expect(marked(button)).toEqual({ pressed: 'true', pulsing: true });
    expect(parent_clicks).toBe(0);

    act(() => engine.spoken[0].fire('end'));
    expect(marked(button)).toEqual({ pressed: 'false', pulsing: false });
  });

  it('clears its mark by itself when speech never reports an end', async () => {
    vi.useFakeTimers();
    const text = 'あ'.repeat(29) + '𠮷'; // 30 characters, one of them two UTF-16 units
    const button = render(text);
    await press(button);
    expect(listen_timeout_ms(text)).toBe(4_800);
    act(() => vi.advanceTimersByTime(4_799));
    expect(marked(button).pressed).toBe('true');
    act(() => vi.advanceTimersByTime(1));
    expect(marked(button).pressed).toBe('false');
  });

  it('pressed while speaking stops speech and clears the mark', async () => {
    const button = render('猫');
    await press(button);
    const cancels = engine.cancels;
    await press(button);
    expect(engine.cancels).toBe(cancels + 1);
    expect(marked(button).pressed).toBe('false');
    act(() => engine.spoken[0].fire('end'));
    expect(engine.spoken).toHaveLength(1);
  });

  it("speaks at its own rate when given one, else at the learner's", async () => {
    SettingsMirror.setState((m) => ({ s: { ...m.s, tts: { ...m.s.tts, rate: 1.1 } } }));
    await press(render('猫', 0.55));
    view.render(<></>);
    await press(render('犬'));
    expect(engine.spoken.map((u) => [u.text, u.rate])).toEqual([
      ['猫', 0.55],
      ['犬', 1.1],
    ]);
  });

  it('two quick presses with the cloud voice fetch once and play nothing', async () => {
    const fake = fake_shell();
    window.__VORN__ = fake;
    SettingsMirror.setState((m) => ({ s: { ...m.s, tts: { ...m.s.tts, provider: 'elevenlabs' } } }));
    let answer!: (path: string) => void;
    fake.answer = (cmd) => (cmd === 'ai_tts' ? new Promise((resolve) => (answer = resolve)) : Promise.resolve(null));
    const button = render('猫');
    await press(button);
    await press(button);
    await act(async () => answer('/cache/tts/a.mp3'));
    expect(fake.calls.filter((c) => c.cmd === 'ai_tts')).toHaveLength(1);
    expect([FakeAudio.made.length, engine.spoken.length, marked(button).pressed]).toEqual([0, 0, 'false']);
  });
});
