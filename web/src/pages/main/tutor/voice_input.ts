// Speaking instead of typing: records the microphone, stops by itself after a minute, and hands the
// transcribed text to the page. The controller is plain code so it can run against a fake recorder.
import { useEffect, useRef, useState } from 'react';
import { toast } from 'sonner';
import {
  cannot_record_here,
  microphone,
  microphone_reason,
  no_sound_server,
  type MicRecording,
  type Microphone,
} from '../../../ai/microphone';
import { in_shell } from '../../../bridge';
import { error_message } from '../../../bridge/errors';
import { NativeApi } from '../../../bridge/native_api';
import type { Transcription } from '../../../bridge/native_types';

export type VoiceState = 'idle' | 'recording' | 'transcribing';

export const MAX_RECORDING_MS = 60_000;
/** Shorter recordings are a slip of the finger, not speech. */
export const MIN_RECORDING_MS = 400;
const NO_SPEECH = 0.75;

/** What the controller records and sends with, replaceable in tests. */
export interface VoiceMedia {
  microphone?: Microphone;
  transcribe(audio: Blob, lang?: string): Promise<Transcription>;
  now(): number;
  frame(callback: () => void): number;
  cancel_frame(handle: number): void;
}

export function page_media(): VoiceMedia {
  return {
    microphone: microphone(),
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
export const MICROPHONE_HINT =
  'Allow the microphone in your desktop’s Settings → Privacy → Microphone, then try again.';

function microphone_failure(error: unknown) {
  const action =
    in_shell() && !no_sound_server(error)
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
  toast.error('Microphone unavailable', { description: microphone_reason(error), action });
}

export class VoiceController {
  state: VoiceState = 'idle';
  level = 0;
  startedAt = 0;
  lang: string | undefined;
  onText: (text: string) => void = () => {};

  private attempt = 0;
  private cancelled = false;
  private recording: MicRecording | null = null;
  /** The recording was asked to stop and its audio is on its way. */
  private stopping = false;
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
    const { microphone } = this.media;
    if (!microphone) {
      toast.error("Voice input isn't available here");
      return;
    }
    this.cancelled = false;
    this.stopping = false;
    this.startedAt = 0;
    const attempt = ++this.attempt;
    this.set_state('recording');
    try {
      const recording = await microphone.open();
      if (this.cancelled || attempt !== this.attempt) {
        recording.discard();
        return;
      }
      this.recording = recording;
      // The recorder reached its own limit: what it has is transcribed, as after a stop.
      recording.onended = () => this.stop();
      this.startedAt = this.media.now();
      this.start_meter(recording);
      this.timer = setTimeout(() => this.stop(), this.maxMs);
    } catch (error) {
      if (attempt !== this.attempt) return;
      this.release();
      this.set_state('idle');
      // A web view whose recorder has no encoder to record with refuses at construction.
      if (cannot_record_here(error)) toast.error("Voice input isn't available here");
      else microphone_failure(error);
    }
  }

  private start_meter(recording: MicRecording) {
    const tick = () => {
      this.level = this.level * 0.55 + recording.peak() * 0.45;
      this.meter = this.media.frame(tick);
    };
    this.meter = this.media.frame(tick);
  }

  private release() {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.meter !== null) this.media.cancel_frame(this.meter);
    this.meter = null;
    this.recording = null;
    this.level = 0;
  }

  private async finished(recording: MicRecording) {
    const duration = this.media.now() - this.startedAt;
    this.release();
    if (this.cancelled || duration < MIN_RECORDING_MS) {
      recording.discard();
      this.set_state('idle');
      return;
    }
    let audio: Blob | null = null;
    try {
      audio = await recording.finish();
    } catch {
      // Nothing usable came back: as when nothing was recorded.
    }
    if (this.cancelled || !audio) {
      this.set_state('idle');
      return;
    }
    this.set_state('transcribing');
    try {
      const reply = await this.media.transcribe(audio, this.lang);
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
    const recording = this.recording;
    if (recording && !this.stopping) {
      this.stopping = true;
      void this.finished(recording);
      return;
    }
    if (this.state === 'recording' && !recording && !this.stopping) {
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
    this.recording?.discard();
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

export function useVoiceInput(
  lang: string | undefined,
  onText: (text: string) => void,
  maxMs = MAX_RECORDING_MS,
): VoiceInput {
  const ref = useRef<VoiceController | null>(null);
  if (!ref.current) ref.current = new VoiceController(page_media(), maxMs);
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
