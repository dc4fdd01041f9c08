// The conversations of the tutor page: the open chat, its streaming reply, drafts and the hand-off from
// other pages. One store for the main window's life, so leaving /tutor keeps a reply streaming.
import { toast } from 'sonner';
import { create } from 'zustand';
import {
  chat_history,
  chat_options,
  chat_system_prompt,
  chat_title,
  is_placeholder_title,
  reply_text,
} from '../../../ai/chat_tasks';
import { ai_request, is_abort } from '../../../ai/client';
import { suggest_study_items, tutor_tool_loop } from '../../../ai/tutor_tools';
import { error_message } from '../../../bridge/errors';
import { new_id } from '../../../db';
import {
  add_chat_message,
  chat_rows,
  create_chat,
  delete_chat,
  delete_last_reply,
  read_chat,
  rename_chat,
  update_chat_message_meta,
  type Chat,
  type ChatMeta,
  type ChatRow,
} from '../../../engine/chats';
import { XP, add_activity } from '../../../engine/progress';
import { track_event } from '../../../engine/usage';
import { settings_now } from '../../../stores/settings';

export interface ThreadMessage {
  id: string;
  role: 'user' | 'assistant';
  content: string;
  createdAt: number;
  meta: ChatMeta | null;
  /** Just sent: the list animates it in. */
  fresh?: boolean;
}

export interface ReplyStream {
  chatId: string;
  text: string;
  /** The tool the tutor is consulting right now. */
  tool?: string;
}

export interface ChatsState {
  activeId: string | null;
  thread: Chat | null;
  messages: ThreadMessage[];
  loading: boolean;
  stream: ReplyStream | null;
  error: { chatId: string; message: string } | null;
  drafts: Record<string, string>;
  focusTick: number;
  showTranslations: boolean;
}

export const TRANSLATIONS_KEY = 'vorn.tutor.showTranslations';
/** The draft key of the new-chat screen. */
export const NEW_DRAFT = 'new';

function stored_translations(): boolean {
  try {
    return globalThis.localStorage?.getItem(TRANSLATIONS_KEY) === '1';
  } catch {
    return false;
  }
}

function initial_state(): ChatsState {
  return {
    activeId: null,
    thread: null,
    messages: [],
    loading: false,
    stream: null,
    error: null,
    drafts: {},
    focusTick: 0,
    showTranslations: stored_translations(),
  };
}

export const ChatsStore = create<ChatsState>()(() => initial_state());
const set = ChatsStore.setState;
const get = ChatsStore.getState;

// Guards against interleaved asynchronous steps (one page script, many awaits).
let controller: AbortController | null = null;
let open_seq = 0;
let sending = false;
const removed = new Set<string>();
let pending: { text: string; send: boolean } | null = null;

function shown(rows: readonly ChatRow[]): ThreadMessage[] {
  return rows
    .filter((row) => row.role === 'user' || row.role === 'assistant')
    .map((row) => ({
      id: row.id,
      role: row.role as 'user' | 'assistant',
      content: row.content,
      createdAt: row.createdAt,
      meta: row.meta,
    }));
}

function clear_error_of(chat_id: string) {
  if (get().error?.chatId === chat_id) set({ error: null });
}

export function focus_composer() {
  set((s) => ({ focusTick: s.focusTick + 1 }));
}

export async function open_chat(id: string | null, options: { quiet?: boolean } = {}): Promise<void> {
  const seq = ++open_seq;
  if (id === null) {
    set({ activeId: null, thread: null, messages: [], loading: false });
    focus_composer();
    return;
  }
  if (id !== get().activeId) set({ activeId: id, thread: null, messages: [], loading: true });
  try {
    const [chat, rows] = await Promise.all([read_chat(id), chat_rows(id)]);
    if (seq !== open_seq) return;
    if (!chat) {
      set({ activeId: null, thread: null, messages: [], loading: false });
      if (!options.quiet) toast.error("That chat doesn't exist anymore");
      return;
    }
    set({ thread: chat, messages: shown(rows), loading: false });
    focus_composer();
  } catch (error) {
    if (seq !== open_seq) return;
    set({ loading: false });
    toast.error("Couldn't open the chat", { description: error_message(error) });
  }
}

/** Sends a message into a chat, or into a new tutor chat; true once the message is stored. */
export async function send_message(chat: Chat | null, input: string): Promise<boolean> {
  const text = input.trim();
  if (!text) return false;
  if (sending || get().stream) {
    toast('Hang on — a reply is still coming in');
    return false;
  }
  sending = true;
  const optimistic: ThreadMessage = {
    id: new_id(),
    role: 'user',
    content: text,
    createdAt: Date.now(),
    meta: null,
    fresh: true,
  };
  let target = chat;
  let stored = false;
  try {
    let first: boolean;
    if (target) {
      const active = get().activeId === target.id;
      first = active && !get().messages.some((m) => m.role === 'user');
      if (active) {
        set((s) => ({ messages: [...s.messages, optimistic] }));
        clear_error_of(target.id);
      }
    } else {
      const lang = settings_now().targetLang;
      const id = await create_chat('tutor', 'New chat', lang, {});
      ++open_seq;
      const now = Date.now();
      target = {
        id,
        kind: 'tutor',
        title: 'New chat',
        lang,
        captureId: null,
        meta: {},
        createdAt: now,
        updatedAt: now,
      };
      set({ activeId: id, thread: target, messages: [optimistic], loading: false, error: null });
      first = true;
    }
    await add_chat_message(target.id, 'user', text);
    stored = true;
    await add_activity({ xp: XP.chat }).catch(() => {});
    if (first && is_placeholder_title(target.title)) {
      const title = chat_title(text);
      await rename_chat(target.id, title);
      target = { ...target, title };
      if (get().thread?.id === target.id) set({ thread: target });
    }
  } catch (error) {
    toast.error("Couldn't send that", { description: error_message(error) });
    if (!stored) set((s) => ({ messages: s.messages.filter((m) => m.id !== optimistic.id) }));
    sending = false;
    return stored;
  }
  sending = false;
  await generate(target);
  return true;
}

const next_frame: (callback: () => void) => number =
  typeof requestAnimationFrame === 'function'
    ? (callback) => requestAnimationFrame(callback)
    : (callback) => setTimeout(callback, 16) as unknown as number;
const cancel_frame: (handle: number) => void =
  typeof cancelAnimationFrame === 'function'
    ? (handle) => cancelAnimationFrame(handle)
    : (handle) => clearTimeout(handle);

/** The next assistant reply of a chat from its stored history. */
export async function generate(chat: Chat): Promise<void> {
  if (get().stream) return;
  const abort = new AbortController();
  controller = abort;
  set({ stream: { chatId: chat.id, text: '' } });
  clear_error_of(chat.id);

  let streamed = '';
  let tool: string | undefined;
  let frame: number | null = null;
  const show = () => {
    frame = null;
    if (get().stream?.chatId === chat.id) set({ stream: { chatId: chat.id, text: streamed, tool } });
  };
  let follow_up: { id: string; reply: string; learner: string } | null = null;

  try {
    const rows = await chat_rows(chat.id);
    const system = await chat_system_prompt(chat, rows.find((row) => row.role === 'system')?.content);
    const history = chat_history(rows, chat.kind);
    const messages = [{ role: 'system' as const, content: system }, ...history];
    const options = {
      ...chat_options(chat.kind),
      signal: abort.signal,
      onDelta: (_chunk: string, text: string) => {
        streamed = text;
        tool = undefined;
        if (frame === null) frame = next_frame(show);
      },
    };
    let final: string;
    let tools: string[] = [];
    if (chat.kind === 'tutor') {
      const result = await tutor_tool_loop(messages, chat.lang ?? settings_now().targetLang, {
        ...options,
        onTool: (name) => {
          tool = name;
          if (frame !== null) cancel_frame(frame);
          show();
        },
      });
      final = result.text;
      tools = [...new Set(result.toolsUsed)];
    } else {
      final = (await ai_request(messages, options)).text;
    }
    const reply = reply_text(final, streamed);
    if (!removed.has(chat.id)) {
      const id = await add_chat_message(chat.id, 'assistant', reply, tools.length ? { tools } : null);
      if (chat.kind === 'tutor') {
        const learner = [...history].reverse().find((m) => m.role === 'user')?.content ?? '';
        follow_up = { id, reply, learner };
      }
    }
  } catch (error) {
    if (is_abort(error)) {
      const partial = streamed.trim();
      if (partial && !removed.has(chat.id)) await add_chat_message(chat.id, 'assistant', partial).catch(() => {});
    } else if (!removed.has(chat.id)) {
      set({ error: { chatId: chat.id, message: error_message(error) } });
    }
  } finally {
    if (frame !== null) cancel_frame(frame);
    if (controller === abort) controller = null;
    if (get().activeId === chat.id) {
      const rows = await chat_rows(chat.id).catch(() => null);
      if (get().activeId === chat.id && rows) set({ stream: null, messages: shown(rows) });
      else set({ stream: null });
    } else {
      set({ stream: null });
    }
  }
  if (follow_up)
    void suggest(chat.id, follow_up.id, follow_up.reply, follow_up.learner, chat.lang ?? settings_now().targetLang);
}

/** Study cards for a tutor reply, stored on the message; failures stay out of sight. */
export async function suggest(
  chat_id: string,
  message_id: string,
  reply: string,
  learner: string,
  lang: string,
): Promise<void> {
  try {
    const { nativeLang, level } = settings_now();
    const result = await suggest_study_items(reply, learner, lang, nativeLang, level);
    if (result.words.length === 0 && result.grammar.length === 0) return;
    track_event('tutor_suggest_shown', { words: result.words.length, grammar: result.grammar.length });
    await update_chat_message_meta(message_id, { suggest: result });
    if (get().activeId === chat_id) {
      set((s) => ({
        messages: s.messages.map((m) =>
          m.id === message_id ? { ...m, meta: { ...(m.meta ?? {}), suggest: result } } : m,
        ),
      }));
    }
  } catch (error) {
    console.warn('tutor suggestions failed', error);
  }
}

export function stop_reply(): void {
  controller?.abort();
}

/** Replaces the last reply (a failed turn has none to replace). */
export async function regenerate(chat: Chat): Promise<void> {
  if (get().stream || sending) return;
  try {
    const last = get().messages.at(-1);
    if (last?.role === 'assistant') {
      await delete_last_reply(chat.id);
      set((s) => ({ messages: s.messages.slice(0, -1) }));
    }
    await generate(chat);
  } catch (error) {
    toast.error("Couldn't regenerate", { description: error_message(error) });
  }
}

export interface RoleplayStart {
  character: string;
  scenario: string;
  opening: string;
}

export async function create_roleplay({ character, scenario, opening }: RoleplayStart): Promise<string> {
  const id = await create_chat('roleplay', character || 'Roleplay', settings_now().targetLang, { character, scenario });
  if (opening) await add_chat_message(id, 'assistant', opening);
  await open_chat(id);
  const thread = get().thread;
  if (!opening && thread?.id === id) void generate(thread);
  return id;
}

export async function rename(chat: Chat, title: string): Promise<void> {
  await rename_chat(chat.id, title);
  const thread = get().thread;
  if (thread?.id === chat.id) set({ thread: { ...thread, title } });
}

export async function remove(chat: Chat): Promise<void> {
  removed.add(chat.id);
  if (get().stream?.chatId === chat.id) controller?.abort();
  await delete_chat(chat.id);
  set((s) => {
    const { [chat.id]: _gone, ...drafts } = s.drafts;
    return { drafts };
  });
  if (get().activeId === chat.id) {
    await open_chat(null);
    set({ error: null });
  } else {
    clear_error_of(chat.id);
  }
}

export function set_draft(key: string, text: string): void {
  set((s) => ({ drafts: { ...s.drafts, [key]: text } }));
}

export function set_show_translations(on: boolean): void {
  set({ showTranslations: on });
  try {
    globalThis.localStorage?.setItem(TRANSLATIONS_KEY, on ? '1' : '0');
  } catch {
    // The choice still holds for this window.
  }
}

/** Another page's question for the tutor; a later one replaces it. */
export function queue_tutor_prompt(text: string, send = true): void {
  pending = { text, send };
}

export function take_tutor_prompt(): { text: string; send: boolean } | null {
  const taken = pending;
  pending = null;
  return taken;
}

/** Whether a message is being sent (before its reply starts). */
export function is_sending(): boolean {
  return sending;
}

/** A fresh store, for tests. */
export function reset_chats_store(): void {
  controller?.abort();
  controller = null;
  sending = false;
  removed.clear();
  pending = null;
  set(initial_state(), true);
}
