// The main window's answer to an account attention from any page: the sign-in dialog.
import { useEffect, useState } from 'react';
import { ATTENTION_EVENT } from '../../../ai/client';
import type { CodedError } from '../../../bridge/errors';
import { listen_native } from '../../../bridge/events';
import { AccountStore } from '../../../stores/account';
import { Dialog } from '../../../ui/kit';
import { SignInForm } from './SignInForm';

/** Attentions closer than this to the last accepted one are the same trouble seen twice. */
export const ATTENTION_QUIET_MS = 4_000;

/**
 * Follows the attentions of this page and of the other windows; `accept` hears those that come
 * after the quiet time. Answers the function that stops it.
 */
export function follow_attentions(accept: (attention: CodedError) => void): () => void {
  let last_accepted = -Infinity;
  const take = (payload: unknown) => {
    const attention = payload as (CodedError & { asked?: boolean }) | null;
    if (!attention || typeof attention.code !== 'string') return;
    const now = Date.now();
    // A learner who pressed a "Sign in" button asked for the dialog: that is never the same trouble twice.
    if (attention.asked !== true && now - last_accepted < ATTENTION_QUIET_MS) return;
    last_accepted = now;
    void AccountStore.getState().refresh();
    accept(attention);
  };
  const on_page = (e: Event) => take((e as CustomEvent).detail);
  window.addEventListener(ATTENTION_EVENT, on_page);
  const stop_native = listen_native('attention', (e) => take(e.payload));
  return () => {
    window.removeEventListener(ATTENTION_EVENT, on_page);
    stop_native();
  };
}

export function SignInPrompt() {
  const [attention, set_attention] = useState<CodedError | null>(null);
  useEffect(() => follow_attentions(set_attention), []);

  const dismiss = () => set_attention(null);
  return (
    <Dialog
      open={attention?.code === 'signed_out'}
      onOpenChange={(open) => !open && dismiss()}
      title="Sign in to Talvenix"
      description="Talvenix's AI features run through your Talvenix account."
    >
      <SignInForm onDone={dismiss} />
    </Dialog>
  );
}
