// Loaded only when an end-to-end harness set `window.__VORN_HARNESS__` before the page started: hands
// the page's own database layer, words, decks, reviews, settings mirror, AI client and Anki export to the
// test, so it drives the real code paths.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import * as ai from '../ai/client';
import * as languages from '../lib/languages';
import * as anki from '../anki/export';
import * as bridge from '../bridge';
import * as db from '../db';
import * as decks from '../engine/decks';
import * as items from '../engine/items';
import * as srs from '../engine/srs';
import { SettingsMirror, load_page_settings, settings_now, type SettingsPatch } from '../stores/settings';

/** A view built on `useLiveQuery`, as a page section would be, showing its state as text. */
function LiveProbe({ sql, tables, on_read }: { sql: string; tables: db.LiveTables; on_read: () => void }) {
  const view = db.useLiveQuery(
    () => {
      on_read();
      return db.db_select(sql);
    },
    [sql],
    tables,
  );
  return (
    <output data-loading={String(view.loading)} data-error={view.error ?? ''}>
      {JSON.stringify(view.data ?? null)}
    </output>
  );
}

/** Mounts a probe in a detached corner of the page; answers its element and an unmount function. */
function mount_live_probe(sql: string, tables: db.LiveTables = 'all') {
  const host = document.createElement('div');
  host.dataset.testid = 'live-probe';
  document.body.append(host);
  const probe = { reads: 0, host, unmount: () => {} };
  const root = createRoot(host);
  root.render(
    <StrictMode>
      <LiveProbe sql={sql} tables={tables} on_read={() => (probe.reads += 1)} />
    </StrictMode>,
  );
  probe.unmount = () => {
    root.unmount();
    host.remove();
  };
  return probe;
}

const hook = {
  ai: { ...ai, languages },
  anki,
  bridge,
  db,
  decks,
  items,
  srs,
  mount_live_probe,
  settings: {
    load: load_page_settings,
    now: settings_now,
    update: (patch: SettingsPatch) => SettingsMirror.getState().update(patch),
  },
};

declare global {
  interface Window {
    __VORN_HARNESS__?: boolean;
    __vorn_test__?: typeof hook;
  }
}

window.__vorn_test__ = hook;
