// The tutor page: the chat list, the open conversation or the tutor's home, and the dialogs to start,
// rename and delete chats. What it shows lives in the chats store and survives leaving the page.
import {
  BookOpen,
  Film,
  Gamepad2,
  GraduationCap,
  MessageSquarePlus,
  MoreHorizontal,
  PenLine,
  Search,
  Sparkles,
  Theater,
} from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { useSearchParams } from 'react-router';
import { roleplay_persona } from '../../../ai/chat_tasks';
import { language_of } from '../../../lib/languages';
import { error_message } from '../../../bridge/errors';
import { copy_text } from '../../../bridge/services';
import { useLiveQuery } from '../../../db';
import { list_chats, type Chat } from '../../../engine/chats';
import { get_capture, list_captures } from '../../../engine/moments';
import {
  ChatsStore,
  NEW_DRAFT,
  create_roleplay,
  focus_composer,
  generate,
  open_chat,
  remove,
  rename,
  send_message,
  set_draft,
  set_show_translations,
  stop_reply,
  take_tutor_prompt,
} from './chats';
import { useSettings } from '../../../stores/settings';
import { UiState } from '../ui_state';
import { usePageKeys } from '../page_keys';
import { Button, Dialog, Input, Menu, Skeleton, cn, toast } from '../../../ui/kit';
import { LogoMark } from '../../../ui/learning';
import { short_age, time_ago } from '../../../ui/utils';
import { NewChatDialog, type ChatMode } from './NewChatDialog';
import {
  KIND_LABELS,
  KIND_ORDER,
  character_name,
  chat_matches,
  chat_subtitle,
  composer_placeholder,
  explanation_language,
  scene_origin,
  starters,
  transcript,
  tutor_line,
  type StarterIcon,
} from './texts';
import { Composer, ThreadView } from './Thread';
import { DragStrip } from '../../../ui/drag_strip';
import { command_key_held, command_shortcut } from '../../../ui/keys';

const SEARCH_ABOVE = 5;
const RENAME_LIMIT = 80;

const KIND_ICONS: Record<string, ReactNode> = {
  tutor: <GraduationCap className="size-4 shrink-0" />,
  roleplay: <Theater className="size-4 shrink-0" />,
  scene: <Film className="size-4 shrink-0" />,
};

const STARTER_ICONS: Record<StarterIcon, ReactNode> = {
  grammar: <BookOpen className="size-4" />,
  quiz: <Sparkles className="size-4" />,
  correct: <PenLine className="size-4" />,
  games: <Gamepad2 className="size-4" />,
};

function TypingDots() {
  return (
    <span className="inline-flex gap-0.5" aria-label="typing">
      {[0, 1, 2].map((i) => (
        <span
          key={i}
          className="size-1 rounded-full bg-accent"
          style={{ animation: `vorn-dot 1.2s ${i * 0.15}s infinite ease-in-out` }}
        />
      ))}
    </span>
  );
}

function ChatList({
  lang,
  onNew,
  onRename,
  onDelete,
}: {
  lang: string;
  onNew(): void;
  onRename(chat: Chat): void;
  onDelete(chat: Chat): void;
}) {
  const view = useLiveQuery(() => list_chats(lang), [lang], ['chats']);
  const active = ChatsStore((s) => s.activeId);
  const streaming = ChatsStore((s) => s.stream?.chatId ?? null);
  const [search, set_search] = useState('');
  const chats = view.data ?? [];
  const shown = chats.filter((c) => chat_matches(c, search));
  const shortcut = command_shortcut('N');

  return (
    <aside data-testid="chat-list" className="flex w-[280px] shrink-0 flex-col border-r border-line bg-bg-elev/50">
      <DragStrip className="h-10 shrink-0" />
      <div className="flex items-center justify-between px-4 pb-2">
        <div className="font-display text-lg font-semibold">
          Chats <span className="text-sm font-normal text-fg-subtle">{chats.length}</span>
        </div>
      </div>
      <div className="px-3 pb-2">
        <Button
          variant="primary"
          size="sm"
          className="w-full"
          icon={<MessageSquarePlus className="size-4" />}
          onClick={onNew}
          title={`New chat (${shortcut})`}
        >
          New chat <span className="ml-auto text-xs opacity-70">{shortcut}</span>
        </Button>
      </div>
      {(chats.length > SEARCH_ABOVE || search !== '') && (
        <div className="relative px-3 pb-2">
          <Search className="absolute left-6 top-2.5 size-4 text-fg-subtle" />
          <Input
            value={search}
            onChange={(e) => set_search(e.target.value)}
            placeholder="Search chats"
            className="pl-9"
          />
        </div>
      )}
      <div className="min-h-0 flex-1 overflow-y-auto px-2 pb-4">
        {!view.data ? (
          <div className="space-y-2 p-2">
            {[0, 1, 2].map((i) => (
              <Skeleton key={i} className="h-9" />
            ))}
          </div>
        ) : chats.length === 0 ? (
          <p className="px-3 py-6 text-sm text-fg-muted">Your conversations will show up here.</p>
        ) : shown.length === 0 ? (
          <p className="px-3 py-6 text-sm text-fg-muted">No chats match “{search}”.</p>
        ) : (
          KIND_ORDER.map((kind) => {
            const group = shown.filter((c) => c.kind === kind);
            if (group.length === 0) return null;
            return (
              <div key={kind} className="mt-2">
                <div className="px-3 py-1 text-[11px] font-semibold uppercase text-fg-subtle">{KIND_LABELS[kind]}</div>
                {group.map((chat) => (
                  <div
                    key={chat.id}
                    className={cn(
                      'group flex items-center gap-2 rounded-ctl px-3 py-2 text-sm',
                      chat.id === active ? 'bg-surface-3 text-fg' : 'text-fg-muted hover:bg-surface-2',
                    )}
                  >
                    <button
                      type="button"
                      className="flex min-w-0 flex-1 items-center gap-2 text-left"
                      onClick={() => void open_chat(chat.id)}
                    >
                      {KIND_ICONS[chat.kind] ?? KIND_ICONS.tutor}
                      <span className="truncate">{chat.title}</span>
                    </button>
                    <span className="shrink-0 text-xs text-fg-subtle">
                      {streaming === chat.id ? <TypingDots /> : short_age(chat.updatedAt)}
                    </span>
                    <Menu
                      trigger={
                        <button
                          type="button"
                          aria-label="Chat actions"
                          className="opacity-0 group-hover:opacity-100 focus:opacity-100"
                        >
                          <MoreHorizontal className="size-4" />
                        </button>
                      }
                      items={[
                        { label: 'Rename', onSelect: () => onRename(chat) },
                        { label: 'Delete', danger: true, onSelect: () => onDelete(chat) },
                      ]}
                    />
                  </div>
                ))}
              </div>
            );
          })
        )}
      </div>
    </aside>
  );
}

function Avatar({ chat }: { chat: Chat | null }) {
  if (chat?.kind === 'roleplay') {
    const letter = roleplay_persona(chat).character.trim().charAt(0).toUpperCase() || '?';
    return (
      <div className="grid size-10 place-items-center rounded-full bg-accent-soft font-display text-lg font-bold text-accent">
        {letter}
      </div>
    );
  }
  return <LogoMark size={40} />;
}

function Header({
  chat,
  loading,
  onRename,
  onDelete,
}: {
  chat: Chat | null;
  loading: boolean;
  onRename(chat: Chat): void;
  onDelete(chat: Chat): void;
}) {
  const settings = useSettings((m) => m.s);
  const show_all = ChatsStore((s) => s.showTranslations);
  if (loading) {
    return (
      <div className="flex items-center gap-3 border-b border-line px-8 pb-3">
        <Skeleton className="size-10 rounded-full" />
        <Skeleton className="h-5 w-48" />
      </div>
    );
  }
  const open_moment = async (capture_id: string) => {
    try {
      const moment = await get_capture(capture_id);
      if (!moment) toast.error('That moment was deleted');
      else UiState.getState().openCapture(moment);
    } catch (error) {
      toast.error("Couldn't open the moment", { description: error_message(error) });
    }
  };
  const copy_transcript = (c: Chat) =>
    copy_text(transcript(c, ChatsStore.getState().messages))
      .then(() => toast.success('Transcript copied'))
      .catch((error) => toast.error("Couldn't copy", { description: error_message(error) }));

  return (
    <div className="flex items-center gap-3 border-b border-line px-8 pb-3">
      <Avatar chat={chat} />
      <div className="min-w-0 flex-1">
        <div className="truncate font-display text-lg font-semibold">{chat ? chat.title : 'New chat'}</div>
        <div className="truncate text-sm text-fg-muted">
          {chat ? chat_subtitle(chat, settings.level) : tutor_line(settings.targetLang, settings.level)}
        </div>
      </div>
      {chat?.kind === 'roleplay' && (
        <Button
          size="sm"
          variant="ghost"
          title="Toggle translations for every message"
          onClick={() => set_show_translations(!show_all)}
        >
          {show_all ? 'Hide translations' : 'Show translations'}
        </Button>
      )}
      {chat?.kind === 'scene' && chat.captureId && (
        <Button size="sm" variant="ghost" onClick={() => void open_moment(chat.captureId!)}>
          Open moment
        </Button>
      )}
      {chat && (
        <Menu
          trigger={
            <Button variant="ghost" size="icon-sm" aria-label="Chat menu">
              <MoreHorizontal className="size-4" />
            </Button>
          }
          items={[
            { label: 'Rename', onSelect: () => onRename(chat) },
            { label: 'Copy transcript', onSelect: () => void copy_transcript(chat) },
            { separator: true },
            { label: 'Delete chat', danger: true, onSelect: () => onDelete(chat) },
          ]}
        />
      )}
    </div>
  );
}

function Starters({ lang, onSend }: { lang: string; onSend(text: string): void }) {
  return (
    <div className="grid grid-cols-2 gap-2">
      {starters(lang).map((s) => (
        <button
          key={s.label}
          type="button"
          className="flex items-center gap-2 rounded-card border border-line bg-surface-2 px-4 py-3 text-left text-sm hover:bg-surface-3"
          onClick={() => {
            if (s.draft) {
              set_draft(ChatsStore.getState().activeId ?? NEW_DRAFT, s.draft);
              focus_composer();
            } else onSend(s.label);
          }}
        >
          <span className="text-accent">{STARTER_ICONS[s.icon]}</span>
          {s.label}
        </button>
      ))}
    </div>
  );
}

function TutorHome({ onSend, onRoleplay }: { onSend(text: string): void; onRoleplay(auto: boolean): void }) {
  const settings = useSettings((m) => m.s);
  const lang = settings.targetLang;
  const language = language_of(lang).name;
  const last = useLiveQuery(() => list_captures({ lang, limit: 1 }), [lang], ['captures']);
  const moment = last.data?.[0];
  return (
    <div className="min-h-0 flex-1 overflow-y-auto px-8 py-8">
      <div className="mx-auto max-w-[680px]">
        <div className="text-sm font-semibold text-accent">{tutor_line(lang, settings.level)}</div>
        <h1 className="mt-1 font-display text-3xl font-bold">What shall we work on?</h1>
        <p className="mt-2 text-fg-muted">
          Ask about grammar, nuance or a line from your last session. Write in {language} and Talvenix corrects you as
          you go — explained in {explanation_language(settings)}.
        </p>
        <div className="mt-6">
          <Starters lang={lang} onSend={onSend} />
        </div>
        <h2 className="mt-8 mb-3 text-sm font-semibold text-fg-muted">Or practice a conversation</h2>
        <div className="grid grid-cols-2 gap-3">
          <button
            type="button"
            className="rounded-card border border-line bg-surface-2 p-4 text-left hover:bg-surface-3"
            onClick={() => onRoleplay(false)}
          >
            <div className="mb-1 flex items-center gap-2 font-semibold">
              <Theater className="size-4" /> Roleplay
            </div>
            <div className="text-sm text-fg-muted">
              Chat in {language} with a character of your choice — with gentle corrections.
            </div>
          </button>
          <button
            type="button"
            disabled={!moment}
            className="rounded-card border border-line bg-surface-2 p-4 text-left hover:bg-surface-3 disabled:opacity-50"
            onClick={() => onRoleplay(true)}
          >
            <div className="mb-1 flex items-center gap-2 font-semibold">
              <Film className="size-4" /> Replay your last moment
            </div>
            <div className="text-sm text-fg-muted">
              {moment
                ? `A scene built from ${scene_origin(moment)}, ${time_ago(moment.createdAt)}.`
                : 'Read a game screen with the Lens and Talvenix turns it into a scene.'}
            </div>
          </button>
        </div>
      </div>
    </div>
  );
}

function EmptyChat({ chat, onSend }: { chat: Chat; onSend(text: string): void }) {
  const lang = chat.lang ?? 'en';
  const streaming = ChatsStore((s) => s.stream !== null);
  if (chat.kind === 'roleplay') {
    const { character, scenario } = roleplay_persona(chat);
    const name = character_name(character);
    return (
      <div className="grid min-h-0 flex-1 place-items-center px-8">
        <div className="max-w-[460px] text-center">
          <div className="mx-auto grid size-16 place-items-center rounded-full bg-accent-soft font-display text-2xl font-bold text-accent">
            {character.trim().charAt(0).toUpperCase() || '?'}
          </div>
          <div className="mt-3 font-semibold">{character}</div>
          {scenario && <div className="mt-1 text-sm text-fg-muted">{scenario}</div>}
          <p className="mt-4 text-sm text-fg-muted">
            Write your first line in {language_of(lang).name} — or let {name} begin.
          </p>
          <Button className="mt-3" variant="soft" disabled={streaming} onClick={() => void generate(chat)}>
            Let {name} start
          </Button>
        </div>
      </div>
    );
  }
  return (
    <div className="min-h-0 flex-1 overflow-y-auto px-8 py-10">
      <div className="mx-auto max-w-[620px]">
        <p className="mb-4 text-center text-fg-muted">Ask anything to get started.</p>
        <Starters lang={lang} onSend={onSend} />
      </div>
    </div>
  );
}

function RenameDialog({ chat, onClose }: { chat: Chat | null; onClose(): void }) {
  const [title, set_title] = useState('');
  useEffect(() => {
    if (chat) set_title(chat.title);
  }, [chat]);
  const save = async () => {
    if (!chat || !title.trim()) return;
    if (title.trim() === chat.title) return onClose();
    try {
      await rename(chat, title.trim());
      onClose();
    } catch (error) {
      toast.error("Couldn't rename", { description: error_message(error) });
    }
  };
  return (
    <Dialog
      open={chat !== null}
      onOpenChange={(open) => !open && onClose()}
      title="Rename chat"
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" disabled={!title.trim()} onClick={() => void save()}>
            Save
          </Button>
        </>
      }
    >
      <Input
        autoFocus
        aria-label="Title"
        value={title}
        maxLength={RENAME_LIMIT}
        onFocus={(e) => e.currentTarget.select()}
        onChange={(e) => set_title(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') void save();
        }}
      />
    </Dialog>
  );
}

function DeleteDialog({ chat, onClose }: { chat: Chat | null; onClose(): void }) {
  return (
    <Dialog
      open={chat !== null}
      onOpenChange={(open) => !open && onClose()}
      title="Delete this chat?"
      description={chat ? `“${chat.title}” and all of its messages will be removed. This can't be undone.` : undefined}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button
            variant="danger"
            onClick={() => {
              if (!chat) return;
              remove(chat)
                .then(onClose)
                .catch((error) => toast.error("Couldn't delete", { description: error_message(error) }));
            }}
          >
            Delete
          </Button>
        </>
      }
    />
  );
}

export default function Tutor() {
  const settings = useSettings((m) => m.s);
  const lang = settings.targetLang;
  const active = ChatsStore((s) => s.activeId);
  const thread = ChatsStore((s) => s.thread);
  const loading = ChatsStore((s) => s.loading);
  const message_count = ChatsStore((s) => s.messages.length);
  const busy_here = ChatsStore(
    (s) => (s.stream !== null && s.stream.chatId === s.activeId) || (s.error !== null && s.error.chatId === s.activeId),
  );
  const [params, set_params] = useSearchParams();
  const chat_param = params.get('chat');
  const [new_chat, set_new_chat] = useState<{ open: boolean; mode: ChatMode; auto: boolean }>({
    open: false,
    mode: 'tutor',
    auto: false,
  });
  const [renaming, set_renaming] = useState<Chat | null>(null);
  const [deleting, set_deleting] = useState<Chat | null>(null);

  // Mounting, and again when another chat is asked for in the address.
  useEffect(() => {
    if (chat_param) {
      set_params(
        (p) => {
          p.delete('chat');
          return p;
        },
        { replace: true },
      );
      void open_chat(chat_param);
      return;
    }
    const handed = take_tutor_prompt();
    if (handed) {
      void open_chat(null);
      if (handed.send && !ChatsStore.getState().stream) void send_message(null, handed.text);
      else {
        set_draft(NEW_DRAFT, handed.text);
        focus_composer();
      }
      return;
    }
    const state = ChatsStore.getState();
    if (state.activeId && (!state.thread || state.thread.lang === lang))
      void open_chat(state.activeId, { quiet: true });
    else void open_chat(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a chat is opened when the address asks for one, not when the language changes
  }, [chat_param]);

  useEffect(() => {
    const open = ChatsStore.getState().thread;
    if (open && open.lang !== lang) void open_chat(null);
  }, [lang]);

  // The composer keeps the focus while a reply comes: these keys work from it too.
  usePageKeys(
    (event) => {
      if (command_key_held(event) && !event.shiftKey && !event.altKey && event.key.toLowerCase() === 'n') {
        set_new_chat({ open: true, mode: 'tutor', auto: false });
        return true;
      }
      if (event.key !== 'Escape') return false;
      const { stream, activeId } = ChatsStore.getState();
      if (!stream || stream.chatId !== activeId) return false;
      stop_reply();
      return true;
    },
    { fields: true },
  );

  const send = (text: string) => send_message(ChatsStore.getState().thread, text);
  const chat = active ? thread : null;
  const composer_lang = chat?.lang ?? lang;

  return (
    <div className="flex h-full">
      <ChatList
        lang={lang}
        onNew={() => set_new_chat({ open: true, mode: 'tutor', auto: false })}
        onRename={set_renaming}
        onDelete={set_deleting}
      />
      <section className="flex min-w-0 flex-1 flex-col">
        <DragStrip className="h-10 shrink-0" />
        <Header chat={chat} loading={active !== null && !thread} onRename={set_renaming} onDelete={set_deleting} />
        {active === null ? (
          <TutorHome
            onSend={(text) => void send(text)}
            onRoleplay={(auto) => set_new_chat({ open: true, mode: 'roleplay', auto })}
          />
        ) : thread && !loading && message_count === 0 && !busy_here ? (
          <EmptyChat chat={thread} onSend={(text) => void send(text)} />
        ) : thread ? (
          <ThreadView chat={thread} />
        ) : (
          <div className="flex-1" />
        )}
        <Composer
          chat={chat}
          disabled={active !== null && !thread}
          placeholder={composer_placeholder(chat, composer_lang)}
          onSend={send}
          footerRight={
            chat?.kind === 'roleplay'
              ? '✎ Corrections appear under your messages'
              : `Explains in ${explanation_language(settings)}`
          }
        />
      </section>
      <NewChatDialog
        open={new_chat.open}
        mode={new_chat.mode}
        autoSuggest={new_chat.auto}
        onOpenChange={(open) => set_new_chat((d) => ({ ...d, open }))}
        onStartTutor={() => {
          void open_chat(null);
          setTimeout(focus_composer, 60);
        }}
        onStartRoleplay={async (start) => {
          await create_roleplay(start);
          setTimeout(focus_composer, 60);
        }}
      />
      <RenameDialog chat={renaming} onClose={() => set_renaming(null)} />
      <DeleteDialog chat={deleting} onClose={() => set_deleting(null)} />
    </div>
  );
}
