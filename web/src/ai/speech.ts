// Reading text aloud with the system's speech synthesis. The provider voices and voice ranking of the
// AI services build on this and replace it.
import { settings_now } from '../stores/settings';
import { language_of } from './languages';

export interface SpeakOptions {
  onEnd?: () => void;
  rate?: number;
}

function synth(): SpeechSynthesis | undefined {
  return typeof window !== 'undefined' && 'speechSynthesis' in window ? window.speechSynthesis : undefined;
}

/** Speaks the text in the language, stopping whatever was playing; blank text says nothing. */
export function speak(text: string, lang: string, options: SpeakOptions = {}): void {
  const said = text.replace(/\s+/g, ' ').trim();
  const engine = synth();
  if (!said || !engine) {
    options.onEnd?.();
    return;
  }
  engine.cancel();
  const utterance = new SpeechSynthesisUtterance(said);
  utterance.lang = language_of(lang).tts;
  utterance.rate = options.rate ?? settings_now().tts?.rate ?? 0.95;
  const wanted = settings_now().tts?.voices?.[lang];
  const voice = wanted ? engine.getVoices().find((v) => v.voiceURI === wanted) : undefined;
  if (voice) utterance.voice = voice;
  utterance.onend = () => options.onEnd?.();
  utterance.onerror = () => options.onEnd?.();
  engine.speak(utterance);
}

export function stop_speaking(): void {
  synth()?.cancel();
}
