// account_me through the program's http backend against the loopback double (run by hand, after a
// build; needs tests/e2e's npm packages):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/account_me_bench.mjs
// Prints the median and p95 of single calls, and the time to the last reply of 100 concurrent calls
// that meet a stale token (one refresh shared by all).
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { Talvenix, http_request, repo_root } from '../../tests/e2e/harness.mjs';
import { summary } from '../stats.mjs';

const double = spawn(process.execPath, [path.join(repo_root, 'tests/doubles/server.mjs')], {
  stdio: ['ignore', 'pipe', 'inherit'],
});
const ports = JSON.parse(
  await new Promise((resolve) => readline.createInterface({ input: double.stdout }).once('line', resolve)),
);
const service = ports.service;
const control = async (route, body) =>
  JSON.parse(
    (await http_request(service, body ? 'POST' : 'GET', `/__control/${route}`, { body: body && JSON.stringify(body) }))
      .body,
  );

const app = new Talvenix();
await app.start({ VORN_API_BASE: `http://127.0.0.1:${service}` });
const call = async (command, args = {}) => {
  const reply = await app.ipc(command, args);
  if (reply.status !== 200) throw new Error(`${command}: ${reply.body}`);
  return JSON.parse(reply.body);
};
const ms = (start) => Number(process.hrtime.bigint() - start) / 1e6;

try {
  // Tokens that are stale at once, so the burst below meets one; refreshed ones last an hour.
  await control('knobs', { expires_in: 0 });
  const code = await call('account_start', { email: 'bench@example.com' });
  await call('account_verify', { email: 'bench@example.com', code });
  await control('knobs', { expires_in: 3600 });

  await control('clear', {});
  let start = process.hrtime.bigint();
  await Promise.all(Array.from({ length: 100 }, () => call('account_me')));
  const burst = ms(start);
  const refreshes = (await control('requests')).filter((r) => r.path === '/auth/refresh').length;
  console.log(`100 concurrent account_me, stale token: ${burst.toFixed(1)} ms to the last reply, ${refreshes} refresh`);

  const single = [];
  for (let i = 0; i < 300; i++) {
    start = process.hrtime.bigint();
    await call('account_me');
    single.push(ms(start));
  }
  console.log(`account_me through the http backend: ${summary(single, { digits: 2 })}`);
} finally {
  await app.stop();
  double.kill('SIGTERM');
}
