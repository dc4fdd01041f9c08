// The shell's own services that the pages call directly: SQL, dialogs, opener, application version,
// windows, drag and drop, clipboard. Like the commands, the operations form one closed table.
import type { Channel } from './channel';
import { in_shell, invoke, listen_event, window_label } from './shell';

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

/**
 * A value bound to a `$n` placeholder: null, a boolean (0/1), a number, a text; an array or object
 * is bound as its JSON text.
 */
export type SqlValue = unknown;

/** A newer release the updater found; `rid` names it for download and install. */
export interface UpdateHandle {
  rid: number;
  currentVersion: string;
  version: string;
  date: string;
  body: string;
  rawJson: unknown;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };
export type SqlRow = Record<string, unknown>;

interface Services {
  'plugin:sql|load': { args: { db: string }; reply: string };
  'plugin:sql|execute': { args: { db: string; query: string; values: readonly SqlValue[] }; reply: [number, number] };
  'plugin:sql|select': { args: { db: string; query: string; values: readonly SqlValue[] }; reply: SqlRow[] };
  'plugin:sql|close': { args: { db?: string }; reply: boolean };
  'plugin:dialog|open': { args: { options: OpenDialogOptions }; reply: string | string[] | null };
  'plugin:dialog|save': { args: { options: SaveDialogOptions }; reply: string | null };
  'plugin:opener|open_url': { args: { url: string }; reply: null };
  'plugin:opener|open_path': { args: { path: string }; reply: null };
  'plugin:app|version': { args: Record<string, never>; reply: string };
  'plugin:window|show': { args: { label: string }; reply: null };
  'plugin:window|is_visible': { args: { label: string }; reply: boolean };
  'plugin:window|set_focus': { args: { label: string }; reply: null };
  'plugin:window|start_dragging': { args: { label: string }; reply: null };
  'plugin:clipboard-manager|write_text': { args: { text: string }; reply: null };
  'plugin:updater|check': { args: Record<string, never>; reply: UpdateHandle | null };
  'plugin:updater|download': { args: { onEvent: Channel<DownloadEvent>; rid: number }; reply: number };
  'plugin:updater|install': { args: { updateRid: number; bytesRid: number }; reply: null };
  'plugin:process|restart': { args: Record<string, never>; reply: null };
}

export type ServiceOperation = keyof Services;

export function call_service<O extends ServiceOperation>(
  operation: O,
  args: Services[O]['args'],
): Promise<Services[O]['reply']> {
  return invoke(operation, args);
}

// SQL. `$1..$n` in the query name the values by position in the list.

export const sql_load = (db: string) => call_service('plugin:sql|load', { db });

/** Answers [rows affected, last insert id]. */
export const sql_execute = (db: string, query: string, values: readonly SqlValue[] = []) =>
  call_service('plugin:sql|execute', { db, query, values });

export const sql_select = (db: string, query: string, values: readonly SqlValue[] = []) =>
  call_service('plugin:sql|select', { db, query, values });

export const sql_close = (db?: string) => call_service('plugin:sql|close', db === undefined ? {} : { db });

// Dialogs: a path, or null when the user cancelled.

export async function dialog_open(options: OpenDialogOptions): Promise<string | null> {
  const picked = await call_service('plugin:dialog|open', { options: { multiple: false, directory: false, ...options } });
  return Array.isArray(picked) ? (picked[0] ?? null) : picked;
}

export const dialog_save = (options: SaveDialogOptions) => call_service('plugin:dialog|save', { options });

// Opener.

export const open_url = (url: string) => call_service('plugin:opener|open_url', { url });
export const open_path = (path: string) => call_service('plugin:opener|open_path', { path });

// Application and windows.

export const app_version = () => call_service('plugin:app|version', {});

/** Shows a window, the current one by default. */
export const window_show = (label: string = window_label()) => call_service('plugin:window|show', { label });

/** Whether a window is on the screen, the current one by default. */
export const window_is_visible = (label: string = window_label()) => call_service('plugin:window|is_visible', { label });

/** Gives a window the keyboard focus, the current one by default. */
/** Starts moving the window with the pointer that is pressed now (a drag strip's press). */
export const window_start_dragging = (label: string = window_label()) =>
  call_service('plugin:window|start_dragging', { label });

export const window_focus = (label: string = window_label()) => call_service('plugin:window|set_focus', { label });

// Updates (main window only): find, download and verify, install, and start the program anew.

export const updater_check = () => call_service('plugin:updater|check', {});
/** Answers the id of the downloaded bytes once their signature verified. */
export const updater_download = (rid: number, onEvent: Channel<DownloadEvent>) =>
  call_service('plugin:updater|download', { onEvent, rid });
export const updater_install = (updateRid: number, bytesRid: number) =>
  call_service('plugin:updater|install', { updateRid, bytesRid });
export const process_restart = () => call_service('plugin:process|restart', {});

// Drag and drop of files onto the current view.

export type DragDropEvent =
  | { type: 'enter' | 'over'; paths: string[]; position: { x: number; y: number } }
  | { type: 'drop'; paths: string[]; position: { x: number; y: number } }
  | { type: 'leave' };

const DRAG_EVENTS = {
  'vorn://drag-enter': 'enter',
  'vorn://drag-over': 'over',
  'vorn://drag-drop': 'drop',
  'vorn://drag-leave': 'leave',
} as const;

/**
 * Subscribes to files dragged over and dropped on this window; the shell delivers them as events.
 * Outside the shell, and on a backend without drag and drop, the handler is simply never called.
 */
export function on_drag_drop(handler: (event: DragDropEvent) => void): () => void {
  const stops = Object.entries(DRAG_EVENTS).map(([name, type]) =>
    listen_event<{ paths?: string[]; position?: { x: number; y: number } } | null>(name, (e) => {
      if (type === 'leave') handler({ type });
      else handler({ type, paths: e.payload?.paths ?? [], position: e.payload?.position ?? { x: 0, y: 0 } });
    }),
  );
  return () => stops.forEach((stop) => stop());
}

// Clipboard.

export const clipboard_write_text = (text: string) => call_service('plugin:clipboard-manager|write_text', { text });

/**
 * Writes text to the clipboard: the web platform's clipboard first, which needs a focused page; the
 * shell's clipboard when that fails. Outside the shell the platform's failure is passed on.
 */
export async function copy_text(text: string): Promise<void> {
  try {
    const clipboard = (globalThis as { navigator?: Navigator }).navigator?.clipboard;
    if (!clipboard) throw new Error('the clipboard is not available');
    await clipboard.writeText(text);
  } catch (error) {
    if (!in_shell()) throw error;
    await clipboard_write_text(text);
  }
}
