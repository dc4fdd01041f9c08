// Stand-ins for the web view's speech synthesis and audio element, for tests of read-aloud: they record
// what was spoken and played, and let the test say when speech ends or a voice list arrives.
import { vi } from 'vitest';
import type { SystemVoice } from './speech';

type Listener = () => void;

class Listeners {
  #by_type = new Map<string, Listener[]>();
  addEventListener(type: string, listener: Listener) {
    this.#by_type.set(type, [...(this.#by_type.get(type) ?? []), listener]);
  }
  removeEventListener(type: string, listener: Listener) {
    this.#by_type.set(
      type,
      (this.#by_type.get(type) ?? []).filter((l) => l !== listener),
    );
  }
  /** Calls the listeners of an event as the engine would. */
  fire(type: string) {
    for (const listener of this.#by_type.get(type) ?? []) listener();
  }
}

export class FakeUtterance extends Listeners {
  lang = '';
  voice: SystemVoice | null = null;
  rate = 1;
  constructor(readonly text: string) {
    super();
  }
}

export class FakeSpeechSynthesis extends Listeners {
  spoken: FakeUtterance[] = [];
  cancels = 0;
  constructor(public voices: SystemVoice[] = []) {
    super();
  }
  getVoices() {
    return this.voices;
  }
  speak(utterance: FakeUtterance) {
    this.spoken.push(utterance);
  }
  cancel() {
    this.cancels += 1;
  }
  /** The engine publishes its voices late, as real ones do. */
  publish(voices: SystemVoice[]) {
    this.voices = voices;
    this.fire('voiceschanged');
  }
}

/** The files the page read for playback, and the status the asset protocol answers with. */
export const fake_files = { fetched: [] as string[], status: 200 };

export class FakeAudio extends Listeners {
  static made: FakeAudio[] = [];
  /** What `play` answers; a test replaces it to make playback fail. */
  static start: () => Promise<void> = () => Promise.resolve();
  playbackRate = 1;
  playing = false;
  constructor(readonly src: string) {
    super();
    FakeAudio.made.push(this);
  }
  async play() {
    await FakeAudio.start();
    this.playing = true;
  }
  pause() {
    this.playing = false;
  }
}

export function voice(name: string, lang: string, localService = true): SystemVoice {
  return { name, lang, localService, voiceURI: `${name}|${lang}` };
}

/**
 * Gives `target` (the page's window) a speech synthesis with these voices, or none for `null`, and
 * makes the utterance and audio element constructors, `fetch` and the asset protocol the fakes. Undo with
 * `vi.unstubAllGlobals()`.
 */
export function install_speech(target: object, voices: SystemVoice[] | null = []): FakeSpeechSynthesis {
  const engine = new FakeSpeechSynthesis(voices ?? []);
  Object.defineProperty(target, 'speechSynthesis', { value: voices ? engine : undefined, configurable: true });
  vi.stubGlobal('SpeechSynthesisUtterance', FakeUtterance);
  vi.stubGlobal('Audio', FakeAudio);
  vi.stubGlobal('fetch', async (url: string) => {
    fake_files.fetched.push(url);
    return new Response(new Uint8Array([0xff, 0xfb, 0x90, 0xc0]), { status: fake_files.status });
  });
  FakeAudio.made = [];
  FakeAudio.start = () => Promise.resolve();
  Object.assign(fake_files, { fetched: [], status: 200 });
  return engine;
}
