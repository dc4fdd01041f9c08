import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Transcription } from '../../../bridge/native_types';
import { heard_text, VoiceController, type VoiceMedia } from './voice_input';

vi.mock('sonner', () => ({ toast: Object.assign(vi.fn(), { error: vi.fn() }) }));

class FakeRecorder {
  static supported = new Set(['audio/mp4', 'audio/webm']);
  static made: FakeRecorder[] = [];
  static isTypeSupported = (type: string) => FakeRecorder.supported.has(type);
  state: 'inactive' | 'recording' = 'inactive';
  mimeType: string;
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  constructor(
    readonly stream: unknown,
    options?: { mimeType?: string },
  ) {
    this.mimeType = options?.mimeType ?? '';
    FakeRecorder.made.push(this);
  }
  start() {
    this.state = 'recording';
  }
  stop() {
    this.state = 'inactive';
    this.ondataavailable?.({ data: new Blob(['sound']) });
    this.onstop?.();
  }
}

interface Mic {
  grant(): void;
  deny(error: Error): void;
  stopped: number;
}

function setup(reply: Partial<Transcription> = { text: ' hola ', segments: [] }) {
  const mic: Mic = { grant: () => {}, deny: () => {}, stopped: 0 };
  const sent: { audio: Blob; lang?: string }[] = [];
  const media: VoiceMedia = {
    getUserMedia: () =>
      new Promise((resolve, reject) => {
        const stream = { getTracks: () => [{ stop: () => mic.stopped++ }] } as unknown as MediaStream;
        mic.grant = () => resolve(stream);
        mic.deny = reject;
      }),
    MediaRecorder: FakeRecorder as unknown as VoiceMedia['MediaRecorder'],
    transcribe: async (audio, lang) => {
      sent.push({ audio, lang });
      return reply as Transcription;
    },
    now: () => Date.now(),
    frame: () => 0,
    cancel_frame: () => {},
  };
  const voice = new VoiceController(media);
  const texts: string[] = [];
  voice.onText = (t) => texts.push(t);
  return { voice, mic, sent, texts };
}

async function recording(voice: VoiceController, mic: Mic) {
  const started = voice.start();
  mic.grant();
  await started;
}

beforeEach(() => {
  vi.useFakeTimers();
  FakeRecorder.made = [];
  vi.mocked(toast).mockClear();
  vi.mocked(toast.error).mockClear();
});
afterEach(() => vi.useRealTimers());

describe('voice input', () => {
  it('records in the first supported type and hands the text over with the language', async () => {
    const { voice, mic, sent, texts } = setup();
    voice.lang = 'ja';
    await recording(voice, mic);
    expect(FakeRecorder.made[0].mimeType).toBe('audio/mp4');
    vi.advanceTimersByTime(1_000);
    voice.stop();
    await vi.waitFor(() => expect(voice.state).toBe('idle'));
    expect(sent).toHaveLength(1);
    expect(sent[0].audio.type).toBe('audio/mp4');
    expect(sent[0].lang).toBe('ja');
    expect(texts).toEqual(['hola']);
    expect(mic.stopped).toBe(1);
  });

  it('sends nothing for a recording under 400 ms', async () => {
    const { voice, mic, sent } = setup();
    await recording(voice, mic);
    vi.advanceTimersByTime(399);
    voice.toggle();
    expect(voice.state).toBe('idle');
    expect(sent).toHaveLength(0);
  });

  it('stops by itself after a minute and transcribes what it has', async () => {
    const { voice, mic, sent } = setup();
    await recording(voice, mic);
    vi.advanceTimersByTime(60_000);
    await vi.waitFor(() => expect(voice.state).toBe('idle'));
    expect(sent).toHaveLength(1);
  });

  it('releases a microphone granted after a cancel, without recording', async () => {
    const { voice, mic, sent } = setup();
    const started = voice.start();
    expect(voice.state).toBe('recording');
    voice.cancel();
    expect(voice.state).toBe('idle');
    mic.grant();
    await started;
    expect(FakeRecorder.made).toHaveLength(0);
    expect(mic.stopped).toBe(1);
    expect(sent).toHaveLength(0);
  });

  it('says when the microphone is refused or missing', async () => {
    const { voice, mic } = setup();
    const started = voice.start();
    mic.deny(new Error('Permission denied'));
    await started;
    expect(voice.state).toBe('idle');
    expect(toast.error).toHaveBeenCalledWith(
      'Microphone unavailable',
      expect.objectContaining({ description: 'Permission denied' }),
    );

    const bare = new VoiceController({ ...({} as VoiceMedia), now: Date.now, frame: () => 0, cancel_frame: () => {} });
    await bare.start();
    expect(bare.state).toBe('idle');
    expect(toast.error).toHaveBeenCalledWith("Voice input isn't available here");
  });

  it('takes a recorder that cannot record here for no voice input, and lets the microphone go', async () => {
    const { voice, mic } = setup();
    const refusing = class extends FakeRecorder {
      constructor(stream: unknown) {
        super(stream);
        throw new DOMException('The MediaRecorder is unsupported on this platform', 'NotSupportedError');
      }
    };
    (voice as unknown as { media: VoiceMedia }).media.MediaRecorder = refusing as unknown as VoiceMedia['MediaRecorder'];
    await recording(voice, mic);
    expect(voice.state).toBe('idle');
    expect(mic.stopped).toBe(1);
    expect(toast.error).toHaveBeenCalledWith("Voice input isn't available here");
  });

  it.each([
    ['all segments most likely silence', { text: 'ご視聴ありがとう', segments: [{ no_speech_prob: 0.8 }, { no_speech_prob: 0.9 }] }, ''],
    ['one segment of speech', { text: ' はい ', segments: [{ no_speech_prob: 0.8 }, { no_speech_prob: 0.5 }] }, 'はい'],
    ['a segment without a probability', { text: 'ok', segments: [{}] }, 'ok'],
    ['no segments', { text: 'plain' }, 'plain'],
    ['no text', { segments: [] }, ''],
  ])('reads %s', (_, reply, text) => {
    expect(heard_text(reply as Partial<Transcription>)).toBe(text);
  });

  it('says it did not catch anything when only silence came back', async () => {
    const { voice, mic, texts } = setup({ text: 'x', segments: [{ no_speech_prob: 0.9 } as never] });
    await recording(voice, mic);
    vi.advanceTimersByTime(1_000);
    voice.stop();
    await vi.waitFor(() => expect(voice.state).toBe('idle'));
    expect(texts).toEqual([]);
    expect(toast).toHaveBeenCalledWith("Didn't catch that", { description: 'Try again, a little closer to the mic.' });
  });
});
