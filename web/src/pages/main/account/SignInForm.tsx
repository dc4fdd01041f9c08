// Sign-in by e-mail code: the address, then the six digits the service mailed.
import { useEffect, useRef, useState } from 'react';
import { track_event } from '../../../engine/usage';
import { useLocale } from '../../../i18n/locale';
import { AccountStore, account_error_text } from '../../../stores/account';
import { Button, Input } from '../../../ui/kit';
import { CODE_LENGTH, code_digits, sign_in_email_ok } from './checks';

export function SignInForm({
  onDone,
  cta,
  localized = false,
}: {
  onDone?: () => void;
  cta?: string;
  localized?: boolean;
}) {
  const { t, rich } = useLocale(localized);
  const [email, set_email] = useState('');
  const [marketing, set_marketing] = useState(false);
  const [code, set_code] = useState('');
  const [phase, set_phase] = useState<'email' | 'code'>('email');
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState<string | null>(null);
  const [dev_code, set_dev_code] = useState<string | null>(null);
  const code_field = useRef<HTMLInputElement>(null);
  // The busy flag of the current render may be stale within one event (a paste, then the sixth digit).
  const busy_now = useRef(false);

  const address = email.trim();
  const email_ok = sign_in_email_ok(email);

  useEffect(() => {
    if (phase === 'code') code_field.current?.focus();
  }, [phase]);

  async function run(job: () => Promise<void>) {
    if (busy_now.current) return;
    busy_now.current = true;
    set_busy(true);
    set_error(null);
    try {
      await job();
    } finally {
      busy_now.current = false;
      set_busy(false);
    }
  }

  const send_code = () => {
    if (!email_ok) return;
    void run(async () => {
      try {
        const answer = await AccountStore.getState().start(address);
        set_dev_code(answer ?? null);
        if (answer) set_code(code_digits(answer));
        set_phase('code');
      } catch (e) {
        set_error(account_error_text(e));
      }
    });
  };

  const verify = (digits: string) => {
    if (digits.length !== CODE_LENGTH) return;
    void run(async () => {
      try {
        await AccountStore.getState().verify(address, digits, marketing);
        track_event('sign_in', { tips: marketing });
        onDone?.();
      } catch (e) {
        set_error(account_error_text(e));
        set_code('');
        code_field.current?.focus();
      }
    });
  };

  const on_code = (text: string) => {
    const digits = code_digits(text);
    set_code(digits);
    if (digits.length === CODE_LENGTH && code.length < CODE_LENGTH) verify(digits);
  };

  const error_line = error && (
    <p className="text-sm text-danger" role="alert">
      {error}
    </p>
  );

  if (phase === 'email') {
    return (
      <form
        className="flex flex-col gap-3"
        onSubmit={(e) => {
          e.preventDefault();
          send_code();
        }}
      >
        <div className="flex gap-2">
          <Input
            type="email"
            autoFocus
            placeholder="you@example.com"
            aria-label="Email"
            value={email}
            onChange={(e) => set_email(e.target.value)}
          />
          <Button type="submit" variant="primary" disabled={!email_ok} loading={busy}>
            {cta ?? t('signin.continue')}
          </Button>
        </div>
        <label className="flex items-start gap-2 text-sm text-fg-muted">
          <input
            type="checkbox"
            className="mt-0.5 accent-[var(--accent)]"
            checked={marketing}
            onChange={(e) => set_marketing(e.target.checked)}
          />
          {t('signin.tips')}
        </label>
        {error_line}
      </form>
    );
  }

  return (
    <form
      className="flex flex-col gap-3"
      onSubmit={(e) => {
        e.preventDefault();
        verify(code);
      }}
    >
      <p className="text-sm text-fg-muted">
        {rich('signin.sent', { email: <span className="font-medium text-fg">{address}</span> })}
      </p>
      <div className="flex flex-wrap gap-2">
        <Input
          ref={code_field}
          aria-label="Code"
          inputMode="numeric"
          autoComplete="one-time-code"
          placeholder="000000"
          maxLength={CODE_LENGTH}
          className="max-w-[160px] text-center font-mono tracking-[0.4em]"
          value={code}
          onChange={(e) => on_code(e.target.value)}
          onPaste={(e) => {
            e.preventDefault();
            on_code(e.clipboardData.getData('text'));
          }}
        />
        <Button type="submit" variant="primary" disabled={code.length !== CODE_LENGTH} loading={busy}>
          {t('signin.signIn')}
        </Button>
        <Button
          type="button"
          variant="ghost"
          onClick={() => {
            set_phase('email');
            set_code('');
            set_error(null);
          }}
        >
          {t('signin.change')}
        </Button>
      </div>
      {dev_code && <p className="text-xs text-fg-muted">Dev server: code filled in automatically.</p>}
      <div>
        <Button type="button" variant="ghost" size="sm" disabled={busy} onClick={send_code}>
          {t('signin.resend')}
        </Button>
      </div>
      {error_line}
    </form>
  );
}
