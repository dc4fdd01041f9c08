// Downloading and verifying a 150 MB release on loopback through the program's http backend (run by
// hand, after a build; needs tests/e2e's npm packages and minisign):
//   TALVENIX_BIN=$PWD/build/native/talvenix node bench/update_bench.mjs [runs]
// Prints, per run, the time of the whole download (the signature hash runs while the bytes stream) and
// of a plain read of the same package through the same double, and the program's peak RSS growth.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Talvenix, double_control, http_request, program_path, start_double } from '../tests/e2e/harness.mjs';

const runs = Number(process.argv[2] ?? 5);
const work = mkdtempSync(path.join(tmpdir(), 'talvenix-update-bench-'));
const at = (name) => path.join(work, name);
mkdirSync(at('bin'));
const program = at('bin/talvenix');
copyFileSync(program_path, program);
execFileSync('chmod', ['755', program]);
writeFileSync(at('package'), Buffer.alloc(150 * 1024 * 1024, 7));
execFileSync('minisign', ['-G', '-W', '-p', at('k.pub'), '-s', at('k.key')], { stdio: 'ignore' });
execFileSync('minisign', ['-S', '-s', at('k.key'), '-m', at('package'), '-x', at('k.sig')], { stdio: 'ignore' });

const double = await start_double();
const releases = `http://127.0.0.1:${double.ports.releases}`;
await double_control(double.ports, 'release', {
  manifest: {
    version: '0.1.10',
    platforms: { 'linux-x86_64': { url: `${releases}/releases/package`, signature: readFileSync(at('k.sig')).toString('base64') } },
  },
  package: at('package'),
}, 'releases');

const app = new Talvenix();
await app.start(
  { VORN_UPDATE_ENDPOINT: `${releases}/releases/latest.json`, VORN_UPDATE_PUBKEY: readFileSync(at('k.pub')).toString('base64') },
  { program },
);
const pid = Number(execFileSync('pgrep', ['-f', '-n', program]).toString().trim());
const rss = () => {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (name) => Number(new RegExp(`${name}:\\s+(\\d+)`).exec(status)[1]);
  return { now: kb('VmRSS'), peak: kb('VmHWM'), anon: kb('RssAnon'), file: kb('RssFile') };
};
// The first check warms the client; the peak is measured from there.
await app.ipc('plugin:updater|check');
const base = rss();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const download_ms = [];
const plain_ms = [];
const samples = [];
for (let i = 0; i < runs; i += 1) {
  const handle = JSON.parse((await app.ipc('plugin:updater|check')).body);
  let t = performance.now();
  let highest = 0;
  const sampler = setInterval(() => (highest = Math.max(highest, rss().anon)), 20);
  const reply = await app.ipc('plugin:updater|download', { rid: handle.rid });
  clearInterval(sampler);
  samples.push(highest);
  download_ms.push(performance.now() - t);
  if (reply.status !== 200) throw new Error(reply.body);
  t = performance.now();
  await http_request(double.ports.releases, 'GET', '/releases/package');
  plain_ms.push(performance.now() - t);
}
const after = rss();
console.log(`download + verify, ms: ${download_ms.map(Math.round).join(' ')}  median ${Math.round(median(download_ms))}`);
console.log(`plain read by node, ms: ${plain_ms.map(Math.round).join(' ')}  median ${Math.round(median(plain_ms))}`);
console.log(`highest anonymous RSS sampled during each download, kB: ${samples.join(' ')}`);
console.log(`anonymous RSS before ${base.anon} kB, after ${after.anon} kB; RSS before ${base.now} kB, peak after ${after.peak} kB, growth of the peak ${Math.round((after.peak - base.peak) / 1024)} MiB`);
await app.stop();
double.child.kill('SIGTERM');
rmSync(work, { recursive: true, force: true });
