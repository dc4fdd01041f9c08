// Every timing and cap of phone sync in one place. Tests shorten or shrink them with
// `with_sync_constants`; production code reads them at the moment of use, never copies them.
export const sync_constants = {
  // Outbox and records
  push_rows: 500, // outbox rows read per exchange
  push_bytes: 3_000_000, // bytes of records per exchange (the first record always goes)
  record_data_bytes: 16_128, // bytes of one record's `data`
  ids_per_query: 400, // ids per IN-list select or delete
  outbox_rows_per_statement: 300, // rows per outbox insert or delete statement
  applying_rows_per_statement: 400, // rows marked as being applied per statement
  max_binds: 900, // values bound by one upsert statement, at most
  requeue_per_run: 2, // times one row may be re-queued in a run

  // Run
  max_exchanges: 400, // exchanges per run, at most
  extra_exchanges: 2, // exchanges while only re-queued rows remain

  // Scheduling
  first_run_ms: 5_000, // first run after the scheduler starts
  period_ms: 300_000, // one run every five minutes
  after_edit_ms: 10_000, // after a change of words, cards or reviews
  after_account_ms: 2_000, // after account://changed
  after_focus_ms: 1_000, // after window focus ...
  focus_min_gap_ms: 60_000, // ... when the last run started longer ago than this
  again_ms: 1_000, // one further run after a run during which more were asked for
  backoff_base_ms: 15_000, // back-off: base × 2^min(failures, backoff_max_exponent) ...
  backoff_max_exponent: 7,
  backoff_cap_ms: 30 * 60_000, // ... capped at 30 minutes
};

export type SyncConstants = typeof sync_constants;

/** Back-off before the next unforced run after `failures` failed runs in a row. */
export function sync_backoff_ms(failures: number): number {
  const c = sync_constants;
  if (failures <= 0) return 0;
  return Math.min(c.backoff_cap_ms, c.backoff_base_ms * 2 ** Math.min(failures, c.backoff_max_exponent));
}

/** Runs `fn` with some constants replaced, restoring them afterwards (also when it throws). */
export async function with_sync_constants<T>(overrides: Partial<SyncConstants>, fn: () => T | Promise<T>): Promise<T> {
  const saved = { ...sync_constants };
  Object.assign(sync_constants, overrides);
  try {
    return await fn();
  } finally {
    Object.assign(sync_constants, saved);
  }
}
