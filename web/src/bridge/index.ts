export {
  emit_event,
  emit_to,
  file_url,
  in_desktop_program,
  in_shell,
  invoke,
  listen_event,
  window_label,
  type InvokeArgs,
  type InvokeOptions,
  type ShellEvent,
  type WindowLabel,
} from './shell';
export { Channel } from './channel';
export { NativeError, coded_failure, error_message, native_error, type CodedError } from './errors';
export { NativeApi, call_native, type CommandName, type Commands, type RawBody } from './native_api';
export {
  NativeEvents,
  emit_native,
  emit_native_to,
  listen_native,
  type DbChangedPayload,
  type NativeEventKey,
  type NativeEventName,
  type NativeEventPayloads,
  type PageEventKey,
} from './events';
export {
  app_version,
  call_service,
  clipboard_write_text,
  copy_text,
  dialog_open,
  dialog_save,
  on_drag_drop,
  open_path,
  open_url,
  sql_close,
  sql_execute,
  sql_load,
  sql_select,
  window_focus,
  window_show,
  type DragDropEvent,
  type FileFilter,
  type OpenDialogOptions,
  type SaveDialogOptions,
  type ServiceOperation,
  type SqlRow,
  type SqlValue,
} from './services';
export type * from './native_types';
