// Words of the tutor page that follow from a chat: names, subtitles, starters, search and transcripts.
import { roleplay_persona } from '../../../ai/chat_tasks';
import { language_of } from '../../../lib/languages';
import type { Chat } from '../../../engine/chats';
import type { Settings } from '../../../stores/settings';

export const KIND_ORDER = ['tutor', 'roleplay', 'scene'] as const;
export const KIND_LABELS: Record<string, string> = { tutor: 'Tutor', roleplay: 'Roleplay', scene: 'Scene' };

/** A character's name: "Marta, a cheerful innkeeper" is Marta. */
export function character_name(character: string): string {
  return character.split(',')[0].trim();
}

export function chat_language(chat: Pick<Chat, 'lang'> | null, settings: Settings): string {
  return chat?.lang || settings.targetLang;
}

export function explanation_language(settings: Settings): string {
  return language_of(settings.ai?.explainIn === 'target' ? settings.targetLang : settings.nativeLang).name;
}

/**
 * Where the last moment's scene comes from: the game's name, else "a picture" for one pasted or
 * dropped (stored under the stand-in name "Image"), else the capture.
 */
export function scene_origin(moment: { source: string | null; kind: string }): string {
  const source = moment.source?.trim() ?? '';
  if (moment.kind === 'image' && (source === '' || source === 'Image')) return 'a picture you added';
  return source || 'your last capture';
}

export function tutor_line(lang: string, level: string): string {
  const info = language_of(lang);
  return `${info.flag} ${info.name} tutor · ${level}`;
}

export function chat_subtitle(chat: Chat, level: string): string {
  const info = language_of(chat.lang ?? '');
  if (chat.kind === 'roleplay') {
    const { scenario } = roleplay_persona(chat);
    return `${info.flag} Roleplay in ${info.name}${scenario ? ` · ${scenario}` : ''}`;
  }
  if (chat.kind === 'scene') {
    const source = typeof chat.meta.source === 'string' ? chat.meta.source.trim() : '';
    return `${info.flag} About a game screen${source ? ` · ${source}` : ''}`;
  }
  return tutor_line(chat.lang ?? '', level);
}

export function composer_placeholder(chat: Chat | null, lang: string): string {
  const name = language_of(lang).name;
  if (chat?.kind === 'roleplay') return `Reply to ${character_name(roleplay_persona(chat).character)} in ${name}…`;
  if (chat?.kind === 'scene') return 'Ask more about this screen…';
  return `Ask anything — or write in ${name} to get corrected`;
}

const GRAMMAR_STARTERS: Record<string, string> = {
  ja: 'Explain the difference between は and が',
  'zh-Hans': 'Explain the difference between 了 and 过',
  'zh-Hant': 'Explain the difference between 了 and 過',
  yue: 'Explain the difference between 咗 and 過',
  ko: 'Explain the difference between 은/는 and 이/가',
  es: 'Explain ser vs. estar',
  pt: 'Explain ser vs. estar',
  fr: 'Explain passé composé vs. imparfait',
  it: 'Explain passato prossimo vs. imperfetto',
  de: 'Explain when to use dative vs. accusative',
  ru: 'Explain perfective vs. imperfective verbs',
  uk: 'Explain perfective vs. imperfective verbs',
  pl: 'Explain perfective vs. imperfective verbs',
  en: 'Explain present perfect vs. past simple',
};

export type StarterIcon = 'grammar' | 'quiz' | 'correct' | 'games';

export interface Starter {
  label: string;
  icon: StarterIcon;
  /** Put into the draft instead of sending. */
  draft?: string;
}

export function starters(lang: string): Starter[] {
  return [
    {
      label: GRAMMAR_STARTERS[lang] ?? `Explain a ${language_of(lang).name} grammar point learners often mix up`,
      icon: 'grammar',
    },
    { label: "Quiz me on words I'm learning", icon: 'quiz' },
    { label: 'Correct my sentence: …', icon: 'correct', draft: 'Correct my sentence: ' },
    { label: "Teach me phrases I'll see in RPGs", icon: 'games' },
  ];
}

/** Whether a chat is found by the sidebar's search text. */
export function chat_matches(chat: Chat, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (!needle) return true;
  if (chat.title.toLowerCase().includes(needle)) return true;
  if (chat.kind !== 'roleplay') return false;
  const { character, scenario } = chat.meta as { character?: unknown; scenario?: unknown };
  const persona = `${typeof character === 'string' ? character : ''} ${typeof scenario === 'string' ? scenario : ''}`;
  return persona.toLowerCase().includes(needle);
}

/** The conversation as plain text for the clipboard. */
export function transcript(chat: Chat, messages: readonly { role: string; content: string }[]): string {
  const speaker = chat.kind === 'roleplay' ? character_name(roleplay_persona(chat).character) : 'Talvenix';
  return messages.map((m) => `${m.role === 'user' ? 'You' : speaker}: ${m.content}`).join('\n\n');
}
