// The shell's own services that the pages call directly: SQL, dialogs, opener, application version,
// windows, drag and drop, clipboard. Like the commands, the operations form one closed table,
// printed from the native service table.
import type { Channel } from './channel';
import type { Services } from './commands.generated';
import { listen_native } from './events';
import type { DownloadEvent, OpenDialogOptions, SaveDialogOptions, SqlValue } from './native_types';
import { in_shell, invoke, window_label } from './shell';

export type {
  DownloadEvent,
  FileFilter,
  OpenDialogOptions,
  SaveDialogOptions,
  SqlRow,
  SqlValue,
  UpdateHandle,
} from './native_types';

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

/** Moves a library that would not load because it is damaged aside; answers where it went. */
export const sql_set_aside = (db: string) => call_service('plugin:sql|set_aside', { db });
export const sql_close = (db?: string) => call_service('plugin:sql|close', db === undefined ? {} : { db });

// Dialogs: a path, or null when the user cancelled.

export async function dialog_open(options: OpenDialogOptions): Promise<string | null> {
  const picked = await call_service('plugin:dialog|open', {
    options: { multiple: false, directory: false, ...options },
  });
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
export const window_is_visible = (label: string = window_label()) =>
  call_service('plugin:window|is_visible', { label });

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
  dragEnter: 'enter',
  dragOver: 'over',
  dragDrop: 'drop',
  dragLeave: 'leave',
} as const;

/**
 * Subscribes to files dragged over and dropped on this window; the shell delivers them as events.
 * Outside the shell, and on a backend without drag and drop, the handler is simply never called.
 */
export function on_drag_drop(handler: (event: DragDropEvent) => void): () => void {
  const stops = (Object.keys(DRAG_EVENTS) as (keyof typeof DRAG_EVENTS)[]).map((key) =>
    listen_native(key, (e) => {
      const type = DRAG_EVENTS[key];
      if (type === 'leave') return handler({ type });
      const dragged = e.payload as { paths?: string[]; position?: { x: number; y: number } } | null;
      handler({ type, paths: dragged?.paths ?? [], position: dragged?.position ?? { x: 0, y: 0 } });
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
