// Speaking instead of typing: records the microphone, stops by itself after a minute, and hands the
// transcribed text to the page. The controller is plain code so it can run against a fake recorder.
import { useEffect, useRef, useState } from 'react';
import { toast } from 'sonner';
import { in_shell } from '../../../bridge';
import { error_message } from '../../../bridge/errors';
import { NativeApi } from '../../../bridge/native_api';
import type { Transcription } from '../../../bridge/native_types';

export type VoiceState = 'idle' | 'recording' | 'transcribing';

export const RECORDING_TYPES = ['audio/webm;codecs=opus', 'audio/mp4', 'audio/webm', 'audio/ogg;codecs=opus'];
export const MAX_RECORDING_MS = 60_000;
/** Shorter recordings are a slip of the finger, not speech. */
export const MIN_RECORDING_MS = 400;
const NO_SPEECH = 0.75;

/** The parts of the web view the controller uses, replaceable in tests. */
export interface VoiceMedia {
  getUserMedia?: (constraints: MediaStreamConstraints) => Promise<MediaStream>;
  MediaRecorder?: {
    new (stream: MediaStream, options?: MediaRecorderOptions): MediaRecorder;
    isTypeSupported(type: string): boolean;
  };
  AudioContext?: new () => AudioContext;
  transcribe(audio: Blob, lang?: string): Promise<Transcription>;
  now(): number;
  frame(callback: () => void): number;
  cancel_frame(handle: number): void;
}

export function browser_media(): VoiceMedia {
  const devices = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined;
  return {
    getUserMedia: devices?.getUserMedia ? (c) => devices.getUserMedia(c) : undefined,
    MediaRecorder: typeof MediaRecorder !== 'undefined' ? MediaRecorder : undefined,
    AudioContext: typeof AudioContext !== 'undefined' ? AudioContext : undefined,
    transcribe: (audio, lang) => NativeApi.aiTranscribe(audio, lang) as Promise<Transcription>,
    now: () => Date.now(),
    frame: (callback) => requestAnimationFrame(callback),
    cancel_frame: (handle) => cancelAnimationFrame(handle),
  };
}

/** The recognised text; nothing when every segment is most likely silence. */
export function heard_text(reply: Partial<Transcription> | null | undefined): string {
  const segments = reply?.segments ?? [];
  if (segments.length > 0 && segments.every((s) => (s?.no_speech_prob ?? 0) > NO_SPEECH)) return '';
  return typeof reply?.text === 'string' ? reply.text.trim() : '';
}

/** Where the microphone is allowed when the shell could not open the settings for it. */
export const MICROPHONE_HINT = 'Allow the microphone in your desktop’s Settings → Privacy → Microphone, then try again.';

function microphone_failure(error: unknown) {
  const action = in_shell()
    ? {
        label: 'Settings',
        onClick: () => {
          NativeApi.openPrivacy('microphone')
            .then((opened) => {
              if (!opened) toast(MICROPHONE_HINT);
            })
            .catch(() => toast(MICROPHONE_HINT));
        },
      }
    : undefined;
  toast.error('Microphone unavailable', { description: error_message(error), action });
}

export class VoiceController {
  state: VoiceState = 'idle';
  level = 0;
  startedAt = 0;
  lang: string | undefined;
  onText: (text: string) => void = () => {};

  private attempt = 0;
  private cancelled = false;
  private recorder: MediaRecorder | null = null;
  private stream: MediaStream | null = null;
  private context: AudioContext | null = null;
  private chunks: Blob[] = [];
  private meter: number | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private listeners = new Set<() => void>();

  constructor(
    private readonly media: VoiceMedia,
    private readonly maxMs = MAX_RECORDING_MS,
  ) {}

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set_state(state: VoiceState) {
    this.state = state;
    for (const listener of this.listeners) listener();
  }

  async start(): Promise<void> {
    if (this.state !== 'idle') return;
    const { getUserMedia, MediaRecorder: Recorder } = this.media;
    if (!getUserMedia || !Recorder) {
      toast.error("Voice input isn't available here");
      return;
    }
    this.cancelled = false;
    this.startedAt = 0;
    const attempt = ++this.attempt;
    this.set_state('recording');
    try {
      const stream = await getUserMedia({ audio: { echoCancellation: true, noiseSuppression: true } });
      if (this.cancelled || attempt !== this.attempt) {
        for (const track of stream.getTracks()) track.stop();
        return;
      }
      this.stream = stream;
      const type = RECORDING_TYPES.find((t) => Recorder.isTypeSupported(t));
      const recorder = new Recorder(stream, type ? { mimeType: type } : undefined);
      this.recorder = recorder;
      this.chunks = [];
      recorder.ondataavailable = (event) => {
        if (event.data && event.data.size > 0) this.chunks.push(event.data);
      };
      recorder.onstop = () => void this.finished(recorder, type);
      this.startedAt = this.media.now();
      recorder.start();
      this.start_meter(stream);
      this.timer = setTimeout(() => this.stop(), this.maxMs);
    } catch (error) {
      if (attempt !== this.attempt) return;
      this.release();
      this.set_state('idle');
      // A web view whose recorder has no encoder to record with refuses at construction.
      if ((error as { name?: unknown })?.name === 'NotSupportedError') toast.error("Voice input isn't available here");
      else microphone_failure(error);
    }
  }

  private start_meter(stream: MediaStream) {
    try {
      if (!this.media.AudioContext) return;
      const context = new this.media.AudioContext();
      this.context = context;
      if (context.state === 'suspended') void context.resume().catch(() => {});
      const analyser = context.createAnalyser();
      analyser.fftSize = 512;
      context.createMediaStreamSource(stream).connect(analyser);
      const bytes = new Uint8Array(analyser.fftSize);
      const tick = () => {
        analyser.getByteTimeDomainData(bytes);
        let peak = 0;
        for (const value of bytes) peak = Math.max(peak, Math.abs(value - 128));
        this.level = this.level * 0.55 + (peak / 128) * 0.45;
        this.meter = this.media.frame(tick);
      };
      this.meter = this.media.frame(tick);
    } catch {
      // The meter is decoration; recording goes on without it.
    }
  }

  private release() {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.meter !== null) this.media.cancel_frame(this.meter);
    this.meter = null;
    for (const track of this.stream?.getTracks() ?? []) track.stop();
    this.stream = null;
    void this.context?.close().catch(() => {});
    this.context = null;
    this.recorder = null;
    this.level = 0;
  }

  private async finished(recorder: MediaRecorder, chosen: string | undefined) {
    const duration = this.media.now() - this.startedAt;
    this.release();
    const chunks = this.chunks;
    this.chunks = [];
    if (this.cancelled || chunks.length === 0 || duration < MIN_RECORDING_MS) {
      this.set_state('idle');
      return;
    }
    this.set_state('transcribing');
    const type = recorder.mimeType || chosen || 'audio/webm';
    try {
      const reply = await this.media.transcribe(new Blob(chunks, { type }), this.lang);
      const text = heard_text(reply);
      if (text) this.onText(text);
      else toast("Didn't catch that", { description: 'Try again, a little closer to the mic.' });
    } catch (error) {
      toast.error("Couldn't transcribe", { description: error_message(error) });
    } finally {
      this.set_state('idle');
    }
  }

  stop(): void {
    const recorder = this.recorder;
    if (recorder && recorder.state !== 'inactive') {
      recorder.stop();
      return;
    }
    if (this.state === 'recording' && !recorder) {
      this.cancelled = true;
      this.release();
      this.set_state('idle');
    }
  }

  cancel(): void {
    this.cancelled = true;
    this.stop();
  }

  toggle(): void {
    if (this.state === 'recording') this.stop();
    else if (this.state === 'idle') void this.start();
  }

  /** The page went away: nothing is sent. */
  dispose(): void {
    this.cancelled = true;
    this.attempt++;
    const recorder = this.recorder;
    if (recorder && recorder.state !== 'inactive') recorder.stop();
    this.release();
    this.listeners.clear();
  }
}

export interface VoiceInput {
  state: VoiceState;
  controller: VoiceController;
  start(): void;
  stop(): void;
  cancel(): void;
  toggle(): void;
}

export function use_voice_input(
  lang: string | undefined,
  onText: (text: string) => void,
  maxMs = MAX_RECORDING_MS,
): VoiceInput {
  const ref = useRef<VoiceController | null>(null);
  if (!ref.current) ref.current = new VoiceController(browser_media(), maxMs);
  const controller = ref.current;
  controller.lang = lang;
  controller.onText = onText;
  const [state, set_state] = useState<VoiceState>(controller.state);

  useEffect(() => {
    const unsubscribe = controller.subscribe(() => set_state(controller.state));
    return () => {
      unsubscribe();
      controller.dispose();
      ref.current = null;
    };
  }, [controller]);

  // Esc while recording drops the recording and nothing else sees the key.
  useEffect(() => {
    if (state !== 'recording') return;
    const on_key = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopImmediatePropagation();
      controller.cancel();
    };
    window.addEventListener('keydown', on_key, true);
    return () => window.removeEventListener('keydown', on_key, true);
  }, [state, controller]);

  return {
    state,
    controller,
    start: () => void controller.start(),
    stop: () => controller.stop(),
    cancel: () => controller.cancel(),
    toggle: () => controller.toggle(),
  };
}
