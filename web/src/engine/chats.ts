// Conversations with the tutor, roleplay characters and about game screens, with their messages.
import { db_execute, db_select, db_select_one, json_parse, json_str, new_id, notify_db_changed } from '../db';

export type ChatKind = 'tutor' | 'scene' | 'roleplay';
export type ChatRole = 'system' | 'user' | 'assistant';
export type ChatMeta = Record<string, unknown>;

export interface Chat {
  id: string;
  kind: ChatKind | (string & {});
  /** "Chat" when the row has none. */
  title: string;
  lang: string | null;
  captureId: string | null;
  meta: ChatMeta;
  createdAt: number;
  updatedAt: number;
}

export interface ChatRow {
  id: string;
  chatId: string;
  role: ChatRole | (string & {});
  content: string;
  meta: ChatMeta | null;
  createdAt: number;
}

interface ChatTableRow {
  id: string;
  kind: string;
  title: string | null;
  lang: string | null;
  capture_id: string | null;
  meta: string | null;
  created_at: number;
  updated_at: number;
}

interface MessageTableRow {
  id: string;
  chat_id: string;
  role: string;
  content: string;
  meta: string | null;
  created_at: number;
}

function meta_object(text: string | null): ChatMeta | null {
  const value = json_parse<unknown>(text, null);
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as ChatMeta) : null;
}

function to_chat(row: ChatTableRow): Chat {
  return {
    id: row.id,
    kind: row.kind,
    title: row.title ?? 'Chat',
    lang: row.lang,
    captureId: row.capture_id,
    meta: meta_object(row.meta) ?? {},
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

export async function read_chat(id: string): Promise<Chat | undefined> {
  const row = await db_select_one<ChatTableRow>('SELECT * FROM chats WHERE id = $1', [id]);
  return row ? to_chat(row) : undefined;
}

/** Every message of a chat, system ones included, oldest first (ties in the order they were added). */
export async function chat_rows(chat_id: string): Promise<ChatRow[]> {
  const rows = await db_select<MessageTableRow>(
    'SELECT * FROM chat_messages WHERE chat_id = $1 ORDER BY created_at ASC, rowid ASC',
    [chat_id],
  );
  return rows.map((row) => ({
    id: row.id,
    chatId: row.chat_id,
    role: row.role,
    content: row.content,
    meta: meta_object(row.meta),
    createdAt: row.created_at,
  }));
}

export async function create_chat(
  kind: ChatKind,
  title: string | null,
  lang: string | null,
  meta: ChatMeta = {},
  capture_id: string | null = null,
): Promise<string> {
  const id = new_id();
  await db_execute(
    `INSERT INTO chats (id, kind, title, lang, capture_id, meta, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $7)`,
    [id, kind, title, lang, capture_id, json_str(meta), Date.now()],
  );
  notify_db_changed('chats');
  return id;
}

/** Adds a message; the chat counts as updated at the message's time. */
export async function add_chat_message(
  chat_id: string,
  role: ChatRole,
  content: string,
  meta?: ChatMeta | null,
): Promise<string> {
  const id = new_id();
  const now = Date.now();
  await db_execute(
    `INSERT INTO chat_messages (id, chat_id, role, content, meta, created_at) VALUES ($1, $2, $3, $4, $5, $6);
     UPDATE chats SET updated_at = $6 WHERE id = $2`,
    [id, chat_id, role, content, json_str(meta ?? null), now],
  );
  notify_db_changed('chats');
  return id;
}

/** Merges members into a message's meta; a message that is gone stays gone. */
export async function update_chat_message_meta(message_id: string, patch: ChatMeta): Promise<void> {
  const row = await db_select_one<{ meta: string | null }>('SELECT meta FROM chat_messages WHERE id = $1', [
    message_id,
  ]);
  if (!row) return;
  const merged = { ...(meta_object(row.meta) ?? {}), ...patch };
  await db_execute('UPDATE chat_messages SET meta = $2 WHERE id = $1', [message_id, json_str(merged)]);
  notify_db_changed('chats');
}

/** A rename is not activity: the chat keeps its place in the list. */
export async function rename_chat(id: string, title: string): Promise<void> {
  await db_execute('UPDATE chats SET title = $2 WHERE id = $1', [id, title]);
  notify_db_changed('chats');
}

export async function delete_chat(id: string): Promise<void> {
  await db_execute('DELETE FROM chat_messages WHERE chat_id = $1; DELETE FROM chats WHERE id = $1', [id]);
  notify_db_changed('chats');
}

/** Removes the chat's newest message when it is a reply, so the reply can be generated again. */
export async function delete_last_reply(chat_id: string): Promise<void> {
  const { rowsAffected } = await db_execute(
    `DELETE FROM chat_messages WHERE role = 'assistant' AND rowid = (
       SELECT rowid FROM chat_messages WHERE chat_id = $1 ORDER BY created_at DESC, rowid DESC LIMIT 1)`,
    [chat_id],
  );
  if (rowsAffected > 0) notify_db_changed('chats');
}

/** Chats listed at most. */
export const CHAT_LIST_LIMIT = 200;

/** The chats of a language (of every language without one), most recently active first. */
export async function list_chats(lang?: string | null): Promise<Chat[]> {
  const rows = lang
    ? await db_select<ChatTableRow>('SELECT * FROM chats WHERE lang = $1 ORDER BY updated_at DESC LIMIT $2', [
        lang,
        CHAT_LIST_LIMIT,
      ])
    : await db_select<ChatTableRow>('SELECT * FROM chats ORDER BY updated_at DESC LIMIT $1', [CHAT_LIST_LIMIT]);
  return rows.map(to_chat);
}
