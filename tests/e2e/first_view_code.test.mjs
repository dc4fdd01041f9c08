// The code the main window's first view runs before React DOM has come, checked on the pages this
// build embedded: the entry, which asks for the settings, and the paths page's early reads must not
// import the chunk that carries React DOM and the router, or they wait for it to be fetched and run.
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';
import { web_dist } from './harness.mjs';

const assets = path.join(web_dist, 'assets');

/** The chunks a chunk imports statically, itself included (a lazy `import(...)` is not followed). */
async function static_graph(first) {
  const seen = new Set();
  const todo = [first];
  while (todo.length) {
    const name = todo.pop();
    if (seen.has(name)) continue;
    seen.add(name);
    const code = await readFile(path.join(assets, name), 'utf8');
    for (const [, imported] of code.matchAll(/(?:\bfrom|\bimport)\s*"\.\/([^"]+\.js)"/g)) todo.push(imported);
  }
  return [...seen];
}

async function chunk(prefix) {
  const found = (await readdir(assets)).filter((name) => name.startsWith(`${prefix}-`) && name.endsWith('.js'));
  assert.equal(found.length, 1, `one ${prefix} chunk, found ${found.join(', ')}`);
  return found[0];
}

describe('the main window code that runs before React DOM', () => {
  const window_root = 'shared';
  for (const start of ['main', 'early_reads']) {
    it(`${start} imports none of the ${window_root} chunk`, async () => {
      const graph = await static_graph(await chunk(start));
      const root = await chunk(window_root);
      assert.ok(graph.length > 1, `${start} imports the chunks it needs`);
      assert.ok(!graph.includes(root), `${start} reaches ${root} through ${graph.join(', ')}`);
    });
  }
});
