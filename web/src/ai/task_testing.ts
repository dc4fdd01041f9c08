// Settings and expected texts shared by the AI tasks' tests.
import { SettingsMirror, merge_settings, type Settings } from '../stores/settings';
import { PAGE_DEFAULTS } from '../stores/settings_defaults';
import type { ChatMessage } from './client';

/** The learner's settings: the page defaults (Japanese for an English speaker at A2) with a patch. */
export function learner(patch: Record<string, unknown> = {}): void {
  SettingsMirror.setState({ s: merge_settings(structuredClone(PAGE_DEFAULTS), patch) as Settings });
}

/** The system message's lead for the default learner. */
export const SYSTEM_LEAD =
  'You are Talvenix, an expert Japanese teacher built into a game overlay. The learner is a English speaker at ' +
  'CEFR level A2. Write every explanation in English. Text often comes from video-game screens via OCR: it may ' +
  'contain recognition errors, UI labels, character names, stylized or archaic speech — interpret it sensibly. ' +
  'Be accurate, concise and practical.';

export const JSON_SYSTEM: ChatMessage = {
  role: 'system',
  content: `${SYSTEM_LEAD} Reply with a single JSON object only — no markdown, no commentary.`,
};

export const JA_HINT = 'hiragana reading of words that contain kanji (empty string for kana-only words)';

/** The user message of a plan. */
export const user_text = (plan: { messages: { content: string }[] }): string => plan.messages[1].content;
