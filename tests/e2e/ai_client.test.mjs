// The pages' AI client in a real page of the program, with the loopback double as the maker's service:
// the task header and tier on the service route, partial JSON while the reply streams, the cache that
// answers a repeated task without a request, the usage row, coded refusals and the sign-in attention.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { eventually } from './gtk_harness.mjs';
import { invoke_in, use_talvenix_with_double } from './harness.mjs';

// No provider keys: the service is the only route once signed in, and there is none before.
const { double, app, control } = await use_talvenix_with_double();
const chat_requests = async () => (await control('requests')).filter((r) => r.path === '/v1/chat/completions');

const GLOSS_SCHEMA = {
  type: 'object',
  properties: { tokens: { type: 'array', items: { type: 'object' } } },
  required: ['tokens'],
  additionalProperties: false,
};

/** Runs `ai_request_json` in the page; resolves to {value, partials} or {error: {name, message, code}}. */
function gloss_in(page, options = {}) {
  return page.evaluate(
    async ({ schema, options }) => {
      const { ai } = window.__vorn_test__;
      const partials = [];
      try {
        const value = await ai.ai_request_json([{ role: 'user', content: '猫が好き' }], {
          task: 'gloss',
          temperature: 0,
          schema,
          onPartial: (v) => partials.push(JSON.parse(JSON.stringify(v))),
          ...options,
        });
        return { value, partials };
      } catch (error) {
        return { error: { name: error.name, message: error.message, code: error.code } };
      }
    },
    { schema: GLOSS_SCHEMA, options },
  );
}

describe('the AI client in a page', () => {
  let main;
  let overlay;

  before(async () => {
    await control('reset', {});
    main = await app.open_with_hook('index.html');
    overlay = await app.open_with_hook('overlay.html');
  });

  after(async () => {
    // The browser logs every failed command; the refused chats above are meant to fail.
    const unexpected = (page) => app.errors_of(page).filter((e) => !/status of 400.*\/__ipc\/ai_chat\)$/.test(e));
    // The double goes whatever the check finds: left running, it keeps this file from ending.
    try {
      for (const page of [main, overlay]) if (page) assert.deepEqual(unexpected(page), [], `errors in ${page.url()}`);
    } finally {
      await main?.close();
      await overlay?.close();
      double.child.kill('SIGTERM');
    }
  });

  it('signed out without keys, a request fails with the sign-in message and asks main for a sign-in', async () => {
    await main.evaluate(async () => {
      window.__attention = { page: [], native: [] };
      addEventListener('vorn:attention', (e) => window.__attention.page.push(e.detail));
      await window.__VORN__.listen('account://attention', (e) => window.__attention.native.push(e.payload));
    });
    const signed_out = { code: 'signed_out', message: "Sign in to use Talvenix's AI features." };

    assert.deepEqual(await gloss_in(main), { error: { name: 'AiError', ...signed_out } });
    assert.deepEqual(await main.evaluate(() => window.__attention.page), [signed_out]);

    // From the overlay the prompt is raised in the overlay and sent on to main.
    await overlay.evaluate(() => {
      window.__attention = [];
      addEventListener('vorn:attention', (e) => window.__attention.push(e.detail));
    });
    assert.deepEqual(await gloss_in(overlay), { error: { name: 'AiError', ...signed_out } });
    assert.deepEqual(await overlay.evaluate(() => window.__attention), [signed_out]);
    await main.waitForFunction(() => window.__attention.native.length === 1, null, { timeout: 30_000 });
    assert.deepEqual(await main.evaluate(() => window.__attention), { page: [signed_out], native: [signed_out] });
    assert.deepEqual(await chat_requests(), []);
  });

  it('signed in, a gloss goes to the service with its task and tier and streams its JSON', async () => {
    const start = await invoke_in(main, 'account_start', { email: 'learner@example.com' });
    const verified = await invoke_in(main, 'account_verify', { email: 'learner@example.com', code: start.value });
    assert.equal(verified.value?.signedIn, true, JSON.stringify(verified));

    await control('task', {
      task: 'gloss',
      pieces: [
        { text: '{"tokens": [{"t": "猫", "g": "ca' },
        { text: 't"}, {"t": "が"}', delay: 150 },
        { text: ', {"t": "好き", "g": "like"}]}', delay: 150 },
      ],
      usage: { prompt_tokens: 321, completion_tokens: 45, total_tokens: 366 },
    });
    await control('clear', {});
    const result = await gloss_in(main);
    const tokens = [{ t: '猫', g: 'cat' }, { t: 'が' }, { t: '好き', g: 'like' }];
    assert.deepEqual(result.value, { tokens });
    // Read while streaming: the first piece at once, each later piece after its pause, then the whole.
    assert.deepEqual(result.partials.at(0), { tokens: [{ t: '猫', g: 'ca' }] });
    assert.deepEqual(result.partials.at(-1), { tokens });
    assert.ok(result.partials.length >= 3, JSON.stringify(result.partials));

    const [sent] = await chat_requests();
    assert.equal(sent.headers['x-talvenix-task'], 'gloss');
    const body = JSON.parse(sent.text);
    assert.equal(body.model, 'vorn-fast');
    assert.equal(body.temperature, 0);
    assert.deepEqual(body.messages, [{ content: '猫が好き', role: 'user' }]);
    assert.deepEqual(body.response_format, {
      json_schema: { name: 'result', schema: GLOSS_SCHEMA, strict: true },
      type: 'json_schema',
    });

    const usage = await eventually(
      async () => {
        const rows = await main.evaluate(() =>
          window.__vorn_test__.db.db_select(
            'SELECT task, provider, model, prompt_tokens, completion_tokens FROM ai_usage',
          ),
        );
        return rows.length ? rows : undefined;
      },
      { what: 'the usage row' },
    );
    assert.deepEqual(usage, [
      { task: 'gloss', provider: 'vorn', model: 'vorn-fast', prompt_tokens: 321, completion_tokens: 45 },
    ]);
  });

  it('a cached task is stored under its prefix and answered again without a request', async () => {
    await control('task', { task: 'gloss', reply: '{"tokens": [{"t": "犬"}]}' });
    await control('clear', {});
    const run = () =>
      main.evaluate(async () => {
        const { ai } = window.__vorn_test__;
        const parts = ['ja', '犬', false];
        const value = await ai.ai_cached('gloss.v4', parts, () =>
          ai.ai_request_json([{ role: 'user', content: '犬' }], { task: 'gloss' }),
        );
        return { value, key: ai.ai_cache_key('gloss.v4', parts) };
      });
    const first = await run();
    assert.deepEqual(first.value, { tokens: [{ t: '犬' }] });
    assert.match(first.key, /^gloss\.v4:[0-9a-z]+$/);
    const rows = await eventually(
      async () => {
        const found = await main.evaluate(
          (key) => window.__vorn_test__.db.db_select('SELECT task, value FROM ai_cache WHERE key = $1', [key]),
          first.key,
        );
        return found.length ? found : undefined;
      },
      { what: 'the cache row' },
    );
    assert.deepEqual(rows, [{ task: 'gloss.v4', value: '{"tokens":[{"t":"犬"}]}' }]);
    assert.equal((await chat_requests()).length, 1);

    // The overlay reads the same row: nothing is sent again.
    const again = await overlay.evaluate(async () => {
      const { ai } = window.__vorn_test__;
      return ai.ai_cached('gloss.v4', ['ja', '犬', false], () => Promise.reject(new Error('asked the model')));
    });
    assert.deepEqual(again, first.value);
    assert.equal((await chat_requests()).length, 1);
  });

  it('a refusal of the service shows its message without the coded prefix', async () => {
    await control('task', {
      task: 'word',
      status: 503,
      detail: { code: 'busy', message: 'The AI is busy right now. Try again in a minute.' },
    });
    await control('clear', {});
    const result = await gloss_in(main, { task: 'word' });
    assert.deepEqual(result, {
      error: { name: 'AiError', message: 'The AI is busy right now. Try again in a minute.', code: 'busy' },
    });
    const shown = await main.evaluate(async () => {
      const { ai, bridge } = window.__vorn_test__;
      return ai.ai_request([{ role: 'user', content: 'x' }], { task: 'word' }).catch((e) => bridge.error_message(e));
    });
    assert.equal(shown, 'The AI is busy right now. Try again in a minute.');
    const sent = await chat_requests();
    assert.deepEqual(
      sent.map((r) => r.headers['x-talvenix-task']),
      ['word', 'word'],
    );
  });
});
