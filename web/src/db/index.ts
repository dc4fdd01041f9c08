export {
  LIBRARY_DB,
  db_execute,
  db_select,
  db_select_one,
  kv_get,
  kv_set,
  open_db,
  placeholders,
  type ExecuteResult,
  type Params,
} from './database';
export { notify_db_changed, on_db_changed, type ChangeListener, type ChangeTag } from './changes';
export { text_hash } from './hash';
export {
  LIVE_QUERY_DEBOUNCE_MS,
  live_query,
  type LiveQuery,
  type LiveQueryOptions,
  type LiveState,
  type LiveTables,
} from './live_query';
export { key_stamp, useLiveQuery, type LiveKey, type LiveView } from './use_live_query';
export { add_days, day_key, json_parse, json_str, new_id, start_of_day } from './values';
