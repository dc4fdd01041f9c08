// The pages' AI client in a real page of the program (http backend, headless Chromium), signed in to the
// loopback service double. Run by hand, after a build (needs tests/e2e's npm packages):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/ai_client_bench.mjs [pacing ms of the JSON reply …]
// Prints:
// - a cached task answered from ai_cache through the SQL service (`ai_cached` with a stored row, 300
//   calls after 20 to warm up): median and p95;
// - the service's content write -> the client's `onDelta` in the page (epoch clocks of the double and
//   the page), median of 50;
// - a JSON reply of about 3,600 tokens (14,400 characters) in 400 deltas, per pacing (default 10 and
//   90 ms between deltas): how often the partial value was read, and the page's script time for the
//   stream read with `onPartial` minus the same stream read as plain text (Chrome's ScriptDuration),
//   i.e. the main-thread time that partial reading cost; and the same number of reads replayed over
//   evenly spaced cuts, timed one by one in the page (less noisy on a busy machine), beside the
//   lenient parser alone on the same cuts.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { Talvenix, http_request, repo_root } from '../../tests/e2e/harness.mjs';
import { median, p95 } from '../stats.mjs';
import { cached_task_line, cached_task_loop, ms } from './cached_task_loop.mjs';

const PACINGS = process.argv
  .slice(2)
  .map(Number)
  .filter((n) => n > 0);
if (!PACINGS.length) PACINGS.push(10, 90);

const double = spawn(process.execPath, [path.join(repo_root, 'tests/doubles/server.mjs'), '--cap', '1800'], {
  stdio: ['ignore', 'pipe', 'inherit'],
});
const ports = JSON.parse(
  await new Promise((resolve) => readline.createInterface({ input: double.stdout }).once('line', resolve)),
);
const control = async (route, body) =>
  JSON.parse(
    (
      await http_request(ports.service, body ? 'POST' : 'GET', `/__control/${route}`, {
        body: body && JSON.stringify(body),
      })
    ).body,
  );
const frame = (content) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;

const app = new Talvenix();
await app.start({
  VORN_LOOPBACK_ONLY: '1',
  VORN_API_BASE: `http://127.0.0.1:${ports.service}`,
  TENSORX_API_KEY: '',
  CORTECS_API_KEY: '',
});
try {
  const page = await app.open_with_hook('index.html');
  const start = await page.evaluate(() => window.__VORN__.invoke('account_start', { email: 'bench@example.com' }));
  await page.evaluate((code) => window.__VORN__.invoke('account_verify', { email: 'bench@example.com', code }), start);

  // ---- a cached task
  console.log(cached_task_line('cached task from ai_cache', await page.evaluate(cached_task_loop)));

  // ---- one delta to onDelta
  const lags = [];
  for (let i = 0; i < 50; i++) {
    await control('clear', {});
    await control('script', {
      method: 'POST',
      path: '/v1/chat/completions',
      chunks: [{ delay: 30, text: frame('x') }, { text: 'data: [DONE]\n\n' }],
    });
    const seen = await page.evaluate(async () => {
      let at = 0;
      await window.__vorn_test__.ai.ai_request([{ role: 'user', content: 'hi' }], {
        task: 'bench',
        onDelta: () => (at ||= performance.timeOrigin + performance.now()),
      });
      return at;
    });
    const [sent] = (await control('requests')).filter((r) => r.path === '/v1/chat/completions');
    lags.push(seen - sent.writes[0]);
  }
  console.log(`service content write -> onDelta in the page: median ${ms(median(lags))}, p95 ${ms(p95(lags))} of 50`);

  // ---- partial JSON of a long reply
  const reply = JSON.stringify({
    tokens: Array.from({ length: 200 }, (_, i) => ({
      t: `言葉${i}`,
      r: `ことば${i}`,
      l: `言葉${i}`,
      g: `word number ${i}`,
      p: 'noun',
    })),
    translation: 'x'.repeat(200),
  }).padEnd(14_400, ' ');
  const size = Math.ceil(reply.length / 400);
  const pieces = Array.from({ length: 400 }, (_, i) => reply.slice(i * size, (i + 1) * size));
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const script_seconds = async () =>
    (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration').value;

  for (const pacing of PACINGS) {
    const run = async (partial) => {
      await control('script', {
        method: 'POST',
        path: '/v1/chat/completions',
        chunks: pieces
          .map((text, i) => ({ delay: i ? pacing : 0, text: frame(text) }))
          .concat([{ text: 'data: [DONE]\n\n' }]),
      });
      const before = await script_seconds();
      const reads = await page.evaluate(async (partial) => {
        const { ai } = window.__vorn_test__;
        const ask = [{ role: 'user', content: 'gloss' }];
        if (!partial) return (await ai.ai_request(ask, { onDelta: () => {} }), 0);
        let reads = 0;
        await ai.ai_request_json(ask, { onPartial: () => (reads += 1) });
        return reads;
      }, partial);
      return { reads, script: ((await script_seconds()) - before) * 1000 };
    };
    await run(false); // warm-up of both paths
    await run(true);
    const plain = await run(false);
    const partial = await run(true);
    // The same number of reads replayed over evenly spaced cuts, each timed in the page: the streaming
    // reader and, for comparison, the lenient parser alone on every read. Median of 5 replays.
    const replay = await page.evaluate(
      ({ pieces, reads }) => {
        const { ai } = window.__vorn_test__;
        const cuts = Array.from({ length: reads }, (_, i) =>
          pieces.slice(0, Math.round(((i + 1) * pieces.length) / reads)).join(''),
        );
        const time = (read) => {
          const t0 = performance.now();
          cuts.forEach(read);
          return performance.now() - t0;
        };
        const reader = () => {
          const r = new ai.PartialJsonReader();
          return (text) => r.read(text);
        };
        return {
          reader: Array.from({ length: 5 }, () => time(reader())),
          lenient: Array.from({ length: 5 }, () => time(ai.read_partial_json)),
        };
      },
      { pieces, reads: partial.reads - 1 },
    );
    console.log(
      `3,600-token JSON in 400 deltas ${pacing} ms apart: ${partial.reads - 1} partial reads + 1 final; ` +
        `script time ${ms(partial.script)} with partial reading, ${ms(plain.script)} as plain text: ` +
        `partial reading cost ${ms(partial.script - plain.script)}; replayed: ${ms(median(replay.reader))} ` +
        `(the lenient parser alone: ${ms(median(replay.lenient))})`,
    );
  }
} finally {
  await app.stop();
  double.kill('SIGTERM');
}
