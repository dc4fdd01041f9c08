// The harnesses (and the benches built on them) start the program named by TALVENIX_BIN from a throw-away
// home: a path relative to the folder the command was run in, as the README gives it, must still name it.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdir, mkdtemp, realpath, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, it } from 'node:test';

const folders = [];
after(() => Promise.all(folders.map((folder) => rm(folder, { recursive: true, force: true }))));

it('a relative TALVENIX_BIN names the program wherever the harness starts it from', async () => {
  const tree = await realpath(await mkdtemp(path.join(tmpdir(), 'vorn-bin-tree-')));
  const home = await realpath(await mkdtemp(path.join(tmpdir(), 'vorn-bin-home-')));
  folders.push(tree, home);
  await mkdir(path.join(tree, 'build/native'), { recursive: true });
  // A stand-in program that says where it runs.
  await writeFile(path.join(tree, 'build/native/talvenix'), '#!/bin/sh\npwd\n', { mode: 0o755 });
  for (const harness of ['gtk_harness.mjs', 'harness.mjs']) {
    const url = pathToFileURL(path.join(import.meta.dirname, harness)).href;
    const script = `
      import { spawnSync } from 'node:child_process';
      import { program_path } from ${JSON.stringify(url)};
      const run = spawnSync(program_path, [], { cwd: ${JSON.stringify(home)}, encoding: 'utf8' });
      process.stdout.write(run.error ? run.error.code : run.stdout);`;
    const run = spawnSync(process.execPath, ['--input-type=module', '-e', script], {
      cwd: tree,
      encoding: 'utf8',
      env: { ...process.env, TALVENIX_BIN: 'build/native/talvenix' },
    });
    assert.equal(run.status, 0, `${harness}: ${run.stderr}`);
    assert.equal(run.stdout.trim(), home, harness);
  }
});
