// Prints which way the pages' folders import: `node scripts/layers-report.ts` from web/.
import { readFileSync, readdirSync } from 'node:fs';
import { join, relative } from 'node:path';
import { check_layers, describe, sql_outside_engine } from './layers.ts';

const root = join(import.meta.dirname, '..', 'src');
const sources = new Map<string, string>();
for (const entry of readdirSync(root, { recursive: true, withFileTypes: true })) {
  if (entry.isFile() && /\.tsx?$/.test(entry.name)) {
    const path = join(entry.parentPath, entry.name);
    sources.set(relative(root, path), readFileSync(path, 'utf8'));
  }
}
const sql = sql_outside_engine(sources);
console.log(
  [...describe(check_layers(sources)), `SQL outside engine/: ${sql.length}`, ...sql.map((p) => `  ${p}`)].join('\n'),
);
