import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Transcription } from '../../../bridge/native_types';
import type { MicRecording, Microphone } from '../../../ai/microphone';
import { NativeError } from '../../../bridge/errors';
import { heard_text, VoiceController, type VoiceMedia } from './voice_input';

vi.mock('sonner', () => ({ toast: Object.assign(vi.fn(), { error: vi.fn() }) }));
// As in the desktop program, where the shell can open the desktop's settings.
vi.mock('../../../bridge', async (actual) => ({ ...(await actual<object>()), in_shell: () => true }));

/** A microphone granted or denied by the test, whose recordings count how they ended. */
class FakeMic implements Microphone {
  grant: () => void = () => {};
  deny: (error: unknown) => void = () => {};
  opened = 0;
  discarded = 0;
  finished = 0;
  recording: MicRecording | null = null;
  /** What a finished recording gives; a deferred one holds the audio back. */
  audio: () => Promise<Blob | null> = async () => new Blob(['sound'], { type: 'audio/ogg;codecs=opus' });

  open(): Promise<MicRecording> {
    this.opened++;
    return new Promise((resolve, reject) => {
      const recording: MicRecording = {
        peak: () => 0.5,
        finish: () => {
          this.finished++;
          return this.audio();
        },
        discard: () => void this.discarded++,
      };
      this.grant = () => resolve((this.recording = recording));
      this.deny = reject;
    });
  }
}

function setup(reply: Partial<Transcription> = { text: ' hola ', segments: [] }) {
  const mic = new FakeMic();
  const sent: { audio: Blob; lang?: string }[] = [];
  const media: VoiceMedia = {
    microphone: mic,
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

async function recording(voice: VoiceController, mic: FakeMic) {
  const started = voice.start();
  mic.grant();
  await started;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.mocked(toast).mockClear();
  vi.mocked(toast.error).mockClear();
});
afterEach(() => vi.useRealTimers());

describe('voice input', () => {
  it('sends the recording with its type and the language, and hands the text over', async () => {
    const { voice, mic, sent, texts } = setup();
    voice.lang = 'ja';
    await recording(voice, mic);
    vi.advanceTimersByTime(1_000);
    voice.stop();
    await vi.waitFor(() => expect(voice.state).toBe('idle'));
    expect(sent).toHaveLength(1);
    expect(sent[0].audio.type).toBe('audio/ogg;codecs=opus');
    expect(sent[0].lang).toBe('ja');
    expect(texts).toEqual(['hola']);
    expect(mic.finished).toBe(1);
  });

  it('ignores a second stop while the audio is on its way', async () => {
    const { voice, mic, sent } = setup();
    let hand_over: (audio: Blob) => void = () => {};
    mic.audio = () => new Promise((resolve) => (hand_over = resolve));
    await recording(voice, mic);
    vi.advanceTimersByTime(1_000);
    voice.stop();
    voice.toggle();
    expect(voice.state).toBe('recording');
    hand_over(new Blob(['sound'], { type: 'audio/ogg' }));
    await vi.waitFor(() => expect(voice.state).toBe('idle'));
    expect(mic.finished).toBe(1);
    expect(mic.opened).toBe(1);
    expect(sent).toHaveLength(1);
  });

  it('transcribes what it has when the recorder ends by itself', async () => {
    const { voice, mic, sent } = setup();
    await recording(voice, mic);
    vi.advanceTimersByTime(1_000);
    mic.recording!.onended!();
    await vi.waitFor(() => expect(voice.state).toBe('idle'));
    expect(sent).toHaveLength(1);
  });

  it.each([
    ['Esc (a cancel)', (voice: VoiceController) => voice.cancel()],
    ['leaving the page', (voice: VoiceController) => voice.dispose()],
  ])('drops the recording on %s', async (_, end) => {
    const { voice, mic, sent } = setup();
    await recording(voice, mic);
    vi.advanceTimersByTime(1_000);
    end(voice);
    await vi.advanceTimersByTimeAsync(0);
    expect(mic.discarded).toBe(1);
    expect(mic.finished).toBe(0);
    expect(sent).toHaveLength(0);
  });

  it('sends nothing for a recording under 400 ms', async () => {
    const { voice, mic, sent } = setup();
    await recording(voice, mic);
    vi.advanceTimersByTime(399);
    voice.toggle();
    expect(voice.state).toBe('idle');
    expect(sent).toHaveLength(0);
    expect(mic.discarded).toBe(1);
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
    expect(mic.discarded).toBe(1);
    expect(voice.state).toBe('idle');
    expect(sent).toHaveLength(0);
  });

  it.each([
    ['refused, in the reason it gave', new Error('Permission denied'), 'Permission denied'],
    [
      'missing, in words instead of the browser’s',
      new DOMException('Invalid constraint', 'OverconstrainedError'),
      'no microphone was found',
    ],
    [
      'busy',
      new DOMException('Could not start audio source', 'NotReadableError'),
      'the microphone is in use by another program',
    ],
    ['missing in the desktop program', 'no microphone was found', 'no microphone was found'],
  ])('says when the microphone is %s', async (_, error, description) => {
    const { voice, mic } = setup();
    const started = voice.start();
    mic.deny(error);
    await started;
    expect(voice.state).toBe('idle');
    expect(toast.error).toHaveBeenCalledWith('Microphone unavailable', expect.objectContaining({ description }));
  });

  it('says voice input is not available without a recorder, or with one that cannot record here', async () => {
    const bare = new VoiceController({
      transcribe: async () => ({ text: '' }),
      now: Date.now,
      frame: () => 0,
      cancel_frame: () => {},
    });
    await bare.start();
    expect(bare.state).toBe('idle');
    expect(toast.error).toHaveBeenCalledWith("Voice input isn't available here");

    vi.mocked(toast.error).mockClear();
    const { voice, mic } = setup();
    const started = voice.start();
    mic.deny(new DOMException('The MediaRecorder is unsupported on this platform', 'NotSupportedError'));
    await started;
    expect(voice.state).toBe('idle');
    expect(toast.error).toHaveBeenCalledWith("Voice input isn't available here");
  });

  it.each([
    ['no sound server runs', 'VORN:no_sound_server:no sound server (PulseAudio or PipeWire) is running', undefined],
    ['the device is refused', 'access to the microphone was refused', 'Settings'],
  ])('when %s, says why and offers the settings only where they help', async (_, text, action) => {
    const { voice, mic } = setup();
    const started = voice.start();
    mic.deny(new NativeError(text));
    await started;
    expect(voice.state).toBe('idle');
    const [title, options] = vi.mocked(toast.error).mock.calls[0] as [
      string,
      { description: string; action?: { label: string } },
    ];
    expect(title).toBe('Microphone unavailable');
    expect(options.description).toBe(text.replace(/^VORN:[a-z_]+:/, ''));
    expect(options.action?.label).toBe(action);
  });

  it.each([
    [
      'all segments most likely silence',
      { text: 'ご視聴ありがとう', segments: [{ no_speech_prob: 0.8 }, { no_speech_prob: 0.9 }] },
      '',
    ],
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
