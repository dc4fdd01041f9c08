// Reading text aloud: the cloud voice (an MP3 that the native side fetches once and keeps on disk) when
// the settings ask for it inside the shell, otherwise, or after any failure of that, the best system
// voice for the language. The system voices are the system's speech service in the desktop program
// (the web view's own synthesis has English only) and the browser's speech synthesis elsewhere.
// Read-aloud never reports a failure to its caller.
import { Channel } from '../bridge/channel';
import { NativeApi } from '../bridge/native_api';
import type { SpeechEvent } from '../bridge/native_types';
import { file_url, in_shell } from '../bridge/shell';
import { settings_now, type Settings } from '../stores/settings';
import { language_of } from '../lib/languages';

export interface SpeakOptions {
  onEnd?: () => void;
  rate?: number;
}

type TtsSettings = Settings['tts'];

/** The part of a system voice that read-aloud looks at. */
export type SystemVoice = Pick<SpeechSynthesisVoice, 'name' | 'lang' | 'voiceURI' | 'localService'>;

/** How long to wait for the speech synthesis to publish its voices when it has none yet. */
export const VOICES_WAIT_MS = 800;

// The window's last list of system voices.
let voice_list: SpeechSynthesisVoice[] = [];
// The audio element of the last cloud playback started, until it is stopped.
let current_audio: HTMLAudioElement | undefined;
// Bumped by every speak and stop: a playback whose turn has passed never starts, so a cloud voice
// still being fetched when the learner presses again is dropped instead of playing over the next one.
let turn = 0;

// The system's speech service, when the native side has one for this window: its voices by language
// base, as read so far. Decided once, by the first question read-aloud needs answered: asking starts the
// user's speech service, which a window that never reads aloud should not pay for at its start.
let native_voices: Map<string, SystemVoice[]> | undefined;
let native_known = false;
let native_decided: Promise<boolean> | undefined;
// Stops and texts reach the service one after the other, so a stop never overtakes the text after it.
let native_turns: Promise<unknown> = Promise.resolve();

function synth(): SpeechSynthesis | undefined {
  return typeof window !== 'undefined' && window.speechSynthesis ? window.speechSynthesis : undefined;
}

function in_order<T>(call: () => Promise<T>): Promise<T> {
  const next = native_turns.then(call, call);
  native_turns = next.catch(() => undefined);
  return next;
}

/** The system service's voices for a language, read once per language base; none when it cannot say. */
async function read_native_voices(code: string): Promise<SystemVoice[]> {
  const { tag, base } = speech_tag(code);
  const known = native_voices?.get(base);
  if (known) return known;
  try {
    const voices = (await NativeApi.speechVoices(tag)) ?? [];
    native_voices?.set(base, voices);
    return voices;
  } catch {
    return [];
  }
}

/**
 * Whether the system's speech service speaks for this window, asked once with the voices of the first
 * language wanted. Otherwise the web's speech synthesis loads its voices.
 */
async function decide_engine(code: string): Promise<boolean> {
  if (in_shell()) {
    const { tag, base } = speech_tag(code);
    try {
      // A shell without the service (the loopback backend, in a browser) answers null.
      const voices = await NativeApi.speechVoices(tag);
      if (Array.isArray(voices)) native_voices = new Map([[base, voices]]);
    } catch {
      // A service that cannot be reached leaves the web view's own speech synthesis.
    }
  }
  native_known = true;
  if (!native_voices && synth()) void load_system_voices();
  return native_voices !== undefined;
}

function native_engine(code: string): Promise<boolean> {
  native_decided ??= decide_engine(code);
  return native_decided;
}

/** Collapses every run of white space (the Unicode White_Space set of JavaScript's `\s`) to one space. */
function normalize_spoken(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

/** A voice's language tag, lower-case, with "_" (as some engines write it) read as "-". */
function voice_tag(voice: SystemVoice): string {
  return voice.lang.toLowerCase().replace('_', '-');
}

function speech_tag(code: string): { tag: string; base: string } {
  const tag = language_of(code).tts.toLowerCase();
  return { tag, base: tag.split('-')[0] };
}

const GOOD_WORDS: [string, number][] = [
  ['premium', 10],
  ['enhanced', 9],
  ['siri', 8],
  ['neural', 7],
  ['natural', 6],
  ['online', 5],
];
const NOVELTY_WORDS = [
  'eloquence',
  'novelty',
  'bad news',
  'bells',
  'boing',
  'bubbles',
  'cellos',
  'whisper',
  'zarvox',
  'trinoids',
  'organ',
  'jester',
  'superstar',
  'wobble',
  'grandpa',
  'grandma',
  'rocko',
  'shelley',
  'reed',
  'sandy',
  'flo',
  'eddy',
];

/** A rank of how pleasant a voice sounds, judged by the words of its name; higher is better. */
export function voice_quality_score(voice: SystemVoice): number {
  const name = voice.name.toLowerCase();
  let score = 0;
  for (const [word, points] of GOOD_WORDS) if (name.includes(word)) score += points;
  if (voice.localService) score += 1;
  if (NOVELTY_WORDS.some((word) => name.includes(word))) score -= 8;
  return score;
}

/**
 * The current system voices, waiting up to 800 ms for the speech synthesis to publish them when it
 * has none yet (engines fill the list after the page starts).
 */
export function load_system_voices(): Promise<SpeechSynthesisVoice[]> {
  const engine = synth();
  if (!engine) return Promise.resolve([]);
  const now = engine.getVoices();
  if (now.length) {
    voice_list = now;
    return Promise.resolve(now);
  }
  return new Promise((resolve) => {
    // Whichever of the change event and the time limit comes first answers; both store what they read.
    const read = () => {
      voice_list = engine.getVoices();
      resolve(voice_list);
    };
    engine.addEventListener('voiceschanged', read, { once: true });
    setTimeout(read, VOICES_WAIT_MS);
  });
}

/** The system voices for a language, best first: the exact tag before its other regions, then by rank. */
export async function voices_for_language(code: string): Promise<SystemVoice[]> {
  const { tag, base } = speech_tag(code);
  const voices: SystemVoice[] = (await native_engine(code))
    ? await read_native_voices(code)
    : voice_list.length
      ? voice_list
      : await load_system_voices();
  return voices
    .filter((voice) => voice_tag(voice).startsWith(base))
    .map((voice, index) => ({ voice, index, exact: voice_tag(voice) === tag, score: voice_quality_score(voice) }))
    .sort((a, b) => Number(b.exact) - Number(a.exact) || b.score - a.score || a.index - b.index)
    .map((ranked) => ranked.voice);
}

/** Whether read-aloud can serve a language; an engine that has not published its voices yet counts as able. */
export function can_speak_language(code: string): boolean {
  if (settings_now().tts?.provider === 'elevenlabs') return true;
  const { base } = speech_tag(code);
  // The service has not answered yet, or not for this language: like voices not yet published.
  if (!native_known) {
    void native_engine(code);
    return true;
  }
  if (native_voices) {
    const voices = native_voices.get(base);
    if (!voices) void read_native_voices(code);
    return !voices || voices.some((voice) => voice_tag(voice).startsWith(base));
  }
  const engine = synth();
  if (!engine) return false;
  const voices = engine.getVoices();
  if (!voices.length) return true;
  return voices.some((voice) => voice_tag(voice).startsWith(base));
}

/** Stops whatever is playing and drops a cloud voice still being fetched; `onEnd` is not called for it. */
export function stop_speaking(): void {
  turn += 1;
  // Before the engine is decided nothing has spoken through it.
  if (native_voices) void in_order(() => NativeApi.speechStop()).catch(() => {});
  else if (native_known) synth()?.cancel();
  current_audio?.pause();
  current_audio = undefined;
}

/** The bytes as a data address, which needs no releasing. */
function data_url(bytes: ArrayBuffer, type: string): string {
  const view = new Uint8Array(bytes);
  let binary = '';
  for (let at = 0; at < view.length; at += 0x8000) binary += String.fromCharCode(...view.subarray(at, at + 0x8000));
  return `data:${type};base64,${btoa(binary)}`;
}

/**
 * Plays the cached cloud voice of a text. True when it started or was overtaken by a newer speak or
 * stop; false when the system voices should take over.
 */
async function play_cloud(said: string, lang: string, rate: number, on_end: (() => void) | undefined, mine: number) {
  let audio: HTMLAudioElement | undefined;
  try {
    const path = await NativeApi.aiTts(said, language_of(lang).tts);
    if (mine !== turn) return true;
    const url = file_url(path);
    if (!url) return false;
    // The file comes over the asset protocol and plays from a data address: the desktop web view's
    // media engine reads neither the shell's own scheme nor, safely, a blob address once it is released.
    const reply = await fetch(url);
    if (!reply.ok) return false;
    const source = data_url(await reply.arrayBuffer(), 'audio/mpeg');
    if (mine !== turn) return true;
    audio = new Audio(source);
    audio.playbackRate = rate;
    audio.addEventListener('ended', () => {
      if (current_audio === audio) current_audio = undefined;
      on_end?.();
    });
    current_audio = audio;
    await audio.play();
    return true;
  } catch {
    if (audio && current_audio === audio) current_audio = undefined;
    return mine !== turn;
  }
}

async function speak_system(
  said: string,
  lang: string,
  options: SpeakOptions,
  tts: TtsSettings | undefined,
  mine: number,
) {
  const native = await native_engine(lang);
  const engine = synth();
  if (!native && !engine) return;
  const candidates = await voices_for_language(lang);
  if (mine !== turn) return;
  const tag = language_of(lang).tts;
  const preferred = tts?.voices?.[lang];
  const voice = candidates.find((v) => v.voiceURI === preferred) ?? candidates[0];
  const rate = options.rate ?? tts?.rate ?? 0.95;
  // Only a text that ran its course counts: engines report a cancelled one as ended or as an error,
  // the system's service closes its channel without a word.
  const ended = () => {
    if (mine === turn) options.onEnd?.();
  };
  if (native) {
    const channel = new Channel<SpeechEvent>((event) => event.type === 'end' && ended());
    await in_order(() => NativeApi.speechSpeak(said, tag, voice?.voiceURI, rate, channel)).catch(() => channel.close());
    return;
  }
  const utterance = new SpeechSynthesisUtterance(said);
  utterance.lang = tag;
  if (voice) utterance.voice = voice as SpeechSynthesisVoice;
  utterance.rate = rate;
  utterance.addEventListener('end', ended);
  engine!.speak(utterance);
}

/**
 * Reads a text aloud in a language (a language code), stopping whatever was playing. Blank text says
 * nothing and stops nothing. Resolves once playback has started or was given up; never rejects.
 */
export async function speak(text: string, lang: string, options: SpeakOptions = {}): Promise<void> {
  const said = normalize_spoken(text);
  if (!said) return;
  stop_speaking();
  const mine = turn;
  try {
    // Read once: a change of the settings applies from the next call on.
    const tts: TtsSettings | undefined = settings_now().tts;
    if (tts?.provider === 'elevenlabs' && in_shell()) {
      if (await play_cloud(said, lang, options.rate ?? tts.rate ?? 1, options.onEnd, mine)) return;
    }
    await speak_system(said, lang, options, tts, mine);
  } catch {
    // Read-aloud stays quiet about its failures.
  }
}

// Outside the shell nothing is asked: the browser's voices are read at once, before the first caller asks.
if (!in_shell()) void native_engine('en');
