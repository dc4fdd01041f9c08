// Short synthesised sounds of the lesson screens. One audio context for the page, made on first use; a web
// view without audio stays silent.
import { settings_now } from '../../../stores/settings';

export type SoundName = 'correct' | 'wrong' | 'tap' | 'combo' | 'complete';

export interface Tone {
  frequency: number;
  offset: number;
  length: number;
}

export interface ToneSet {
  tones: Tone[];
  wave: OscillatorType;
  peak: number;
}

const each = (frequencies: number[], step: number, length: number): Tone[] =>
  frequencies.map((frequency, i) => ({ frequency, offset: Math.round(i * step * 1000) / 1000, length }));

export const SOUNDS: Record<SoundName, ToneSet> = {
  correct: {
    tones: [
      { frequency: 783.99, offset: 0, length: 0.16 },
      { frequency: 1174.66, offset: 0.07, length: 0.26 },
    ],
    wave: 'sine',
    peak: 0.06,
  },
  wrong: {
    tones: [
      { frequency: 233.08, offset: 0, length: 0.18 },
      { frequency: 185, offset: 0.09, length: 0.26 },
    ],
    wave: 'triangle',
    peak: 0.07,
  },
  tap: { tones: [{ frequency: 1046.5, offset: 0, length: 0.05 }], wave: 'sine', peak: 0.025 },
  combo: { tones: each([880, 1108.73, 1318.51], 0.05, 0.16), wave: 'sine', peak: 0.045 },
  complete: { tones: each([523.25, 659.25, 783.99, 1046.5, 1318.51], 0.085, 0.34), wave: 'sine', peak: 0.055 },
};

const FLOOR = 0.0001;
const ATTACK = 0.015;
const TAIL = 0.03;

let context: AudioContext | null | undefined;

function audio_context(): AudioContext | null {
  if (context !== undefined) return context;
  const Context =
    typeof window !== 'undefined'
      ? (window.AudioContext ?? (window as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext)
      : undefined;
  try {
    context = Context ? new Context() : null;
  } catch {
    context = null;
  }
  return context;
}

function play_tone(ctx: AudioContext, tone: Tone, wave: OscillatorType, peak: number) {
  const start = ctx.currentTime + tone.offset;
  const end = start + tone.length;
  const oscillator = ctx.createOscillator();
  const gain = ctx.createGain();
  oscillator.type = wave;
  oscillator.frequency.setValueAtTime(tone.frequency, start);
  gain.gain.setValueAtTime(FLOOR, start);
  gain.gain.exponentialRampToValueAtTime(peak, start + ATTACK);
  gain.gain.exponentialRampToValueAtTime(FLOOR, end);
  oscillator.connect(gain).connect(ctx.destination);
  oscillator.start(start);
  oscillator.stop(end + TAIL);
}

/**
 * Plays one of the lesson sounds when the learner has sounds on; never throws. The tones start once the
 * frame that goes with them is painted: making the first audio context can hold the page for most of a
 * second where there is no sound device, and the learner's answer must show at once.
 */
export function play_sound(name: SoundName): void {
  if (!settings_now().ui?.sound) return;
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(() => start_sound(name), 0));
  else start_sound(name);
}

function start_sound(name: SoundName): void {
  try {
    const ctx = audio_context();
    if (!ctx) return;
    if (ctx.state === 'suspended') void ctx.resume().catch(() => {});
    const set = SOUNDS[name];
    for (const tone of set.tones) play_tone(ctx, tone, set.wave, set.peak);
  } catch {
    // No audio device or a closed context: the lesson goes on silently.
  }
}
