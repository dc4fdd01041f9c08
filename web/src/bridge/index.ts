export {
  emit_event,
  emit_to,
  file_url,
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
export { error_message, parse_coded_error, type CodedError } from './errors';
