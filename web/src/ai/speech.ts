// Reading text aloud: the cloud voice (an MP3 that the native side fetches once and keeps on disk) when
// the settings ask for it inside the shell, otherwise, or after any failure of that, the best system
// voice of the web view for the language. Read-aloud never reports a failure to its caller.
import { NativeApi } from '../bridge/native_api';
import { file_url, in_shell } from '../bridge/shell';
import { settings_now, type Settings } from '../stores/settings';
import { language_of } from './languages';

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

function synth(): SpeechSynthesis | undefined {
  return typeof window !== 'undefined' && window.speechSynthesis ? window.speechSynthesis : undefined;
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
  'eloquence', 'novelty', 'bad news', 'bells', 'boing', 'bubbles', 'cellos', 'whisper', 'zarvox', 'trinoids',
  'organ', 'jester', 'superstar', 'wobble', 'grandpa', 'grandma', 'rocko', 'shelley', 'reed', 'sandy', 'flo', 'eddy',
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
export async function voices_for_language(code: string): Promise<SpeechSynthesisVoice[]> {
  const { tag, base } = speech_tag(code);
  const voices = voice_list.length ? voice_list : await load_system_voices();
  return voices
    .filter((voice) => voice_tag(voice).startsWith(base))
    .map((voice, index) => ({ voice, index, exact: voice_tag(voice) === tag, score: voice_quality_score(voice) }))
    .sort((a, b) => Number(b.exact) - Number(a.exact) || b.score - a.score || a.index - b.index)
    .map((ranked) => ranked.voice);
}

/** Whether read-aloud can serve a language; an engine that has not published its voices yet counts as able. */
export function can_speak_language(code: string): boolean {
  if (settings_now().tts?.provider === 'elevenlabs') return true;
  const engine = synth();
  if (!engine) return false;
  const voices = engine.getVoices();
  if (!voices.length) return true;
  const { base } = speech_tag(code);
  return voices.some((voice) => voice_tag(voice).startsWith(base));
}

/** Stops whatever is playing and drops a cloud voice still being fetched; `onEnd` is not called for it. */
export function stop_speaking(): void {
  turn += 1;
  synth()?.cancel();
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

async function speak_system(said: string, lang: string, options: SpeakOptions, tts: TtsSettings | undefined, mine: number) {
  const engine = synth();
  if (!engine) return;
  const candidates = await voices_for_language(lang);
  if (mine !== turn) return;
  const utterance = new SpeechSynthesisUtterance(said);
  utterance.lang = language_of(lang).tts;
  const preferred = tts?.voices?.[lang];
  const voice = candidates.find((v) => v.voiceURI === preferred) ?? candidates[0];
  if (voice) utterance.voice = voice;
  utterance.rate = options.rate ?? tts?.rate ?? 0.95;
  // Engines report a cancelled utterance as ended or as an error: only one that ran its course counts.
  utterance.addEventListener('end', () => {
    if (mine === turn) options.onEnd?.();
  });
  engine.speak(utterance);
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

if (synth()) void load_system_voices();
