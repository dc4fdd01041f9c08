// "Send feedback": a bug, an idea or anything else, sent to the people building Talvenix.
import { Bug, Lightbulb, MessageSquare, Send } from 'lucide-react';
import { useId, useRef, useState } from 'react';
import { NativeApi } from '../../../bridge/native_api';
import { error_message } from '../../../bridge/errors';
import { track_event } from '../../../engine/usage';
import { AccountStore, signed_in_email } from '../../../stores/account';
import { Button, Dialog, Input, Segmented, Textarea, toast } from '../../../ui/kit';
import { feedback_email_ok } from './checks';
import { feedback_body, type FeedbackKind } from './feedback';

export const FEEDBACK_MAX_LENGTH = 5_000;

const KINDS = [
  { value: 'bug', label: 'Bug', icon: <Bug className="size-3.5" /> },
  { value: 'idea', label: 'Idea', icon: <Lightbulb className="size-3.5" /> },
  { value: 'other', label: 'Other', icon: <MessageSquare className="size-3.5" /> },
] as const;

const PLACEHOLDERS: Record<FeedbackKind, string> = {
  bug: 'What happened, and what did you expect? Which game, if it matters.',
  idea: 'What would make Talvenix better for you?',
  other: 'Anything on your mind — we read every message.',
};

export function FeedbackDialog({ onClose }: { onClose: () => void }) {
  const account_email = AccountStore((s) => signed_in_email(s.status));
  const [kind, set_kind] = useState<FeedbackKind>('bug');
  const [message, set_message] = useState('');
  const [email, set_email] = useState('');
  const email_id = useId();
  const [sending, set_sending] = useState(false);
  const sending_now = useRef(false);

  const valid = message.trim().length >= 3 && (account_email !== null || feedback_email_ok(email));

  const send = async () => {
    if (!valid || sending_now.current) return;
    sending_now.current = true;
    set_sending(true);
    try {
      const body = await feedback_body(message, kind);
      const reply_to = account_email ?? email.trim();
      await NativeApi.accountFeedback(body, account_email === null ? reply_to : undefined);
      track_event('feedback_sent', { kind });
      toast.success("Thanks — it's in our inbox", {
        description: `We'll reply to ${reply_to} if there's something to answer.`,
      });
      onClose();
    } catch (e) {
      toast.error("Couldn't send that", { description: error_message(e) });
    } finally {
      sending_now.current = false;
      set_sending(false);
    }
  };

  return (
    <Dialog
      open
      onOpenChange={(open) => !open && onClose()}
      title="Send feedback"
      description="It goes straight to the people building Talvenix."
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button
            variant="primary"
            icon={<Send className="size-4" />}
            disabled={!valid}
            loading={sending}
            onClick={() => void send()}
          >
            Send
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        <Segmented options={KINDS} value={kind} onChange={set_kind} />
        <Textarea
          autoFocus
          rows={6}
          maxLength={FEEDBACK_MAX_LENGTH}
          className="resize-none"
          aria-label="Message"
          placeholder={PLACEHOLDERS[kind]}
          value={message}
          onChange={(e) => set_message(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
              e.preventDefault();
              void send();
            }
          }}
        />
        {account_email !== null ? (
          <p className="text-xs text-fg-muted">
            We'll reply to <strong className="font-semibold text-fg">{account_email}</strong>. The app version, your OS
            and languages are attached to help us reproduce it — nothing else.
          </p>
        ) : (
          // Signed out, Send waits for an address: it says so before anything is typed.
          <div className="flex flex-col gap-1.5">
            <label htmlFor={email_id} className="text-xs font-semibold text-fg-muted">
              Your email <span className="font-normal">(required, so we can reply)</span>
            </label>
            <Input
              id={email_id}
              type="email"
              required
              aria-label="Email"
              placeholder="you@example.com"
              value={email}
              onChange={(e) => set_email(e.target.value)}
            />
          </div>
        )}
      </div>
    </Dialog>
  );
}
