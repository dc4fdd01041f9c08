// The open conversation: its messages, the reply as it streams, study cards under tutor replies and the
// composer with voice input.
import { ArrowDown, BookOpen, Check, Mic, Plus, RefreshCw, Square } from 'lucide-react';
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { parse_roleplay_reply, roleplay_persona, speech_text } from '../../../ai/chat_tasks';
import { language_of } from '../../../lib/languages';
import {
  add_suggested_grammar,
  add_suggested_word,
  suggestion_state,
  tool_label,
  type Suggestion,
} from '../../../ai/tutor_tools';
import { error_message } from '../../../bridge/errors';
import type { Chat } from '../../../engine/chats';
import type { ItemStatus } from '../../../engine/items';
import { ChatsStore, NEW_DRAFT, generate, regenerate, set_draft, stop_reply, type ThreadMessage } from './chats';
import { Button, Spinner, cn, toast } from '../../../ui/kit';
import { ListenButton, ThinkingIndicator } from '../../../ui/learning';
import { CopyButton } from '../../../ui/copy_button';
import { GrowingMarkdownView, MarkdownView } from '../../../ui/markdown';
import { character_name } from './texts';
import { useVoiceInput, type VoiceController, type VoiceInput } from './voice_input';

const FOLLOW_PX = 80;
const LATEST_PX = 240;
// A long chat opens with its newest messages; older ones join in steps as the reader nears the top.
const PAGE = 40;
const OLDER_PX = 400;

function RoleplayLine({ parts, showAll }: { parts: { line: string; translation: string }; showAll: boolean }) {
  const [shown, set_shown] = useState(false);
  return (
    <>
      <MarkdownView text={parts.line || '…'} className="text-[15px]" />
      {parts.translation &&
        (showAll || shown ? (
          <div className="mt-2 border-l-2 border-line pl-3 text-sm text-fg-muted">{parts.translation}</div>
        ) : null)}
      {parts.translation && !showAll && (
        <button type="button" className="mt-1 text-xs text-accent hover:underline" onClick={() => set_shown(!shown)}>
          {shown ? 'Hide translation' : 'Show translation'}
        </button>
      )}
    </>
  );
}

type ChipState = 'idle' | 'busy' | 'saved';

function StudyChips({ suggestion, lang }: { suggestion: Suggestion; lang: string }) {
  const [words, set_words] = useState<{ state: ChipState; status?: ItemStatus }[] | null>(null);
  const [points, set_points] = useState<ChipState[] | null>(null);

  useEffect(() => {
    let live = true;
    suggestion_state(lang, suggestion)
      .then((found) => {
        if (!live) return;
        set_words(found.words.map((item) => (item ? { state: 'saved', status: item.status } : { state: 'idle' })));
        set_points(found.grammar.map((saved) => (saved ? 'saved' : 'idle')));
      })
      .catch(() => {
        if (!live) return;
        set_words(suggestion.words.map(() => ({ state: 'idle' })));
        set_points(suggestion.grammar.map(() => 'idle'));
      });
    return () => {
      live = false;
    };
  }, [lang, suggestion]);

  if (!words || !points) return null;
  if (words.every((w) => w.state === 'saved') && points.every((p) => p === 'saved')) return null;

  const save_word = async (i: number) => {
    set_words((list) => list!.map((w, j) => (j === i ? { state: 'busy' } : w)));
    try {
      const item = await add_suggested_word(lang, suggestion.words[i]);
      set_words((list) => list!.map((w, j) => (j === i ? { state: 'saved', status: item.status } : w)));
    } catch (error) {
      set_words((list) => list!.map((w, j) => (j === i ? { state: 'idle' } : w)));
      toast.error("Couldn't save that word", { description: error_message(error) });
    }
  };
  const save_point = async (i: number) => {
    set_points((list) => list!.map((p, j) => (j === i ? 'busy' : p)));
    try {
      await add_suggested_grammar(lang, suggestion.grammar[i]);
      set_points((list) => list!.map((p, j) => (j === i ? 'saved' : p)));
    } catch (error) {
      set_points((list) => list!.map((p, j) => (j === i ? 'idle' : p)));
      toast.error("Couldn't save that", { description: error_message(error) });
    }
  };
  const idle = words.filter((w) => w.state === 'idle').length + points.filter((p) => p === 'idle').length;
  const add_all = async () => {
    for (let i = 0; i < words.length; i++) if (words[i].state === 'idle') await save_word(i);
    for (let i = 0; i < points.length; i++) if (points[i] === 'idle') await save_point(i);
  };

  const chip = (key: string, state: ChipState, label: string, hint: string, save: () => void) => (
    <button
      key={key}
      type="button"
      title={hint}
      disabled={state !== 'idle'}
      onClick={save}
      className={cn(
        'inline-flex items-center gap-1.5 rounded-full border px-3 py-1 text-[13px] transition',
        state === 'saved' ? 'border-known/40 text-known' : 'border-line bg-surface-2 hover:bg-surface-3',
      )}
    >
      {state === 'busy' ? (
        <Spinner />
      ) : state === 'saved' ? (
        <Check className="size-3.5" />
      ) : (
        <Plus className="size-3.5" />
      )}
      {label}
    </button>
  );

  return (
    <div className="mt-3 rounded-card border border-line bg-surface-2/60 p-3" data-testid="study-chips">
      <div className="mb-2 flex items-center justify-between">
        <span className="text-xs font-semibold uppercase text-fg-subtle">Save to study</span>
        {idle > 1 && (
          <Button size="xs" variant="ghost" onClick={() => void add_all()}>
            Add all
          </Button>
        )}
      </div>
      <div className="flex flex-wrap gap-2">
        {suggestion.words.map((word, i) =>
          chip(
            `w${i}`,
            words[i].state,
            `${word.term} · ${word.meaning}`,
            words[i].state === 'saved'
              ? words[i].status === 'learning'
                ? 'In your reviews'
                : `In your library (${words[i].status})`
              : 'Add to reviews and Encounters',
            () => void save_word(i),
          ),
        )}
        {suggestion.grammar.map((point, i) =>
          chip(
            `g${i}`,
            points[i],
            `${point.pattern} · ${point.name}`,
            points[i] === 'saved' ? 'In your grammar notes' : point.explanation,
            () => void save_point(i),
          ),
        )}
      </div>
    </div>
  );
}

function suggestion_of(meta: ThreadMessage['meta']): Suggestion | null {
  const value = meta?.suggest as Suggestion | undefined;
  return value && Array.isArray(value.words) && Array.isArray(value.grammar) ? value : null;
}

function tools_of(meta: ThreadMessage['meta']): string[] {
  const value = meta?.tools;
  return Array.isArray(value) ? value.filter((t): t is string => typeof t === 'string') : [];
}

function Bubble({ mine, children, className }: { mine: boolean; children: ReactNode; className?: string }) {
  return (
    <div
      className={cn(
        'max-w-[78%] rounded-card px-4 py-3',
        mine ? 'ml-auto bg-accent-soft text-fg' : 'bg-surface-2',
        className,
      )}
    >
      {children}
    </div>
  );
}

type Parts = ReturnType<typeof parse_roleplay_reply>;

// Stored messages do not change, so each is split into line, translation and correction once.
const parts_cache = new WeakMap<ThreadMessage, Parts>();
function roleplay_parts(message: ThreadMessage): Parts | null {
  if (message.role !== 'assistant') return null;
  let parts = parts_cache.get(message);
  if (!parts) parts_cache.set(message, (parts = parse_roleplay_reply(message.content)));
  return parts;
}

/** One stored message. Memoised: a streaming reply or a growing list leaves the messages above untouched. */
const MessageRow = memo(function MessageRow({
  chat,
  message: m,
  parts,
  next,
  last,
  streaming,
  userCount,
  showAll,
}: {
  chat: Chat;
  message: ThreadMessage;
  parts: Parts | null;
  next: Parts | null;
  last: boolean;
  streaming: boolean;
  userCount: number;
  showAll: boolean;
}) {
  const lang = chat.lang ?? 'en';
  const roleplay = chat.kind === 'roleplay';
  if (m.role === 'user') {
    return (
      <div className={cn('group flex flex-col items-end gap-1', m.fresh && 'anim-pop')}>
        <Bubble mine>
          <div className="selectable whitespace-pre-wrap text-[15px]">{m.content}</div>
        </Bubble>
        {next?.correction && (
          <div className="max-w-[78%] rounded-card border border-learning/40 bg-learning/10 px-3 py-2 text-sm">
            <div className="mb-1 flex items-center justify-between gap-2 text-xs font-semibold text-learning">
              ✎ More natural
              <ListenButton size="sm" text={speech_text(next.correction)} lang={lang} />
            </div>
            <div lang={lang} className="selectable whitespace-pre-wrap">
              {next.correction}
            </div>
          </div>
        )}
        <div className="opacity-0 transition group-hover:opacity-100">
          <CopyButton text={m.content} />
        </div>
      </div>
    );
  }
  const tools = tools_of(m.meta);
  const suggestion = chat.kind === 'tutor' ? suggestion_of(m.meta) : null;
  return (
    <div className="group flex flex-col items-start gap-1">
      {tools.length > 0 && (
        <div className="flex items-center gap-1.5 text-xs text-fg-subtle">
          <BookOpen className="size-3.5" />
          Looked at {tools.map(tool_label).join(', ')}
        </div>
      )}
      <Bubble mine={false} className="w-full max-w-[88%]">
        <div lang={roleplay ? lang : undefined}>
          {parts ? <RoleplayLine parts={parts} showAll={showAll} /> : <MarkdownView text={m.content} />}
        </div>
        {suggestion && <StudyChips suggestion={suggestion} lang={lang} />}
      </Bubble>
      <div
        className={cn(
          'flex items-center gap-1 transition',
          last && !streaming ? 'opacity-100' : 'opacity-0 group-hover:opacity-100',
        )}
      >
        {parts && <ListenButton size="sm" text={speech_text(parts.line)} lang={lang} />}
        <CopyButton text={parts ? parts.line : m.content} />
        {last && !streaming && userCount > 0 && (
          <Button
            size="xs"
            variant="ghost"
            icon={<RefreshCw className="size-3.5" />}
            onClick={() => void regenerate(chat)}
          >
            Regenerate
          </Button>
        )}
      </div>
    </div>
  );
});

/** The reply being written; only this part of the thread follows each piece that arrives. */
function StreamingReply({ chat, name, onGrow }: { chat: Chat; name: string; onGrow(): void }) {
  const stream = ChatsStore((s) => (s.stream?.chatId === chat.id ? s.stream : null));
  const roleplay = chat.kind === 'roleplay';
  useLayoutEffect(onGrow);
  if (!stream) return null;
  return (
    <div className="flex flex-col items-start gap-1" data-testid="streaming">
      {stream.tool && (
        <div className="text-xs text-fg-subtle">
          <ThinkingIndicator label={`Looking at ${tool_label(stream.tool)}`} />
        </div>
      )}
      <Bubble mine={false} className="w-full max-w-[88%]">
        {stream.text ? (
          roleplay ? (
            <GrowingMarkdownView text={parse_roleplay_reply(stream.text).line || '…'} className="text-[15px]" />
          ) : (
            <GrowingMarkdownView text={stream.text} />
          )
        ) : (
          <ThinkingIndicator label={roleplay ? `${name} is typing` : 'Thinking'} />
        )}
      </Bubble>
    </div>
  );
}

export function ThreadView({ chat }: { chat: Chat }) {
  const messages = ChatsStore((s) => s.messages);
  const streaming_here = ChatsStore((s) => s.stream?.chatId === chat.id);
  const streaming_any = ChatsStore((s) => s.stream !== null);
  const error = ChatsStore((s) => (s.error?.chatId === chat.id ? s.error : null));
  const show_all = ChatsStore((s) => s.showTranslations);
  const scroller = useRef<HTMLDivElement>(null);
  const follow = useRef(true);
  const [latest, set_latest] = useState(false);
  // The oldest message shown (none: the newest page) and, while older ones are added, the distance from the
  // bottom to keep so what the reader looks at stays in place.
  const [oldest, set_oldest] = useState<string | null>(null);
  const keep_bottom = useRef<number | null>(null);
  const roleplay = chat.kind === 'roleplay';
  const name = roleplay ? character_name(roleplay_persona(chat).character) : 'Talvenix';

  useEffect(() => {
    follow.current = true;
    set_oldest(null);
  }, [chat.id]);
  const user_count = messages.filter((m) => m.role === 'user').length;
  useEffect(() => {
    follow.current = true;
  }, [user_count]);

  const parsed = useMemo(() => messages.map((m) => (roleplay ? roleplay_parts(m) : null)), [messages, roleplay]);
  const last = messages.at(-1);
  const from = oldest === null ? -1 : messages.findIndex((m) => m.id === oldest);
  const first = from >= 0 ? from : Math.max(0, messages.length - PAGE);
  const visible = useMemo(() => messages.slice(first), [messages, first]);

  const show_older = () => {
    const el = scroller.current;
    if (!el || first === 0) return;
    keep_bottom.current = el.scrollHeight - el.scrollTop;
    set_oldest(messages[Math.max(0, first - PAGE)].id);
  };

  const follow_bottom = () => {
    const el = scroller.current;
    if (el && follow.current) el.scrollTop = el.scrollHeight;
  };

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    if (keep_bottom.current !== null) {
      el.scrollTop = el.scrollHeight - keep_bottom.current;
      keep_bottom.current = null;
    } else {
      follow_bottom();
    }
    // Too few shown to scroll: there is nothing to scroll up to, so add the older ones now.
    if (first > 0 && el.clientHeight > 0 && el.scrollHeight <= el.clientHeight) show_older();
  });

  const on_scroll = () => {
    const el = scroller.current;
    if (!el) return;
    const gap = el.scrollHeight - el.scrollTop - el.clientHeight;
    follow.current = gap <= FOLLOW_PX;
    set_latest(gap > LATEST_PX);
    if (el.scrollTop < OLDER_PX) show_older();
  };

  if (messages.length === 0 && !streaming_here && !error) {
    return null;
  }

  return (
    <div className="relative min-h-0 flex-1">
      <div ref={scroller} onScroll={on_scroll} className="h-full overflow-y-auto px-8 py-6" data-testid="thread">
        <div className="mx-auto flex max-w-[760px] flex-col gap-4">
          {visible.map((m, i) => (
            <MessageRow
              key={m.id}
              chat={chat}
              message={m}
              parts={parsed[first + i]}
              next={parsed[first + i + 1] ?? null}
              last={m === last}
              streaming={streaming_any}
              userCount={user_count}
              showAll={show_all}
            />
          ))}
          {streaming_here && <StreamingReply chat={chat} name={name} onGrow={follow_bottom} />}
          {error && (
            <div
              className="flex items-center gap-3 rounded-card border border-danger/40 bg-danger/10 px-4 py-3 text-sm"
              role="alert"
            >
              <span className="flex-1">{error.message}</span>
              <Button
                size="sm"
                variant="secondary"
                icon={<RefreshCw className="size-4" />}
                onClick={() => void generate(chat)}
              >
                Retry
              </Button>
            </div>
          )}
        </div>
      </div>
      {latest && (
        <Button
          size="sm"
          variant="glass"
          className="absolute bottom-4 left-1/2 -translate-x-1/2"
          icon={<ArrowDown className="size-4" />}
          onClick={() => {
            const el = scroller.current;
            follow.current = true;
            if (el) el.scrollTop = el.scrollHeight;
          }}
        >
          Latest
        </Button>
      )}
    </div>
  );
}

const BARS = 36;

export function VoiceStrip({ voice }: { voice: VoiceInput }) {
  const bars = useRef<HTMLDivElement>(null);
  const [elapsed, set_elapsed] = useState('0:00');
  useEffect(() => {
    if (voice.state !== 'recording') return;
    // The strip stays mounted between recordings: a new one starts from zero, not from the last one's time.
    set_elapsed('0:00');
    const heights: number[] = Array(BARS).fill(0);
    let last = 0;
    let handle = 0;
    const tick = (at: number) => {
      const controller: VoiceController = voice.controller;
      if (at - last > 70) {
        last = at;
        heights.shift();
        heights.push(Math.min(1, controller.level * 2.4));
        const nodes = bars.current?.children;
        if (nodes) heights.forEach((h, i) => ((nodes[i] as HTMLElement).style.height = `${Math.max(14, h * 100)}%`));
        const seconds = controller.startedAt ? Math.floor((Date.now() - controller.startedAt) / 1000) : 0;
        set_elapsed(`${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`);
      }
      handle = requestAnimationFrame(tick);
    };
    handle = requestAnimationFrame(tick);
    return () => {
      cancelAnimationFrame(handle);
      // Cleared as the recording ends, so the next one's first paint cannot show this one's time.
      set_elapsed('0:00');
    };
  }, [voice.state, voice.controller]);

  if (voice.state === 'idle') return null;
  return (
    <div className="flex items-center gap-3 px-2 pb-2 text-sm text-fg-muted" data-testid="voice-strip">
      {voice.state === 'recording' ? (
        <>
          <span className="size-2.5 animate-pulse rounded-full bg-danger" />
          <span className="tabular-nums">{elapsed}</span>
          <div ref={bars} className="flex h-6 flex-1 items-center gap-[3px]">
            {Array.from({ length: BARS }, (_, i) => (
              <span key={i} className="w-[3px] rounded-full bg-accent" style={{ height: '14%' }} />
            ))}
          </div>
          <span className="text-xs">Esc to cancel</span>
        </>
      ) : (
        <ThinkingIndicator label="Transcribing" />
      )}
    </div>
  );
}

export function MicButton({ voice, title = 'Voice input' }: { voice: VoiceInput; title?: string }) {
  const recording = voice.state === 'recording';
  return (
    <Button
      variant={recording ? 'danger' : 'ghost'}
      size="icon"
      disabled={voice.state === 'transcribing'}
      title={recording ? 'Stop and transcribe' : voice.state === 'transcribing' ? undefined : title}
      aria-label={recording ? 'Stop recording' : title}
      aria-pressed={recording}
      onClick={voice.toggle}
    >
      {voice.state === 'transcribing' ? (
        <Spinner />
      ) : recording ? (
        <Square className="size-4" />
      ) : (
        <Mic className="size-4" />
      )}
    </Button>
  );
}

export function Composer({
  chat,
  disabled,
  placeholder,
  onSend,
  footerRight,
}: {
  chat: Chat | null;
  disabled: boolean;
  placeholder: string;
  onSend(text: string): Promise<boolean>;
  footerRight: string;
}) {
  const key = chat?.id ?? NEW_DRAFT;
  const draft = ChatsStore((s) => s.drafts[key] ?? '');
  const focus_tick = ChatsStore((s) => s.focusTick);
  const stream = ChatsStore((s) => s.stream);
  const area = useRef<HTMLTextAreaElement>(null);
  const roleplay = chat?.kind === 'roleplay';
  const language = language_of(chat?.lang ?? '').name;
  const voice = useVoiceInput(roleplay ? (chat?.lang ?? undefined) : undefined, (text) => {
    const current = ChatsStore.getState().drafts[key] ?? '';
    const base = current.replace(/\s+$/, '');
    set_draft(key, base ? `${base} ${text}` : text);
    area.current?.focus();
  });

  const own_stream = stream !== null && stream.chatId === chat?.id;
  const other_stream = stream !== null && !own_stream;

  useEffect(() => {
    const el = area.current;
    if (!el || disabled) return;
    el.focus({ preventScroll: true });
    el.setSelectionRange(el.value.length, el.value.length);
  }, [focus_tick, key, disabled, voice.state]);

  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = '36px';
    el.style.height = `${Math.min(200, Math.max(36, el.scrollHeight))}px`;
  }, [draft]);

  const submit = async () => {
    const text = draft;
    if (!text.trim() || stream || disabled) return;
    set_draft(key, '');
    const sent = await onSend(text);
    if (!sent && !(ChatsStore.getState().drafts[key] ?? '').trim()) set_draft(key, text);
  };

  return (
    <div className="border-t border-line bg-bg-elev/60 px-8 pb-4 pt-3">
      <div className="mx-auto max-w-[760px]">
        <VoiceStrip voice={voice} />
        <div className="flex items-end gap-2 rounded-card border border-line bg-surface-2 p-2 focus-within:border-accent">
          <textarea
            ref={area}
            value={draft}
            disabled={disabled}
            placeholder={placeholder}
            aria-label="Message"
            rows={1}
            className="selectable min-h-[36px] flex-1 resize-none overflow-y-auto bg-transparent px-2 py-2 text-[15px] outline-none placeholder:text-fg-subtle"
            onChange={(e) => set_draft(key, e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Escape' && own_stream) {
                e.preventDefault();
                stop_reply();
                return;
              }
              if (e.key !== 'Enter' || e.shiftKey) return;
              if (e.nativeEvent.isComposing || e.keyCode === 229) return;
              e.preventDefault();
              // As the Send button: what is still being said belongs to this draft.
              if (voice.state !== 'idle') return;
              void submit();
            }}
          />
          <MicButton voice={voice} title={roleplay ? `Speak ${language}` : 'Voice input'} />
          {own_stream ? (
            <Button variant="secondary" size="icon" title="Stop (Esc)" aria-label="Stop (Esc)" onClick={stop_reply}>
              <Square className="size-4" />
            </Button>
          ) : (
            <Button
              variant="primary"
              size="sm"
              className="h-10"
              disabled={!draft.trim() || stream !== null || disabled || voice.state !== 'idle'}
              title={other_stream ? 'Another chat is still replying' : undefined}
              onClick={() => void submit()}
            >
              Send
            </Button>
          )}
        </div>
        <div className="mt-2 flex justify-between text-xs text-fg-subtle">
          <span>
            <kbd>Enter</kbd>
            {' to send · '}
            <kbd>Shift + Enter</kbd>
            {' for a new line'}
            {other_stream && <span className="ml-2 text-learning">Another chat is still replying</span>}
          </span>
          <span>{footerRight}</span>
        </div>
      </div>
    </div>
  );
}
