// scripts/test on a copy of the scripts, with setup, build and lint standing still and CTest and npm replaced by
// recorders (the scripts take both from the project's Node.js folder first): what it runs, what it says
// about the neural OCR files, and its exit status.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmod, copyFile, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { repo_root } from './harness.mjs';

const OCR_FILES = [
  'libonnxruntime.so.1',
  'include/onnxruntime_c_api.h',
  'ch_PP-OCRv4_det_infer.onnx',
  'ch_PP-OCRv4_rec_infer.onnx',
  'en_PP-OCRv4_rec.onnx',
  'en_PP-OCRv3_rec_infer.onnx',
];

const RECORDER = `#!/bin/sh
echo "$(basename "$0") $*" >>"$CALLS"
case "$(basename "$0") $*" in
  "ctest -N"*) printf '  Test #1: NeuralEngineTest.ReadsEnglish\\n  Test #2: HybridTest.ReadsColumns\\n\\nTotal Tests: 2\\n' ;;
  ctest*) printf 'The following tests did not run:\\n\\t  1 - NeuralEngineTest.ReadsEnglish (Skipped)\\n\\t  2 - HybridTest.ReadsColumns (Skipped)\\n\\n'
          exit "$CTEST_STATUS" ;;
  npm*) exit "$NPM_STATUS" ;;
esac
`;

const trees = [];
after(() => Promise.all(trees.map((tree) => rm(tree, { recursive: true, force: true }))));

/** A source tree with the real scripts/test, the given OCR files and an e2e folder holding one test file. */
async function tree_with(ocr_files) {
  const tree = await mkdtemp(path.join(tmpdir(), 'vorn-test-script-'));
  trees.push(tree);
  for (const dir of ['scripts', 'third_party/node/bin', 'third_party/ocr-models/include', 'web', 'tests/e2e', 'build'])
    await mkdir(path.join(tree, dir), { recursive: true });
  for (const name of ['test', 'node-env', 'ocr-files'])
    await copyFile(path.join(repo_root, 'scripts', name), path.join(tree, 'scripts', name));
  for (const name of ['setup', 'build', 'lint'])
    await writeFile(path.join(tree, 'scripts', name), '#!/bin/sh\n', { mode: 0o755 });
  for (const name of ['ctest', 'npm'])
    await writeFile(path.join(tree, 'third_party/node/bin', name), RECORDER, { mode: 0o755 });
  await chmod(path.join(tree, 'scripts/test'), 0o755);
  await writeFile(path.join(tree, 'tests/e2e/one.test.mjs'), '');
  for (const file of ocr_files) await writeFile(path.join(tree, 'third_party/ocr-models', file), '');
  return tree;
}

async function run_test_script(tree, env) {
  const calls = path.join(tree, 'calls');
  const { VORN_OCR_OPTIONAL, ...outer } = process.env;
  const run = spawnSync(path.join(tree, 'scripts/test'), {
    encoding: 'utf8',
    env: { ...outer, CALLS: calls, CTEST_STATUS: '0', NPM_STATUS: '0', ...env },
  });
  const ran = await readFile(calls, 'utf8').catch(() => '');
  return { status: run.status, out: run.stdout, err: run.stderr, calls: ran.trim().split('\n').filter(Boolean) };
}

describe('scripts/test', () => {
  it('fails before building when OCR files are missing, naming each of them', async () => {
    for (const present of [[], OCR_FILES.slice(1)]) {
      const tree = await tree_with(present);
      const run = await run_test_script(tree, {});
      assert.equal(run.status, 1);
      assert.deepEqual(run.calls, [], 'no test runs');
      for (const file of OCR_FILES) {
        const named = run.err.includes(`third_party/ocr-models/${file}\n`);
        assert.equal(named, !present.includes(file), `${file} named: ${named}`);
      }
      assert.match(run.err, /VORN_OCR_OPTIONAL=1/);
    }
  });

  it('with VORN_OCR_OPTIONAL=1 runs the rest and lists the skipped tests before and after', async () => {
    const tree = await tree_with([]);
    const run = await run_test_script(tree, { VORN_OCR_OPTIONAL: '1' });
    assert.equal(run.status, 0);
    const [before, rest] = run.out.split('== native tests');
    assert.ok(rest, run.out);
    for (const part of [before, rest.slice(rest.lastIndexOf('VORN_OCR_OPTIONAL=1'))]) {
      assert.match(part, /VORN_OCR_OPTIONAL=1 and the neural OCR files are missing/);
      assert.match(part, /NeuralEngineTest\.ReadsEnglish/);
      assert.match(part, /HybridTest\.ReadsColumns/);
    }
  });

  // Each suite runs once and a failure counts: nothing is run again until it passes.
  const cases = [
    { name: 'everything passes', CTEST_STATUS: '0', NPM_STATUS: '0', status: 0 },
    { name: 'a native test fails', CTEST_STATUS: '8', NPM_STATUS: '0', status: 1 },
    { name: 'a page or end-to-end test fails', CTEST_STATUS: '0', NPM_STATUS: '1', status: 1 },
  ];
  for (const c of cases) {
    it(`runs each suite once: ${c.name}`, async () => {
      const tree = await tree_with(OCR_FILES);
      const run = await run_test_script(tree, { CTEST_STATUS: c.CTEST_STATUS, NPM_STATUS: c.NPM_STATUS });
      assert.equal(run.status, c.status, run.out + run.err);
      assert.deepEqual(
        run.calls.map((call) => call.split(' ')[0]),
        ['ctest', 'npm', 'npm'],
        run.calls.join('\n'),
      );
      assert.ok(!run.calls.some((call) => call.includes('--repeat')), run.calls.join('\n'));
      assert.doesNotMatch(run.out, /VORN_OCR_OPTIONAL/);
    });
  }
});
