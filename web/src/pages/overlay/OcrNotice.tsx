// Tells the learner the Lens cannot read their language yet and which package adds it; it asks again
// whenever the window comes back into focus, so the notice goes away by itself once it is installed.
import { RefreshCw, ScanText } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { language_of } from '../../lib/languages';
import type { Commands } from '../../bridge/commands.generated';
import { NativeApi } from '../../bridge/native_api';
import { in_shell } from '../../bridge/shell';
import { track_event } from '../../engine/usage';
import { Button, cn } from '../../ui/kit';

export type OcrSupportReply = Commands['ocr_support']['reply'];

const TEXTS = {
  en: {
    'ocr.missing': "Talvenix can't read {language} yet",
    'ocr.missing.body':
      'Install the {package} package to add it (for example: sudo apt install {package}). The Lens notices it by itself when you come back.',
    'ocr.unsupported': "The Lens can't read {language} on screen yet",
    'ocr.unsupported.body':
      "Your computer's built-in text recognition doesn't support {language}. Meanings and translations still work for text you paste in.",
    'ocr.recheck': 'Check again',
  },
} as const;

type OcrKey = keyof (typeof TEXTS)['en'];

/** The texts in another language than English: the first-run wizard speaks the user's own. */
export interface OcrLocale {
  lang: string;
  t(key: OcrKey, values: Record<string, string>): string;
  langName(code: string): string;
}

const ENGLISH: OcrLocale = {
  lang: 'en',
  t: (key, values) => TEXTS.en[key].replace(/\{(\w+)\}/g, (whole, name: string) => values[name] ?? whole),
  langName: (code) => language_of(code).name,
};

/** The notice's title and body for a support answer; nothing while the language is read. */
export function notice_texts(
  support: OcrSupportReply,
  lang: string,
  locale: OcrLocale = ENGLISH,
): { title: string; body: string } | null {
  if (support.supported) return null;
  const values = { language: locale.langName(lang), package: support.package ?? '' };
  const missing = support.installable && !!support.package;
  const title = locale.t(missing ? 'ocr.missing' : 'ocr.unsupported', values);
  return {
    title: title.charAt(0).toLocaleUpperCase(locale.lang) + title.slice(1),
    body: locale.t(missing ? 'ocr.missing.body' : 'ocr.unsupported.body', values),
  };
}

const reported = new Set<string>();

/** `shown` false: the notice is drawn ahead, out of sight, and is reported only once it is seen. */
export function useOcrSupport(lang: string, place: string, shown = true) {
  const [support, set_support] = useState<OcrSupportReply | null>(null);
  const check = useCallback(async () => {
    let next: OcrSupportReply | null = null;
    if (in_shell()) {
      try {
        next = await NativeApi.ocrSupport(lang);
      } catch {
        next = null;
      }
    }
    set_support(next);
    return next;
  }, [lang]);
  useEffect(() => {
    void check();
    const on_focus = () => void check();
    window.addEventListener('focus', on_focus);
    return () => window.removeEventListener('focus', on_focus);
  }, [check]);
  useEffect(() => {
    if (!shown || !support || support.supported) return;
    const pair = `${place}:${lang}`;
    if (reported.has(pair)) return;
    reported.add(pair);
    track_event('ocr_missing', { lang, installable: support.installable, where: place });
  }, [support, lang, place, shown]);
  return { support, check };
}

export function OcrNotice({
  lang,
  tone = 'app',
  place,
  locale = ENGLISH,
  className,
  shown = true,
}: {
  lang: string;
  tone?: 'app' | 'lens';
  place?: string;
  locale?: OcrLocale;
  className?: string;
  shown?: boolean;
}) {
  const { support, check } = useOcrSupport(lang, place ?? (tone === 'lens' ? 'lens' : 'settings'), shown);
  const [busy, set_busy] = useState(false);
  const texts = support && notice_texts(support, lang, locale);
  if (!support || !texts) return null;
  return (
    <div
      data-testid="ocr-notice"
      className={cn(
        'flex gap-3 rounded-2xl p-4 text-sm',
        tone === 'lens' ? 'border border-learning/60 bg-black/80 text-white backdrop-blur' : 'bg-learning/10',
        className,
      )}
      onMouseDown={(e) => e.stopPropagation()}
    >
      <ScanText className="mt-0.5 size-5 shrink-0 text-learning" />
      <div className="min-w-0 space-y-2">
        <p className="font-semibold">{texts.title}</p>
        <p className="selectable opacity-80">{texts.body}</p>
        {support.installable && support.package && (
          <Button
            size="sm"
            variant="ghost"
            disabled={busy}
            onClick={() => {
              set_busy(true);
              void check().finally(() => set_busy(false));
            }}
          >
            <RefreshCw className={cn('size-3.5', busy && 'animate-spin')} /> {locale.t('ocr.recheck', {})}
          </Button>
        )}
      </div>
    </div>
  );
}
