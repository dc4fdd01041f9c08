// A page of the main window over a fresh sql.js library for every test: the real schema, the real
// query layer, a fake shell that records native calls.
import { afterAll, beforeEach } from 'vitest';
import { fake_shell, install_shell, type FakeShell } from '../bridge/fake_shell';
import { sql_js_service, type SqlJsService } from '../db/testing/sql_js_service';
import { SettingsMirror, merge_settings, type Settings } from '../stores/settings';
import { PAGE_DEFAULTS } from '../stores/settings_defaults';

export interface TestLibrary {
  fake: FakeShell;
  service: SqlJsService;
  /** Rows of a query straight from the database file. */
  rows<T = Record<string, unknown>>(sql: string, params?: unknown[]): T[];
  /** Native commands called since the test began, by name. */
  native(command: string): unknown[];
  settings(patch: Record<string, unknown>): void;
}

export function use_test_library(): TestLibrary {
  const lib = {} as TestLibrary;
  // The page keeps its database handle for its life; routing the shell's answers to each test's fresh
  // service gives every test an empty library without reloading modules.
  const fake = fake_shell('main');
  install_shell(fake);
  lib.fake = fake;
  fake.answer = (cmd, args) => lib.service.answer(cmd, args);

  beforeEach(async () => {
    lib.service = await sql_js_service();
    // The page loaded its database once; this test's file must be migrated like a loaded one.
    await lib.service.answer('plugin:sql|load', { db: 'sqlite:vorn.db' });
    fake.calls.length = 0;
    SettingsMirror.setState({ s: structuredClone(PAGE_DEFAULTS) as Settings });
  });
  afterAll(() => install_shell());

  lib.rows = <T>(sql: string, params: unknown[] = []) => {
    const statement = lib.service.db.prepare(sql);
    statement.bind(params as never);
    const out: T[] = [];
    while (statement.step()) out.push(statement.getAsObject() as T);
    statement.free();
    return out;
  };
  lib.native = (command) => fake.calls.filter((c) => c.cmd === command).map((c) => c.args);
  lib.settings = (patch) => SettingsMirror.setState((m) => ({ s: merge_settings(m.s, patch) as Settings }));
  return lib;
}
