// Downloading and verifying a 150 MB release on loopback through the program's http backend, the way
// the main page does it (a channel for the progress messages). Run by hand after a build; needs
// tests/e2e's npm packages and minisign:
//   TALVENIX_BIN=$PWD/build/native/talvenix node bench/e2e/update_bench.mjs [runs] [--legacy]
// `--legacy` signs the package in the legacy form (the whole file is checked after the download)
// instead of the prehashed one (hashed while the bytes stream).
// Prints, per run, the time of the whole download, the verification after the last byte (the
// "Finished" message to the answer, both seen in the page), the number of progress messages, the
// program's anonymous RSS at its highest during the download and after it, and a plain read of the
// same package by node. The baseline is taken once the program's own start-up work has settled (its
// memory grows for some seconds after the ready line), so growth is the download's alone.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Talvenix, double_control, http_request, program_path, start_double } from '../../tests/e2e/harness.mjs';
import { median } from '../stats.mjs';

const runs = Number(process.argv.find((a, i) => i >= 2 && /^\d+$/.test(a)) ?? 5);
const legacy = process.argv.includes('--legacy');
const work = mkdtempSync(path.join(tmpdir(), 'talvenix-update-bench-'));
const at = (name) => path.join(work, name);
mkdirSync(at('bin'));
const program = at('bin/talvenix');
copyFileSync(program_path, program);
execFileSync('chmod', ['755', program]);
writeFileSync(at('package'), Buffer.alloc(150 * 1024 * 1024, 7));
execFileSync('minisign', ['-G', '-W', '-p', at('k.pub'), '-s', at('k.key')], { stdio: 'ignore' });
execFileSync('minisign', ['-S', ...(legacy ? ['-l'] : []), '-s', at('k.key'), '-m', at('package'), '-x', at('k.sig')], {
  stdio: 'ignore',
});

const double = await start_double();
const releases = `http://127.0.0.1:${double.ports.releases}`;
await double_control(
  double.ports,
  'release',
  {
    manifest: {
      version: '0.1.10',
      platforms: {
        'linux-x86_64': {
          url: `${releases}/releases/package`,
          signature: readFileSync(at('k.sig')).toString('base64'),
        },
      },
    },
    package: at('package'),
  },
  'releases',
);

const app = new Talvenix();
await app.start(
  {
    VORN_UPDATE_ENDPOINT: `${releases}/releases/latest.json`,
    VORN_UPDATE_PUBKEY: readFileSync(at('k.pub')).toString('base64'),
  },
  { program },
);
const pid = Number(execFileSync('pgrep', ['-f', '-n', program]).toString().trim());
const status = () => {
  const text = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (name) => Number(new RegExp(`${name}:\\s+(\\d+)`).exec(text)[1]);
  return { anon: kb('RssAnon'), rss: kb('VmRSS') };
};
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Settled: the anonymous RSS moved by less than half a MiB over three seconds.
async function settled() {
  let last = status().anon;
  for (let steady = 0; steady < 6;) {
    await pause(500);
    const now = status().anon;
    steady = Math.abs(now - last) < 512 ? steady + 1 : 0;
    last = now;
  }
  return last;
}

// The page is not onboarded, so its update timer does not run beside the bench's downloads.
const page = await app.open('index.html');
await app.ipc('plugin:updater|check'); // warms the client
const base = await settled();
const mib = (kb) => (kb / 1024).toFixed(1);
const rows = [];
for (let i = 0; i < runs; i += 1) {
  const handle = JSON.parse((await app.ipc('plugin:updater|check')).body);
  let highest = 0;
  const sampler = setInterval(() => (highest = Math.max(highest, status().anon)), 20);
  const seen = await page.evaluate(async (rid) => {
    const seen = { messages: 0, bytes: 0, finished: 0 };
    const channel = new window.__VORN__.Channel((packet) => {
      const m = packet.message;
      if (!m) return;
      seen.messages += 1;
      if (m.event === 'Progress') seen.bytes += m.data.chunkLength;
      if (m.event === 'Finished') seen.finished = performance.now();
    });
    const start = performance.now();
    await window.__VORN__.invoke('plugin:updater|download', { onEvent: channel, rid });
    const end = performance.now();
    return { ...seen, total_ms: end - start, verify_ms: seen.finished ? end - seen.finished : null };
  }, handle.rid);
  clearInterval(sampler);
  const after = status().anon;
  const t = performance.now();
  await http_request(double.ports.releases, 'GET', '/releases/package');
  rows.push({ ...seen, highest: Math.max(highest, after), after, plain_ms: performance.now() - t });
}
const fmt = (xs) => xs.map((x) => (x === null ? '-' : Math.round(x))).join(' ');
console.log(`signature form: ${legacy ? 'legacy' : 'prehashed'}; ${runs} downloads of 150 MiB`);
console.log(
  `download + verify, ms: ${fmt(rows.map((r) => r.total_ms))}  median ${Math.round(median(rows.map((r) => r.total_ms)))}`,
);
console.log(
  `verify after the last byte (Finished -> answer), ms: ${rows.map((r) => r.verify_ms?.toFixed(1) ?? '-').join(' ')}  (a message still queued when the answer came shows "-")`,
);
console.log(
  `progress messages per download: ${rows.map((r) => r.messages).join(' ')}; bytes reported: ${rows.map((r) => r.bytes).join(' ')}`,
);
console.log(
  `plain read by node, ms: ${fmt(rows.map((r) => r.plain_ms))}  median ${Math.round(median(rows.map((r) => r.plain_ms)))}`,
);
console.log(
  `anonymous RSS, MiB: settled base ${mib(base)}; highest during each download ${rows.map((r) => mib(r.highest)).join(' ')}; after each ${rows.map((r) => mib(r.after)).join(' ')}`,
);
console.log(
  `growth over the base, MiB: highest ${mib(Math.max(...rows.map((r) => r.highest)) - base)}, after the last ${mib(rows.at(-1).after - base)}`,
);
await app.stop();
double.child.kill('SIGTERM');
rmSync(work, { recursive: true, force: true });
