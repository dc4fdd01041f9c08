// The side panel that answers questions about the screen. Answers are steered by the game's text, so
// they are drawn only through the Markdown view, which drops raw HTML and unsafe links.
import { ArrowUp, Sparkles, X } from 'lucide-react';
import { AnimatePresence, motion } from 'motion/react';
import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { Button, Textarea, cn } from '../../ui/kit';
import { ThinkingIndicator } from '../../ui/learning';
import { MarkdownView } from '../../ui/markdown';
import { SignInNote } from './LensChrome';
import { ASK_EVENT, ASK_SUGGESTIONS, send_question } from './scene_chat';
import { lens_store, useLens } from './state';

const FOCUS_DELAY_MS = 60;

export function AskPanel() {
  const open = useLens((s) => s.askOpen);
  const chat = useLens((s) => s.chat);
  const busy = useLens((s) => s.chatBusy);
  const overlay = useLens((s) => s.mode === 'overlay');
  const safe_top = useLens((s) => s.session?.safeTop ?? 0);
  const signed_out = useLens((s) => s.signedOut);
  const [input, set_input] = useState('');
  const [streamed, set_streamed] = useState('');
  const input_ref = useRef<HTMLTextAreaElement>(null);
  const end_ref = useRef<HTMLDivElement>(null);

  const send = (question: string) => {
    if (!question.trim() || lens_store.getState().chatBusy) return;
    set_input('');
    void send_question(question, { onStream: set_streamed });
  };
  const send_ref = useRef(send);
  send_ref.current = send;

  useEffect(() => {
    const on_ask = (e: Event) => {
      const detail = (e as CustomEvent<unknown>).detail;
      if (typeof detail === 'string' && detail) send_ref.current(detail);
    };
    window.addEventListener(ASK_EVENT, on_ask);
    return () => window.removeEventListener(ASK_EVENT, on_ask);
  }, []);

  useEffect(() => {
    if (!open) return;
    const timer = setTimeout(() => input_ref.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open]);

  useEffect(() => {
    end_ref.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
  }, [chat.length, streamed]);

  const on_key = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    e.stopPropagation();
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      send(input);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      lens_store.setState({ askOpen: false });
    }
  };
  const on_submit = (e: FormEvent) => {
    e.preventDefault();
    send(input);
  };

  return (
    <AnimatePresence>
      {open && (
        <motion.aside
          key="ask"
          data-testid="ask-panel"
          initial={{ opacity: 0, x: 24 }}
          animate={{ opacity: 1, x: 0 }}
          exit={{ opacity: 0, x: 24 }}
          transition={{ type: 'spring', stiffness: 420, damping: 36 }}
          className="raised fixed bottom-5 right-5 z-40 flex w-[400px] flex-col overflow-hidden rounded-card border border-line bg-surface shadow-2xl"
          style={{ top: `calc(5rem + ${overlay ? safe_top : 0}px)` }}
          onMouseDown={(e) => e.stopPropagation()}
        >
          <header className="flex items-center gap-2 border-b border-line px-4 py-3">
            <Sparkles className="size-4 text-accent" />
            <h2 className="flex-1 text-sm font-semibold">Ask about this screen</h2>
            <Button variant="ghost" size="icon" title="Close" onClick={() => lens_store.setState({ askOpen: false })}>
              <X className="size-4" />
            </Button>
          </header>
          <div data-testid="ask-messages" className="min-h-0 flex-1 space-y-3 overflow-y-auto px-4 py-3">
            {chat.length === 0 && signed_out && <SignInNote />}
            {chat.length === 0 && !signed_out && (
              <div className="space-y-3">
                <p className="text-sm text-fg-muted">
                  Talvenix can see all the text on this screen. Ask anything — meaning, grammar, story, or what to do.
                </p>
                <div className="flex flex-col items-start gap-2">
                  {ASK_SUGGESTIONS.map((suggestion) => (
                    <button
                      key={suggestion}
                      type="button"
                      className="rounded-ctl border border-line px-3 py-1.5 text-left text-sm hover:bg-surface-2"
                      onClick={() => send(suggestion)}
                    >
                      {suggestion}
                    </button>
                  ))}
                </div>
              </div>
            )}
            {chat.map((turn, i) =>
              turn.role === 'user' ? (
                <div key={i} className="flex justify-end">
                  <p
                    data-role="user"
                    className="max-w-[85%] whitespace-pre-wrap rounded-card accent-gradient px-3 py-2 text-sm"
                  >
                    {turn.content}
                  </p>
                </div>
              ) : (
                <div key={i} data-role="assistant" className="max-w-[95%] text-sm">
                  <MarkdownView text={turn.content} />
                </div>
              ),
            )}
            {busy && (
              <div data-role="streaming" className="max-w-[95%] text-sm">
                {streamed ? <MarkdownView text={streamed} /> : <ThinkingIndicator />}
              </div>
            )}
            <div ref={end_ref} />
          </div>
          <form className="flex items-end gap-2 border-t border-line px-3 py-3" onSubmit={on_submit}>
            <Textarea
              ref={input_ref}
              rows={1}
              value={input}
              placeholder="Ask anything…"
              className={cn('max-h-32 min-h-0 flex-1 resize-none')}
              onChange={(e) => set_input(e.target.value)}
              onKeyDown={on_key}
            />
            <Button type="submit" size="icon" title="Send" disabled={!input.trim() || busy}>
              <ArrowUp className="size-4" />
            </Button>
          </form>
        </motion.aside>
      )}
    </AnimatePresence>
  );
}
