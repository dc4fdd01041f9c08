// ai_chat and ai_tts through the program's http backend and a real page, against the loopback doubles
// (run by hand, after a build; needs tests/e2e's npm packages):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/ai_bench.mjs
// Prints: the provider's content write to the delta in the page's callback (median of 50), a
// 10,000-delta stream from the call to its done event in order, and an ai_tts cache hit.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { Talvenix, http_request, repo_root } from '../../tests/e2e/harness.mjs';
import { median } from '../stats.mjs';

const double = spawn(process.execPath, [path.join(repo_root, 'tests/doubles/server.mjs')], {
  stdio: ['ignore', 'pipe', 'inherit'],
});
const ports = JSON.parse(
  await new Promise((resolve) => readline.createInterface({ input: double.stdout }).once('line', resolve)),
);
const base = (name) => `http://127.0.0.1:${ports[name]}`;
const control = async (name, route, body) =>
  JSON.parse(
    (
      await http_request(ports[name], body ? 'POST' : 'GET', `/__control/${route}`, {
        body: body && JSON.stringify(body),
      })
    ).body,
  );
const frame = (content) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;

const app = new Talvenix();
await app.start({
  VORN_LOOPBACK_ONLY: '1',
  VORN_TENSORX_BASE: `${base('tensorx')}/v1`,
  VORN_CORTECS_BASE: `${base('cortecs')}/v1`,
  VORN_ELEVENLABS_BASE: base('elevenlabs'),
  TENSORX_API_KEY: 'tk',
  ELEVENLABS_API_KEY: 'ek',
});
try {
  const page = await app.open('index.html');
  // Runs one chat; resolves with [epoch ms, message] per event once the reply came.
  const chat = (id) =>
    page.evaluate(async (id) => {
      const events = [];
      const channel = new window.__VORN__.Channel((packet) => {
        if (!packet.end) events.push([performance.timeOrigin + performance.now(), packet.message]);
      });
      const started = performance.now();
      // The reply and the channel's packets travel apart: the done event is the end.
      const done = new Promise((resolve) => {
        const poll = () =>
          events.some(([, m]) => m.type === 'done' || m.type === 'error') ? resolve() : setTimeout(poll, 0);
        poll();
      });
      await window.__VORN__.invoke('ai_chat', { req: { id, model: 'tensorx:m', messages: [] }, onEvent: channel });
      await done;
      const last = events.at(-1)[0] - performance.timeOrigin;
      return { events, ms: last - started };
    }, id);

  const first = [];
  for (let i = 0; i < 50; i++) {
    await control('tensorx', 'clear', {});
    await control('tensorx', 'script', {
      method: 'POST',
      path: '/v1/chat/completions',
      chunks: [{ delay: 30, text: frame('x') }],
    });
    const { events } = await chat(`first-${i}`);
    const [sent] = (await control('tensorx', 'requests')).filter((r) => r.path === '/v1/chat/completions');
    const delta = events.find(([, m]) => m.type === 'delta');
    first.push(delta[0] - sent.writes[0]);
  }
  console.log(`provider content write -> delta in the page callback: median ${median(first).toFixed(2)} ms of 50`);

  const chunks = [];
  for (let w = 0; w < 100; w++) {
    let text = '';
    for (let i = 0; i < 100; i++) text += frame(`${w * 100 + i} `);
    chunks.push({ text });
  }
  const whole = [];
  for (let run = 0; run < 5; run++) {
    await control('tensorx', 'script', { method: 'POST', path: '/v1/chat/completions', chunks });
    const { events, ms } = await chat(`many-${run}`);
    const deltas = events.filter(([, m]) => m.type === 'delta').map(([, m]) => m.text);
    if (deltas.length !== 10_000 || deltas.some((t, i) => t !== `${i} `))
      throw new Error('deltas out of order or missing');
    whole.push(ms);
  }
  console.log(`10,000-delta stream, call to reply in the page, in order: median ${median(whole).toFixed(1)} ms of 5`);

  const tts = await page.evaluate(async () => {
    const args = { text: 'Hej på dig', lang: 'sv-SE' };
    await window.__VORN__.invoke('ai_tts', args);
    const times = [];
    for (let i = 0; i < 50; i++) {
      const t = performance.now();
      await window.__VORN__.invoke('ai_tts', args);
      times.push(performance.now() - t);
    }
    return times;
  });
  const made = (await control('elevenlabs', 'requests')).length;
  console.log(
    `ai_tts cache hit from the page (with the IPC round trip): median ${median(tts).toFixed(2)} ms of 50; ${made} request(s) made`,
  );
} finally {
  await app.stop();
  double.kill('SIGTERM');
}
