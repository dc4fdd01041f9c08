// Recording the learner's voice. In a browser the page records with the web platform's recorder; the
// desktop program's web view cannot (its recorder has no muxer to write with), so there the program
// records natively and streams the input level to the page. Both look the same to the pages.
import { Channel } from '../bridge/channel';
import { coded_failure, error_message } from '../bridge/errors';
import { NativeApi } from '../bridge/native_api';
import { in_desktop_program } from '../bridge/shell';

export const RECORDING_TYPES = ['audio/webm;codecs=opus', 'audio/mp4', 'audio/webm', 'audio/ogg;codecs=opus'] as const;

/** One recording in progress. */
export interface MicRecording {
  /** The input's latest peak, 0 (silence) to 1 (full scale). */
  peak(): number;
  /** Stops and gives what was recorded; null when nothing was. The microphone is released. */
  finish(): Promise<Blob | null>;
  /** Stops and drops what was recorded. The microphone is released. */
  discard(): void;
  /** Called when the recording ended without `finish` or `discard` (the recorder's own limit). */
  onended?: () => void;
}

export interface Microphone {
  /** Asks for the microphone and starts recording; rejects when it cannot be had. */
  open(): Promise<MicRecording>;
}

/** The platform the browser recorder is built on, replaceable in tests. */
export interface BrowserMedia {
  getUserMedia?: (constraints: MediaStreamConstraints) => Promise<MediaStream>;
  MediaRecorder?: {
    new (stream: MediaStream, options?: MediaRecorderOptions): MediaRecorder;
    isTypeSupported(type: string): boolean;
  };
  AudioContext?: new () => AudioContext;
}

function browser_media(): BrowserMedia {
  const devices = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined;
  return {
    getUserMedia: devices?.getUserMedia ? (c) => devices.getUserMedia(c) : undefined,
    MediaRecorder: typeof MediaRecorder !== 'undefined' ? MediaRecorder : undefined,
    AudioContext: typeof AudioContext !== 'undefined' ? AudioContext : undefined,
  };
}

/** The first recording type the recorder records, or none to leave it its default. */
export function pick_recording_type(recorder = browser_media().MediaRecorder): string | undefined {
  if (!recorder || typeof recorder.isTypeSupported !== 'function') return undefined;
  return RECORDING_TYPES.find((type) => recorder.isTypeSupported(type));
}

/** The input peak of a stream, read when asked; undefined when the page has no audio analyser. */
function stream_meter(stream: MediaStream, Context: BrowserMedia['AudioContext']) {
  try {
    if (!Context) return undefined;
    const context = new Context();
    if (context.state === 'suspended') void context.resume().catch(() => {});
    const analyser = context.createAnalyser();
    analyser.fftSize = 512;
    context.createMediaStreamSource(stream).connect(analyser);
    const bytes = new Uint8Array(analyser.fftSize);
    return {
      peak() {
        analyser.getByteTimeDomainData(bytes);
        let peak = 0;
        for (const value of bytes) peak = Math.max(peak, Math.abs(value - 128));
        return peak / 128;
      },
      close: () => void context.close().catch(() => {}),
    };
  } catch {
    // The meter is decoration; recording goes on without it.
    return undefined;
  }
}

/** The web platform's recorder; undefined where the page has none. */
export function browser_microphone(media: BrowserMedia = browser_media()): Microphone | undefined {
  const { getUserMedia, MediaRecorder: Recorder, AudioContext: Context } = media;
  if (!getUserMedia || !Recorder) return undefined;
  return {
    async open() {
      const stream = await getUserMedia({ audio: { echoCancellation: true, noiseSuppression: true } });
      const release_stream = () => stream.getTracks().forEach((track) => track.stop());
      let recorder: MediaRecorder;
      const type = pick_recording_type(Recorder);
      try {
        recorder = new Recorder(stream, type ? { mimeType: type } : undefined);
      } catch (error) {
        release_stream();
        throw error;
      }
      const chunks: Blob[] = [];
      let keep = true;
      recorder.ondataavailable = (event) => {
        if (keep && event.data && event.data.size > 0) chunks.push(event.data);
      };
      const stopped = new Promise<void>((resolve) => (recorder.onstop = () => resolve()));
      let meter: ReturnType<typeof stream_meter>;
      const release = () => {
        if (recorder.state !== 'inactive') {
          try {
            recorder.stop();
          } catch {
            // already stopped
          }
        }
        release_stream();
        meter?.close();
        meter = undefined;
      };
      try {
        recorder.start();
      } catch (error) {
        release();
        throw error;
      }
      meter = stream_meter(stream, Context);
      return {
        peak: () => meter?.peak() ?? 0,
        async finish() {
          // The recorder hands over its data before it reports the stop; the tracks go after it.
          if (recorder.state !== 'inactive') recorder.stop();
          await stopped;
          release();
          return chunks.length > 0 ? new Blob(chunks, { type: recorder.mimeType || type || 'audio/webm' }) : null;
        },
        discard() {
          keep = false;
          release();
        },
      };
    },
  };
}

function base64_bytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** The desktop program's own recorder. */
export function native_microphone(): Microphone {
  return {
    async open() {
      let latest = 0;
      const levels = new Channel<number>((peak) => (latest = typeof peak === 'number' ? peak : 0));
      let id: number;
      try {
        id = await NativeApi.voiceStart(levels);
      } catch (error) {
        levels.close();
        throw error;
      }
      let over = false;
      const recording: MicRecording = {
        peak: () => latest,
        async finish() {
          over = true;
          levels.close();
          const reply = await NativeApi.voiceStop(id);
          latest = 0;
          return reply?.audio ? new Blob([base64_bytes(reply.audio)], { type: reply.mime }) : null;
        },
        discard() {
          over = true;
          levels.close();
          latest = 0;
          void NativeApi.voiceCancel(id).catch(() => {});
        },
      };
      levels.onend = () => {
        if (!over) recording.onended?.();
      };
      return recording;
    },
  };
}

/** How this page records the voice; undefined where it cannot. */
export function microphone(): Microphone | undefined {
  return in_desktop_program() ? native_microphone() : browser_microphone();
}

// What the browser's errors mean to the learner; its own texts ("Invalid constraint") mean nothing to them.
const BROWSER_REASONS: Record<string, string> = {
  NotFoundError: 'no microphone was found',
  OverconstrainedError: 'no microphone was found',
  NotReadableError: 'the microphone is in use by another program',
  NotAllowedError: 'access to the microphone was refused',
  SecurityError: 'access to the microphone was refused',
};

/** Why the microphone could not be had, as the learner reads it after "Microphone unavailable". */
export function microphone_reason(error: unknown): string {
  const name = (error as { name?: unknown } | null)?.name;
  if (typeof name === 'string' && Object.hasOwn(BROWSER_REASONS, name)) return BROWSER_REASONS[name];
  return error_message(error);
}

/** No sound server runs (the desktop program's recorder says so): no microphone setting would help. */
export function no_sound_server(error: unknown): boolean {
  return coded_failure(error)?.code === 'no_sound_server';
}

/** The recorder exists but cannot record here (no encoder for any type). */
export function cannot_record_here(error: unknown): boolean {
  return (error as { name?: unknown } | null)?.name === 'NotSupportedError';
}
