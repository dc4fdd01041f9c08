// The shell's SQL service over sql.js, for tests of page code: the real schema scripts, the same
// four operations with the same arguments and answers, `$n` bound by name, errors as SQLite's text.
// Plug it in as a fake shell's answer: `fake.answer = service.answer`.
import initSqlJs, { type Database, type SqlValue as SqlJsValue, type Statement } from 'sql.js';
import init_script from '../../../../schema/001_init.sql?raw';
import { case_fold } from '../../lib/text';
import sync_script from '../../../../schema/002_sync.sql?raw';
import indexes_script from '../../../../schema/003_indexes.sql?raw';
import sync_marks_script from '../../../../schema/004_sync_marks.sql?raw';

export const MIGRATIONS = [
  { version: 1, description: 'init', script: init_script },
  { version: 2, description: 'sync', script: sync_script },
  { version: 3, description: 'indexes', script: indexes_script },
  { version: 4, description: 'sync marks', script: sync_marks_script },
] as const;

export const LIBRARY_URL = 'sqlite:vorn.db';
const MIGRATION_TABLE = 'vorn_migrations';

let engine: Promise<Awaited<ReturnType<typeof initSqlJs>>> | undefined;

/** Values map as the native service maps them: booleans 0/1, integers INTEGER, objects JSON text. */
function to_sqlite(value: unknown): SqlJsValue | bigint {
  if (value === null || value === undefined) return null;
  if (typeof value === 'boolean') return value ? 1 : 0;
  if (typeof value === 'number') {
    // sql.js binds numbers past 32 bits as REAL; the native side binds every integer as INTEGER.
    return Number.isSafeInteger(value) && (value | 0) !== value ? BigInt(value) : value;
  }
  if (typeof value === 'string') return value;
  return JSON.stringify(value);
}

/** The `$n` numbers a statement uses, outside quotes and comments. */
function placeholder_numbers(sql: string): number[] {
  const found: number[] = [];
  const pattern = /'(?:[^']|'')*'|"(?:[^"]|"")*"|--[^\n]*|\/\*[\s\S]*?\*\/|\$(\d+)/g;
  for (const match of sql.matchAll(pattern)) if (match[1]) found.push(Number(match[1]));
  return found;
}

function bind_by_name(statement: Statement, sql: string, values: readonly unknown[]): void {
  const named: Record<string, SqlJsValue> = {};
  for (const number of placeholder_numbers(sql)) {
    if (number < 1 || number > values.length) {
      throw new Error(`no value for parameter $${number}: ${values.length} given`);
    }
    named[`$${number}`] = to_sqlite(values[number - 1]) as SqlJsValue;
  }
  statement.bind(named);
}

function scalar(db: Database, sql: string): number {
  return Number(db.exec(sql)[0].values[0][0]);
}

// What may follow the last statement of a query: white space, separators and comments.
const BLANK_SQL = /^(?:\s|;|--[^\n]*|\/\*[\s\S]*?\*\/)*$/;

interface RunOptions {
  rows?: Record<string, unknown>[];
  atomic?: boolean;
}

class Connection {
  constructor(readonly db: Database) {}

  migrate(): number[] {
    const applied: number[] = [];
    for (const migration of MIGRATIONS) {
      this.db.exec('BEGIN IMMEDIATE');
      try {
        this.db.exec(
          `CREATE TABLE IF NOT EXISTS ${MIGRATION_TABLE} (version INTEGER PRIMARY KEY, description TEXT NOT NULL, applied_at INTEGER NOT NULL)`,
        );
        const held = this.db.exec(`SELECT 1 FROM ${MIGRATION_TABLE} WHERE version = ${migration.version}`);
        if (held.length === 0) {
          this.db.exec(migration.script);
          this.db.run(`INSERT INTO ${MIGRATION_TABLE} (version, description, applied_at) VALUES (?, ?, ?)`, [
            migration.version,
            migration.description,
            Date.now(),
          ]);
          applied.push(migration.version);
        }
        this.db.exec('COMMIT');
      } catch (error) {
        this.db.exec('ROLLBACK');
        throw new Error(
          `migration ${migration.version} "${migration.description}" failed: ${(error as Error).message}`,
          {
            cause: error,
          },
        );
      }
    }
    return applied;
  }

  /**
   * Runs every statement of the query in order with the same values, as the native service does; with
   * `atomic` (an execute), several statements are one write: all of them or none.
   */
  run(query: string, values: readonly unknown[], { rows, atomic = false }: RunOptions = {}): [number, number] {
    let affected = 0;
    let began = false;
    try {
      const statements = this.db.iterateStatements(query);
      for (const statement of statements) {
        try {
          if (atomic && !began && !BLANK_SQL.test(statements.getRemainingSQL())) {
            this.db.exec('BEGIN IMMEDIATE');
            began = true;
          }
          const sql = statement.getSQL();
          bind_by_name(statement, sql, values);
          const before = scalar(this.db, 'SELECT total_changes()');
          while (statement.step()) {
            if (!rows) continue;
            const row = statement.getAsObject();
            for (const [key, value] of Object.entries(row)) {
              if (value instanceof Uint8Array) row[key] = Array.from(value) as unknown as SqlJsValue;
            }
            rows.push(row);
          }
          if (scalar(this.db, 'SELECT total_changes()') !== before) affected += this.db.getRowsModified();
        } finally {
          statement.free();
        }
      }
      if (began) this.db.exec('COMMIT');
    } catch (error) {
      if (began) this.db.exec('ROLLBACK');
      throw error;
    }
    return [affected, scalar(this.db, 'SELECT last_insert_rowid()')];
  }
}

export interface SqlJsService {
  /** Answers `plugin:sql|…` calls the way the shell does; anything else is left to `fallback`. */
  answer(command: string, args: unknown): Promise<unknown>;
  /** The one database file all windows share, for direct checks. */
  readonly db: Database;
  /** How often each operation was called. */
  readonly calls: Record<string, number>;
  /**
   * The page whose calls come through `answer`: rows it marks as being applied from the sync service
   * are its own, as on the native connection. Statements run straight on `db` are no page's, so they
   * stand for an edit made elsewhere; another value stands for the page reloaded.
   */
  page: string;
  /** The rows any page holds marked, as "kind:id", sorted. */
  marked(): string[];
}

/** The native connection's sync marks: rows being applied, by the page whose statement runs. */
function add_sync_marks(db: Database, writer: () => string): () => string[] {
  const marks = new Map<string, Set<string>>();
  const key = (kind: SqlJsValue, id: SqlJsValue) => `${String(kind)}:${String(id)}`;
  db.create_function('sync_mark', (kind: SqlJsValue, id: SqlJsValue) => {
    const page = writer();
    marks.set(page, (marks.get(page) ?? new Set()).add(key(kind, id)));
    return null;
  });
  db.create_function('sync_unmark', () => {
    marks.delete(writer());
    return null;
  });
  db.create_function('sync_marked', (kind: SqlJsValue, id: SqlJsValue) =>
    marks.get(writer())?.has(key(kind, id)) ? 1 : 0,
  );
  return () => [...marks.values()].flatMap((rows) => [...rows]).sort();
}

/**
 * A fresh in-memory library database behind the SQL service's operations. `fallback` answers the
 * other commands (settings and the like).
 */
export async function sql_js_service(
  fallback: (command: string, args: unknown) => Promise<unknown> = () => Promise.resolve(null),
): Promise<SqlJsService> {
  engine ??= initSqlJs();
  const SQL = await engine;
  const connection = new Connection(new SQL.Database());
  // The native service registers this on every connection it opens.
  connection.db.create_function('casefold', (value: SqlJsValue) =>
    value === null ? null : case_fold(typeof value === 'string' ? value : String(value)),
  );
  let migrated = false;
  const calls: Record<string, number> = {};
  let running_for = '';
  const marked = add_sync_marks(connection.db, () => running_for);

  const handle = (operation: string, args: Record<string, unknown>): unknown => {
    calls[operation] = (calls[operation] ?? 0) + 1;
    if (operation === 'close') return true;
    if (args.db !== LIBRARY_URL) {
      if (operation === 'load') throw `cannot load ${String(args.db)}: only ${LIBRARY_URL} can be loaded`;
      throw `database ${String(args.db)} is not loaded`;
    }
    if (operation === 'load') {
      if (!migrated) connection.migrate();
      migrated = true;
      return LIBRARY_URL;
    }
    if (!migrated) throw `database ${LIBRARY_URL} is not loaded`;
    const values = (args.values ?? []) as unknown[];
    if (!Array.isArray(values)) throw 'invalid `values`: expected an array';
    const query = String(args.query);
    if (operation === 'execute') return connection.run(query, values, { atomic: true });
    if (operation === 'select') {
      const rows: Record<string, unknown>[] = [];
      connection.run(query, values, { rows });
      return rows;
    }
    throw `plugin:sql|${operation} is not available`;
  };

  const service: SqlJsService = {
    db: connection.db,
    calls,
    page: 'page',
    marked,
    async answer(command, args) {
      if (!command.startsWith('plugin:sql|')) return fallback(command, args);
      running_for = service.page;
      try {
        return handle(command.slice('plugin:sql|'.length), (args ?? {}) as Record<string, unknown>);
      } catch (error) {
        // The shell rejects with the error text itself.
        throw error instanceof Error ? error.message : error;
      } finally {
        running_for = '';
      }
    },
  };
  return service;
}
