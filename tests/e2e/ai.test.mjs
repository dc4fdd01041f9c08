// The AI commands through the real program and a page, with the loopback doubles standing in for the
// providers: streamed chat over a channel, cancel, fallback, cached speech and a transcription upload.
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { eventually } from './gtk_harness.mjs';
import { http_request, invoke_in, repo_root, start_double, use_talvenix } from './harness.mjs';

const double = await start_double();
const base = (name) => `http://127.0.0.1:${double.ports[name]}`;
const KEYS = { tensorx: 'tk-e2e-1', cortecs: 'ck-e2e-2', elevenlabs: 'ek-e2e-3' };
const app = use_talvenix({
  VORN_LOOPBACK_ONLY: '1',
  VORN_API_BASE: base('service'),
  VORN_TENSORX_BASE: `${base('tensorx')}/v1`,
  VORN_CORTECS_BASE: `${base('cortecs')}/v1`,
  VORN_ELEVENLABS_BASE: base('elevenlabs'),
  TENSORX_API_KEY: KEYS.tensorx,
  CORTECS_API_KEY: KEYS.cortecs,
  ELEVENLABS_API_KEY: KEYS.elevenlabs,
});

async function control(name, route, body) {
  const reply = await http_request(double.ports[name], body === undefined ? 'GET' : 'POST', `/__control/${route}`, {
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return JSON.parse(reply.body);
}
const requests = async (name, route) => (await control(name, 'requests')).filter((r) => r.path === route);
const frame = (content) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;

/** Starts ai_chat from the page with a channel; the events land in window.__events[id]. */
function start_chat(page, req) {
  return page.evaluate((req) => {
    window.__events ??= {};
    window.__replies ??= {};
    const events = (window.__events[req.id] = []);
    const channel = new window.__VORN__.Channel((packet) => {
      if (!packet.end) events.push({ at: performance.now(), index: packet.index, message: packet.message });
    });
    window.__replies[req.id] = window.__VORN__.invoke('ai_chat', { req, onEvent: channel }).then(
      (value) => ({ value }),
      (error) => ({ error }),
    );
  }, req);
}
const reply_of = (page, id) => page.evaluate((id) => window.__replies[id], id);
// Channel packets and the command's reply travel apart: wait for the last event itself.
const until_done = (page, id) =>
  page.waitForFunction((id) => window.__events[id].some((e) => ['done', 'error'].includes(e.message.type)), id, {
    timeout: 30_000,
  });
const events_of = (page, id) => page.evaluate((id) => window.__events[id].map((e) => e.message), id);

describe('AI through the program', () => {
  let page;
  before(async () => {
    page = await app.open('index.html');
  });
  after(async () => {
    await page?.close();
    double.child.kill('SIGTERM');
  });

  it('streams a chat piece by piece, a character split across writes arriving whole', async () => {
    await control('tensorx', 'reset', {});
    const whole = Buffer.from(frame('日本語'));
    const cut = whole.indexOf(Buffer.from('本')) + 1; // inside the character
    await control('tensorx', 'script', {
      method: 'POST',
      path: '/v1/chat/completions',
      chunks: [
        { raw: whole.subarray(0, cut).toString('base64') },
        { raw: whole.subarray(cut).toString('base64'), delay: 60 },
        { text: frame(' ok'), delay: 60 },
        { text: 'data: [DONE]\n\n' },
      ],
    });
    await start_chat(page, { id: 'split', model: 'fast', messages: [{ role: 'user', content: 'hi' }] });
    assert.deepEqual(await reply_of(page, 'split'), { value: null });
    await until_done(page, 'split');
    const events = await events_of(page, 'split');
    assert.deepEqual(
      events.map((e) => [e.type, e.type === 'start' ? e.provider : e.text]),
      [
        ['start', 'tensorx'],
        ['delta', '日本語'],
        ['delta', ' ok'],
        ['done', '日本語 ok'],
      ],
    );
    assert.deepEqual(Object.keys(events.at(-1)), ['type', 'text', 'usage', 'provider', 'model', 'ms', 'toolCalls']);
    const sent = await requests('tensorx', '/v1/chat/completions');
    assert.equal(sent[0].headers.authorization, `Bearer ${KEYS.tensorx}`);
    assert.equal(JSON.parse(sent[0].text).model, 'qwen/qwen3.8-flash-next');
  });

  it('cancel stops the stream at once and nothing more arrives', async () => {
    await control('tensorx', 'reset', {});
    await control('cortecs', 'reset', {});
    await control('tensorx', 'script', {
      method: 'POST',
      path: '/v1/chat/completions',
      chunks: [{ text: frame('first') }, { text: frame('second'), delay: 60_000 }],
    });
    await start_chat(page, { id: 'stop-me', messages: [] });
    await page.waitForFunction(() => window.__events['stop-me'].some((e) => e.message.type === 'delta'), null, {
      timeout: 30_000,
    });
    assert.deepEqual(await invoke_in(page, 'ai_cancel', { id: 'stop-me' }), { value: null });
    assert.deepEqual(await reply_of(page, 'stop-me'), { value: null });
    await eventually(async () => (await requests('tensorx', '/v1/chat/completions'))[0]?.hungUp, {
      what: 'the provider hung up on',
    });
    const events = await events_of(page, 'stop-me');
    assert.deepEqual(
      events.map((e) => e.type),
      ['start', 'delta'],
    );
    assert.deepEqual(await requests('cortecs', '/v1/chat/completions'), []);
  });

  it('falls back from a failing override route to the defaults', async () => {
    await control('tensorx', 'reset', {});
    const set = await app.ipc('settings_set', { patch: { ai: { models: { fast: 'cortecs:broken-model' } } } });
    assert.equal(set.status, 200, set.body);
    await control('cortecs', 'script', { method: 'POST', path: '/v1/chat/completions', status: 500, text: 'down' });
    await start_chat(page, { id: 'fallback', messages: [{ role: 'user', content: 'hi' }] });
    assert.deepEqual(await reply_of(page, 'fallback'), { value: null });
    await until_done(page, 'fallback');
    const events = await events_of(page, 'fallback');
    assert.deepEqual(
      events.map((e) => `${e.type} ${e.type === 'start' ? e.provider : e.text}`),
      ['start tensorx', 'delta Hello ', 'delta from ', 'delta tensorx.', 'done Hello from tensorx.'],
    );
    const [refused] = await requests('cortecs', '/v1/chat/completions');
    assert.equal(JSON.parse(refused.text).model, 'broken-model');
    await app.ipc('settings_set', { patch: { ai: { models: { fast: '' } } } });
  });

  it('speaks a text once and serves it from the cache after', async () => {
    await control('elevenlabs', 'reset', {});
    const args = { text: 'Hej på dig', lang: 'sv-SE' };
    const first = await invoke_in(page, 'ai_tts', args);
    const second = await invoke_in(page, 'ai_tts', args);
    assert.equal(typeof first.value, 'string', JSON.stringify(first));
    assert.deepEqual(second, first);
    assert.ok(first.value.startsWith(path.join(app.folders.cache, 'gg.vorn.desktop', 'tts') + path.sep), first.value);
    assert.match(path.basename(first.value), /^[0-9a-f]{32}\.mp3$/);
    assert.equal(await readFile(first.value, 'utf8'), `ID321m00Tcm4TlvDq8ikWAM|${args.text}`);
    const sent = (await control('elevenlabs', 'requests')).filter((r) => r.path.startsWith('/v1/text-to-speech/'));
    assert.equal(sent.length, 1);
    assert.equal(sent[0].headers['xi-api-key'], KEYS.elevenlabs);
  });

  it('uploads WAV bytes for transcription', async () => {
    await control('tensorx', 'reset', {});
    const result = await page.evaluate(async () => {
      const wav = new Uint8Array(44 + 16);
      wav.set(new TextEncoder().encode('RIFF'), 0);
      wav.set(new TextEncoder().encode('WAVEfmt '), 8);
      return window.__VORN__.invoke('ai_transcribe', wav, { headers: { 'x-mime': 'audio/wav', 'x-lang': 'sv-SE' } });
    });
    assert.deepEqual(result, {
      text: 'heard 60 bytes',
      language: 'sv',
      duration: 1.5,
      segments: [{ end: 1.5, id: 0, no_speech_prob: 0.1, start: 0, text: 'heard' }],
    });
    const [upload] = await requests('tensorx', '/v1/audio/transcriptions');
    assert.deepEqual(
      upload.parts.map((p) => [p.name, p.filename, p.contentType]),
      [
        ['file', 'speech.wav', 'audio/wav'],
        ['model', null, null],
        ['response_format', null, null],
        ['language', null, null],
      ],
    );
  });

  it('the key status tells where each key came from, and no key reaches the log', async () => {
    assert.deepEqual(await invoke_in(page, 'ai_status', {}), {
      value: [
        { id: 'tensorx', configured: true, source: 'env' },
        { id: 'cortecs', configured: true, source: 'env' },
        { id: 'elevenlabs', configured: true, source: 'env' },
      ],
    });
    let written = app.output();
    const logs = path.join(app.folders.state, 'Talvenix', 'logs');
    for (const name of await readdir(logs).catch(() => [])) written += await readFile(path.join(logs, name), 'utf8');
    for (const key of Object.values(KEYS)) assert.ok(!written.includes(key), `${key} was written out`);
  });
});
