// The contents of the wizard's six steps. Memoised: a change of step re-renders the wizard, not them.
import { Check, Clock, Eye, Repeat } from 'lucide-react';
import { memo, useEffect, useRef, useState, type ReactNode } from 'react';
import { CEFR_LEVELS, NATIVE_LANGUAGES, language_list, language_of } from '../../../lib/languages';
import { listen_native } from '../../../bridge/events';
import { on_hotkey_failures } from '../hotkey_failures';
import { track_event } from '../../../engine/usage';
import { capitalize_in, type Locale } from '../../../i18n/locale';
import { OcrNotice } from '../../overlay/OcrNotice';
import { AccountStore, signed_in_email } from '../../../stores/account';
import { useSettings, type SettingsPatch } from '../../../stores/settings';
import { save_setting } from '../save_setting';
import { Button, Input, Kbd, Switch, cn } from '../../../ui/kit';
import { HotkeyDisplay, LogoMark } from '../../../ui/learning';
import { SignInForm } from '../account/SignInForm';
import { FEATURED, type FinishHow } from './steps';

const store = (patch: SettingsPatch) => void save_setting(patch);

function Heading({ title, body }: { title: ReactNode; body?: ReactNode }) {
  return (
    <header className="mb-7">
      <h1 className="font-display text-[32px] font-bold leading-tight tracking-tight">{title}</h1>
      {body && <p className="mt-2 max-w-xl text-[15px] text-fg-muted">{body}</p>}
    </header>
  );
}

function Choice({
  selected,
  onClick,
  className,
  children,
}: {
  selected: boolean;
  onClick: () => void;
  className?: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={onClick}
      className={cn(
        'rounded-[14px] border px-3 py-2.5 text-start transition',
        selected
          ? 'border-accent bg-accent-soft ring-2 ring-ring'
          : 'border-line bg-surface/80 hover:border-line-strong',
        className,
      )}
    >
      {children}
    </button>
  );
}

export function WelcomeStep({
  locale: { t, rich },
  name,
  onName,
  onStart,
}: {
  locale: Locale;
  name: string;
  onName: (name: string) => void;
  onStart: () => void;
}) {
  const start = () => {
    store({ userName: name.trim(), encounters: { enabled: true } });
    onStart();
  };
  return (
    <div className="flex flex-col items-center pt-10 text-center">
      <LogoMark size={64} />
      <h1 className="mt-6 font-display text-[40px] font-bold leading-tight tracking-tight">
        {rich('welcome.title', {
          lesson: (
            <span className="bg-gradient-to-br from-accent to-accent-2 bg-clip-text text-transparent">
              {t('welcome.lesson')}
            </span>
          ),
        })}
      </h1>
      <p className="mt-3 max-w-lg text-[15px] text-fg-muted">{t('welcome.body')}</p>
      <form
        className="mt-8 flex w-full max-w-sm flex-col gap-3"
        onSubmit={(e) => {
          e.preventDefault();
          start();
        }}
      >
        <Input
          aria-label={t('welcome.name')}
          placeholder={t('welcome.name')}
          value={name}
          onChange={(e) => onName(e.target.value)}
        />
        <Button type="submit" variant="primary" size="lg">
          {t('welcome.start')}
        </Button>
      </form>
    </div>
  );
}

export const LanguageStep = memo(function LanguageStep({ locale, active }: { locale: Locale; active: boolean }) {
  const { t, lang, langName } = locale;
  const target = useSettings((m) => m.s.targetLang);
  const native = useSettings((m) => m.s.nativeLang);
  const featured = FEATURED.map((code) => language_of(code));
  const rest = language_list().filter((l) => !(FEATURED as readonly string[]).includes(l.code));
  const shown = [...featured, ...rest].filter((l) => l.code !== native);
  return (
    <div>
      <Heading title={t('language.title')} body={t('language.body')} />
      <div className="grid grid-cols-4 gap-2">
        {shown.map((l) => (
          <Choice key={l.code} selected={l.code === target} onClick={() => store({ targetLang: l.code })}>
            <div className="flex items-center gap-2">
              <span className="text-xl leading-none">{l.flag}</span>
              <div className="min-w-0">
                <div className="text-sm font-semibold leading-snug [overflow-wrap:anywhere]">
                  {capitalize_in(langName(l.code), lang)}
                </div>
                <div className="truncate text-xs text-fg-muted" lang={l.code}>
                  {l.native}
                </div>
              </div>
            </div>
          </Choice>
        ))}
      </div>
      <OcrNotice lang={target} place="onboarding" locale={locale} className="mt-5" shown={active} />
    </div>
  );
});

export const AboutStep = memo(function AboutStep({ locale: { t, langName } }: { locale: Locale }) {
  const target = useSettings((m) => m.s.targetLang);
  const native = useSettings((m) => m.s.nativeLang);
  const level = useSettings((m) => m.s.level);
  return (
    <div>
      <Heading title={t('about.title')} body={t('about.body')} />
      <h2 className="mb-2 text-sm font-semibold">{t('about.speak')}</h2>
      <div className="mb-7 flex flex-wrap gap-2">
        {NATIVE_LANGUAGES.filter((code) => code !== target).map((code) => {
          const l = language_of(code);
          return (
            <Choice
              key={code}
              selected={code === native}
              onClick={() => store({ nativeLang: code })}
              className="py-1.5"
            >
              <span className="me-1.5">{l.flag}</span>
              <span className="text-sm font-medium" lang={code}>
                {l.native}
              </span>
            </Choice>
          );
        })}
      </div>
      <h2 className="mb-2 text-sm font-semibold">{t('about.level', { language: langName(target) })}</h2>
      <div className="grid grid-cols-3 gap-2">
        {CEFR_LEVELS.map((l) => (
          <Choice key={l.id} selected={l.id === level} onClick={() => store({ level: l.id })}>
            <div className="text-xs font-bold text-accent">{l.id}</div>
            <div className="text-sm font-semibold">{t(`level.${l.id}`)}</div>
            <div className="text-xs text-fg-muted">{t(`level.${l.id}.hint`)}</div>
          </Choice>
        ))}
      </div>
    </div>
  );
});

function SwitchRow({
  title,
  body,
  checked,
  onChange,
}: {
  title: string;
  body: string;
  checked: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <div className="flex items-center gap-4 rounded-card border border-line bg-surface/80 px-4 py-3">
      <div className="flex-1">
        <div className="text-sm font-semibold">{title}</div>
        <div className="text-xs text-fg-muted">{body}</div>
      </div>
      <Switch checked={checked} onChange={onChange} label={title} />
    </div>
  );
}

export const HowStep = memo(function HowStep({ locale: { t, rich }, active }: { locale: Locale; active: boolean }) {
  const hotkey = useSettings((m) => m.s.hotkeys.lens);
  const encounters = useSettings((m) => m.s.encounters.enabled);
  const stats = useSettings((m) => m.s.privacy.usageStats);
  const cards = [
    {
      icon: <Eye className="size-5" />,
      title: t('how.see'),
      body: rich('how.see.body', { hotkey: <HotkeyDisplay combo={hotkey} /> }),
    },
    { icon: <Repeat className="size-5" />, title: t('how.meet'), body: t('how.meet.body') },
    { icon: <Clock className="size-5" />, title: t('how.keep'), body: t('how.keep.body') },
  ];
  return (
    <div>
      <Heading title={t('how.title')} />
      <div className="mb-5 grid grid-cols-3 gap-3">
        {cards.map((c, i) => (
          <div
            key={i}
            // Rendered ahead, hidden, the cards pop in when the step is shown.
            className={cn('raised rounded-card bg-surface/90 p-4', active && 'anim-pop')}
            style={{ animationDelay: `${i * 80}ms`, animationFillMode: 'both' }}
          >
            <div className="mb-2 text-accent">{c.icon}</div>
            <div className="mb-1 text-sm font-semibold">{c.title}</div>
            <div className="text-[13px] leading-relaxed text-fg-muted">{c.body}</div>
          </div>
        ))}
      </div>
      <div className="flex flex-col gap-2">
        <SwitchRow
          title={t('how.encounters')}
          body={t('how.encounters.body')}
          checked={encounters}
          onChange={(on) => store({ encounters: { enabled: on } })}
        />
        <SwitchRow
          title={t('how.stats')}
          body={t('how.stats.body')}
          checked={stats}
          onChange={(on) => store({ privacy: { usageStats: on } })}
        />
      </div>
    </div>
  );
});

export const AccountStep = memo(function AccountStep({
  locale: { t, rich },
  developerKey,
  active,
}: {
  locale: Locale;
  developerKey: boolean;
  active: boolean;
}) {
  const email = AccountStore((s) => signed_in_email(s.status));
  const signed_in = AccountStore((s) => s.status?.signedIn === true);
  const root = useRef<HTMLDivElement>(null);
  // Rendered hidden before it is shown, the form could not take the focus when it mounted.
  useEffect(() => {
    if (active) root.current?.querySelector<HTMLInputElement>('input[aria-label="Email"]')?.focus();
  }, [active]);
  return (
    <div ref={root}>
      <Heading title={signed_in ? t('account.titleIn') : t('account.title')} body={t('account.body')} />
      {signed_in ? (
        <p className="flex items-center gap-2 text-[15px]">
          <Check className="size-5 text-known" />
          <span>{rich('account.signedIn', { email: <strong className="font-semibold">{email}</strong> })}</span>
        </p>
      ) : (
        <div className="max-w-md">
          <SignInForm localized />
          {developerKey && <p className="mt-4 text-sm text-fg-muted">{t('account.keys')}</p>}
        </div>
      )}
    </div>
  );
});

export const TryStep = memo(function TryStep({
  locale,
  active,
  finishing,
  onFinish,
}: {
  locale: Locale;
  active: boolean;
  finishing: boolean;
  onFinish: (how: FinishHow) => void;
}) {
  const { t, rich, langName } = locale;
  const target = useSettings((m) => m.s.targetLang);
  const hotkey = useSettings((m) => m.s.hotkeys.lens);
  const user_name = useSettings((m) => m.s.userName);
  const [opened, set_opened] = useState(false);
  const [conflict, set_conflict] = useState<string | null>(null);
  const first_open = useRef(true);

  useEffect(() => {
    if (!active) return;
    const stops = [
      listen_native('lensOpened', () => {
        set_opened(true);
        if (first_open.current) track_event('first_lens', { from: 'onboarding' });
        first_open.current = false;
      }),
      // The grabs are made at start, long before this step: those refused then were announced to nobody.
      on_hotkey_failures((failures) => {
        const failure = failures.find((f) => f.action === 'lens') ?? failures[0];
        track_event('hotkey_conflict', { from: 'onboarding' });
        set_conflict(typeof failure?.combo === 'string' ? failure.combo : hotkey);
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [hotkey, active]);

  if (opened) {
    const name = user_name.trim();
    return (
      <div className="flex flex-col items-center pt-8 text-center">
        <div className="grid size-16 place-items-center rounded-full bg-known/15 text-known">
          <Check className="size-8" />
        </div>
        <h1 className="mt-5 font-display text-[32px] font-bold tracking-tight">
          {name ? t('try.worksName', { name }) : t('try.works')}
        </h1>
        <p className="mt-3 max-w-lg text-[15px] leading-relaxed text-fg-muted">
          {rich('try.worksBody', { up: <Kbd>↑</Kbd>, save: <Kbd>S</Kbd>, esc: <Kbd>Esc</Kbd> })}
        </p>
        <Button variant="primary" size="lg" className="mt-8" loading={finishing} onClick={() => onFinish('tried')}>
          {t('try.go')}
        </Button>
      </div>
    );
  }

  return (
    <div className="flex flex-col items-center pt-6 text-center">
      <OcrNotice lang={target} place="onboarding" locale={locale} className="mb-6 max-w-lg text-start" shown={active} />
      <h1 className="font-display text-[32px] font-bold tracking-tight">{t('try.title')}</h1>
      <p className="mt-3 max-w-lg text-[15px] text-fg-muted">{t('try.body', { language: langName(target) })}</p>
      <div className="my-6 [&_kbd]:h-11 [&_kbd]:min-w-11 [&_kbd]:px-3 [&_kbd]:text-lg [&_kbd]:text-fg" dir="ltr">
        <HotkeyDisplay combo={hotkey} />
      </div>
      <p className="text-sm text-fg-muted">{t('try.notices')}</p>
      {conflict && (
        <p className="mt-3 max-w-lg text-sm" role="alert">
          {rich('try.hotkeyTaken', { combo: <span className="font-semibold text-danger">{conflict}</span> })}
        </p>
      )}
      <div className="mt-8 flex flex-wrap justify-center gap-2">
        <Button variant="primary" loading={finishing} onClick={() => onFinish('sample')}>
          {t('try.sample')}
        </Button>
        <Button variant="ghost" disabled={finishing} onClick={() => onFinish('skipped')}>
          {t('try.skip')}
        </Button>
      </div>
    </div>
  );
});
