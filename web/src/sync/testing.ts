// Library rows and a stand-in for the account service, for tests of phone sync.
import { beforeEach } from 'vitest';
import { use_test_library, type TestLibrary } from '../engine/testing';
import { merge_settings, settings_now } from '../stores/settings';

export interface SyncTestLibrary extends TestLibrary {
  word(id: string, term: string, extra?: Record<string, unknown>): void;
  card(id: string, item_id: string, extra?: Record<string, unknown>): void;
  review(id: string, item_id: string, extra?: Record<string, unknown>): void;
  deck_link(deck_id: string, item_id: string, added_at?: number): void;
  /** The outbox as (kind, id, updated_at) rows, sorted by kind and id. */
  outbox(): { kind: string; id: string; updated_at: number }[];
  ids(table: string): string[];
  /** The most values any execute bound since the test began. */
  most_binds(): number;
  /** Answers for the account commands; `sync` gets each exchange's body. */
  account: {
    signedIn: boolean;
    email: string;
    user_id: string;
    sync: (body: { cursor: unknown; changes: Record<string, unknown>[] }) => unknown;
    sync_delete: () => unknown;
  };
}

function insert(lib: TestLibrary, table: string, row: Record<string, unknown>): void {
  const columns = Object.keys(row);
  lib.service.db.run(
    `INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`,
    Object.values(row) as never,
  );
}

export function use_sync_library(): SyncTestLibrary {
  const lib = use_test_library() as SyncTestLibrary;
  beforeEach(() => {
    // The real connection turns these on; the page sends its pragma only to the first test's file.
    lib.service.db.run('PRAGMA foreign_keys = ON');
    lib.account = {
      signedIn: true,
      email: 'ana@example.com',
      user_id: 'u1',
      sync: () => ({ changes: [], cursor: null, more: false }),
      sync_delete: () => null,
    };
    lib.fake.answer = async (cmd, args) => {
      const account = lib.account;
      switch (cmd) {
        case 'account_status':
          return { signedIn: account.signedIn, email: account.signedIn ? account.email : null, apiBase: '' };
        case 'account_me':
          return { user: { id: account.user_id, email: account.email }, marketing: false };
        case 'account_sync':
          // As natively: a request for another account than the signed-in one is refused unsent.
          if ((args as { account?: unknown }).account !== (account.signedIn ? account.email : undefined))
            throw 'VORN:account_changed:The account changed while syncing; nothing was sent.';
          // A copy, as the wire gives: later changes to the page's objects must not show here.
          return account.sync(structuredClone((args as { body: never }).body));
        case 'account_sync_delete':
          return account.sync_delete();
        case 'settings_set':
          // The store answers the whole document with the patch merged in.
          return merge_settings(settings_now(), (args as { patch: unknown }).patch);
        default:
          return lib.service.answer(cmd, args);
      }
    };
  });

  lib.word = (id, term, extra = {}) =>
    insert(lib, 'items', { id, lang: 'en', term, term_norm: term, created_at: 100, updated_at: 100, ...extra });
  lib.card = (id, item_id, extra = {}) => insert(lib, 'cards', { id, item_id, due: 0, ...extra });
  lib.review = (id, item_id, extra = {}) =>
    insert(lib, 'reviews', { id, item_id, card_id: null, rating: 3, reviewed_at: 100, ...extra });
  lib.deck_link = (deck_id, item_id, added_at = 50) => {
    if (lib.rows('SELECT 1 FROM decks WHERE id = ?', [deck_id]).length === 0) {
      insert(lib, 'decks', { id: deck_id, name: deck_id, created_at: 1, updated_at: 1 });
    }
    insert(lib, 'deck_items', { deck_id, item_id, added_at });
  };
  lib.outbox = () => lib.rows('SELECT kind, id, updated_at FROM sync_outbox ORDER BY kind, id');
  lib.ids = (table) => lib.rows<{ id: string }>(`SELECT id FROM ${table} ORDER BY id`).map((r) => r.id);
  lib.most_binds = () =>
    Math.max(
      0,
      ...lib.fake.calls
        .filter((c) => c.cmd === 'plugin:sql|execute')
        .map((c) => ((c.args as { values?: unknown[] }).values ?? []).length),
    );
  return lib;
}
