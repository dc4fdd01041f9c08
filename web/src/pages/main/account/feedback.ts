// The report the feedback dialog sends: the message, its kind and what helps to reproduce it.
import { app_version } from '../../../bridge/services';
import { usage_route } from '../../../engine/usage';
import { settings_now } from '../../../stores/settings';

export type FeedbackKind = 'bug' | 'idea' | 'other';

export interface FeedbackBody {
  message: string;
  kind: FeedbackKind;
  details: { version: string; os: string; screen: string; lang: string; native: string; level: string };
}

export function os_of(user_agent: string): string {
  if (user_agent.includes('Mac')) return 'macOS';
  if (user_agent.includes('Windows')) return 'Windows';
  return 'Linux';
}

/** The body as of now: the version read from the shell ("?" when it fails), route and settings. */
export async function feedback_body(message: string, kind: FeedbackKind): Promise<FeedbackBody> {
  const version = await app_version().then(
    (v) => (typeof v === 'string' && v ? v : '?'),
    () => '?',
  );
  const s = settings_now();
  return {
    message: message.trim(),
    kind,
    details: {
      version,
      os: os_of(navigator.userAgent),
      screen: usage_route(window.location.hash, window.location.pathname),
      lang: s.targetLang,
      native: s.nativeLang,
      level: s.level,
    },
  };
}
