// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { NOTHING_RECORDED, PronunciationPractice, mark_spoken_words, score_tone } from './PronunciationPractice';
import { use_react_root } from '../../testing/react_root';

vi.mock('../../ai/speech', () => ({ speak: vi.fn(), stop_speaking: vi.fn() }));
vi.mock('../../bridge/native_api', () => ({
  NativeApi: {
    aiTranscribe: vi.fn(async () => ({ text: 'hola' })),
    accountStatus: vi.fn(async () => ({ signedIn: true, email: 'a@b.c', apiBase: '' })),
    aiStatus: vi.fn(async () => []),
  },
}));
vi.mock('../../ai/study_tasks', () => ({ score_speaking: vi.fn(async () => ({ score: 90, verdict: 'Great' })) }));
vi.mock('../../engine/progress', () => ({ XP: { speaking: 5 }, add_activity: vi.fn(async () => {}) }));

describe('mark_spoken_words', () => {
  it.each([
    [
      'Japanese per character, punctuation ignored',
      '猫が、好き。',
      'ねこが好き',
      'ja',
      [
        ['猫', false],
        ['が', true],
        ['好', true],
        ['き', true],
      ],
    ],
    [
      'Spanish folded, order and repeats ignored',
      '¿Dónde está el Árbol?',
      'arbol el donde',
      'es',
      [
        ['donde', true],
        ['esta', false],
        ['el', true],
        ['arbol', true],
      ],
    ],
    [
      'an empty transcript hears nothing',
      'Hello there',
      '',
      'en',
      [
        ['hello', false],
        ['there', false],
      ],
    ],
  ])('%s', (_name, target, heard, lang, marks) => {
    expect(mark_spoken_words(target, heard, lang).map((m) => [m.unit, m.heard])).toEqual(marks);
  });
});

describe('the score colour', () => {
  it.each([
    [100, 'known'],
    [80, 'known'],
    [79, 'learning'],
    [55, 'learning'],
    [54, 'danger'],
    [0, 'danger'],
  ])('%d is %s', (score, tone) => expect(score_tone(score)).toBe(tone));
});

/** A microphone whose tracks record being stopped, and a recorder that delivers the given chunks. */
function fake_media(options: { chunks: Blob[]; start_fails?: boolean; deny?: Error }) {
  const track = { stop: vi.fn() };
  const stream = { getTracks: () => [track] };
  class FakeRecorder {
    static isTypeSupported = (type: string) => type === 'audio/webm';
    state = 'inactive';
    mimeType = 'audio/webm';
    ondataavailable: ((e: { data: Blob }) => void) | null = null;
    onstop: (() => void) | null = null;
    start() {
      if (options.start_fails) throw new Error('recorder failed');
      this.state = 'recording';
    }
    stop() {
      this.state = 'inactive';
      for (const data of options.chunks) this.ondataavailable?.({ data });
      this.onstop?.();
    }
  }
  vi.stubGlobal('MediaRecorder', FakeRecorder);
  vi.stubGlobal('AudioContext', undefined);
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: {
      getUserMedia: vi.fn(async () => {
        if (options.deny) throw options.deny;
        return stream;
      }),
    },
  });
  return track;
}

const view = use_react_root();

afterEach(() => {
  vi.unstubAllGlobals();
});

function button(label: string): HTMLButtonElement {
  const found = [...view.host.querySelectorAll('button')].find((b) => b.textContent?.includes(label));
  if (!found) throw new Error(`no button ${label} in ${view.host.textContent}`);
  return found;
}

async function until(check: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !check(); i++) await act(async () => await Promise.resolve());
  expect(check()).toBe(true);
}

describe('the practice', () => {
  it('releases the microphone and says so when a recording ends without data', async () => {
    const track = fake_media({ chunks: [] });
    view.render(<PronunciationPractice text="hola" lang="es" />);
    await act(async () => button('Read it aloud').click());
    await until(() => view.host.textContent!.includes('Stop'));
    await act(async () => button('Stop').click());
    await until(() => view.host.textContent!.includes(NOTHING_RECORDED));
    expect(track.stop).toHaveBeenCalled();
    expect(button('Read it aloud').disabled).toBe(false);
  });

  it('releases the microphone when the recorder cannot start', async () => {
    const track = fake_media({ chunks: [], start_fails: true });
    view.render(<PronunciationPractice text="hola" lang="es" />);
    await act(async () => button('Read it aloud').click());
    await until(() => view.host.textContent!.includes('Microphone unavailable: '));
    expect(track.stop).toHaveBeenCalled();
  });

  it('says in plain words that there is no microphone, not in the browser’s', async () => {
    fake_media({ chunks: [], deny: new DOMException('Invalid constraint', 'OverconstrainedError') });
    view.render(<PronunciationPractice text="hola" lang="es" />);
    await act(async () => button('Read it aloud').click());
    await until(() => view.host.textContent!.includes('Microphone unavailable: no microphone was found'));
    expect(view.host.textContent).not.toContain('Invalid constraint');
    expect(button('Read it aloud').disabled).toBe(false);
  });

  it('scores a recording, and sends nothing for one cut short by closing', async () => {
    const { NativeApi } = await import('../../bridge/native_api');
    const transcribe = vi.mocked(NativeApi.aiTranscribe);
    transcribe.mockClear();
    const track = fake_media({ chunks: [new Blob(['x'], { type: 'audio/webm' })] });
    const scores: number[] = [];
    view.render(<PronunciationPractice text="Hola" lang="es" onScore={(s) => scores.push(s)} />);
    await act(async () => button('Read it aloud').click());
    await until(() => view.host.textContent!.includes('Stop'));
    await act(async () => button('Stop').click());
    await until(() => view.host.textContent!.includes('Heard: hola'));
    expect(transcribe.mock.calls[0][1]).toBe('es');
    expect(scores).toEqual([90]);
    expect(view.host.textContent).toContain('Try again');

    transcribe.mockClear();
    await act(async () => button('Try again').click());
    await until(() => view.host.textContent!.includes('Stop'));
    track.stop.mockClear();
    act(() => view.root.unmount());
    expect(track.stop).toHaveBeenCalled();
    await act(async () => await Promise.resolve());
    expect(transcribe).not.toHaveBeenCalled();
  });

  it.each([
    ['signed out without a key of its own: the sign-in note, and the microphone stays shut', false, [], true],
    ['signed out with a TensorX key: it records', false, [{ id: 'tensorx', configured: true, source: 'app' }], false],
    ['signed in: it records', true, [], false],
  ])('%s', async (_name, signed_in, keys, note) => {
    const { NativeApi } = await import('../../bridge/native_api');
    vi.mocked(NativeApi.accountStatus).mockResolvedValueOnce({ signedIn: signed_in, email: null, apiBase: '' });
    vi.mocked(NativeApi.aiStatus).mockResolvedValueOnce(keys as never);
    fake_media({ chunks: [] });
    view.render(<PronunciationPractice text="hola" lang="es" />);
    await act(async () => button('Read it aloud').click());
    if (note) {
      await until(() => view.host.querySelector('[data-testid="lens-signin-note"]') !== null);
      expect(navigator.mediaDevices.getUserMedia).not.toHaveBeenCalled();
      expect(view.host.textContent).not.toContain('Stop');
    } else {
      await until(() => view.host.textContent!.includes('Stop'));
      expect(view.host.querySelector('[data-testid="lens-signin-note"]')).toBeNull();
    }
  });
});
