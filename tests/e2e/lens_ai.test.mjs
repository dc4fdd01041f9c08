// The Lens's AI lookups through the real overlay page and the service double: what a block's gloss
// sends, where its answer and its cost are kept, that the same screen opened again is answered from
// the cache, and what the word panel shows when the service refuses or nobody is signed in.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { eventually } from './gtk_harness.mjs';
import { use_lens_scene } from './lens_scene.mjs';

const scene = await use_lens_scene();
const { app, scratch, control, ipc } = scene;

const GLOSS = {
  translation: 'I opened the treasure chest!',
  tokens: [
    { t: '宝箱', l: '宝箱', r: 'たからばこ', g: 'treasure chest' },
    { t: 'を', l: 'を', r: '', g: '(object marker)' },
    { t: '開けた', l: '開ける', r: 'あけた', g: 'opened' },
  ],
  sentences: [{ text: '宝箱を開けた！', translation: 'I opened the treasure chest!' }],
};
const USAGE = { prompt_tokens: 431, completion_tokens: 87, total_tokens: 518 };

const STRING = { type: 'string' };
const object = (properties) => ({
  type: 'object',
  properties,
  required: Object.keys(properties),
  additionalProperties: false,
});
const GLOSS_SCHEMA = object({
  translation: STRING,
  tokens: { type: 'array', items: object({ t: STRING, l: STRING, r: STRING, g: STRING }) },
  sentences: { type: 'array', items: object({ text: STRING, translation: STRING }) },
});

const chat_requests = async (task) =>
  (await control('requests')).filter((r) => r.path === '/v1/chat/completions' && r.headers['x-talvenix-task'] === task);
/** Rows of the library through the program's SQL service, as the overlay page (which loaded it) asks. */
const select = (query, values = []) => ipc('plugin:sql|select', { db: 'sqlite:vorn.db', query, values }, 'overlay');

describe('the Lens asks the AI', () => {
  let page;
  let context; // the learner's languages and level, as the page's settings have them
  const word_button = (text) => page.locator(`[data-text*="${text}"]`).first();
  const shot = (name) => page.screenshot({ path: path.join(process.env.LENS_SHOTS ?? scratch, name) });

  /** Shows the translation cards and waits until every block's gloss is on one. */
  async function all_glossed() {
    await page.keyboard.press('t');
    await page.waitForFunction(
      (translation) => {
        const cards = [...document.querySelectorAll('[data-card]')];
        return cards.length === 2 && cards.every((c) => c.textContent === translation);
      },
      GLOSS.translation,
      { timeout: 60_000 },
    );
  }

  before(async () => {
    await scene.sign_in('learner@example.com');
    await control('task', { task: 'gloss', reply: JSON.stringify(GLOSS), usage: USAGE });
    await control('clear', {});
    page = await scene.open_overlay();
    context = await page.evaluate(() => {
      const { settings, native, target, level } = window.__vorn_test__.ai.ai_context();
      return { native_code: settings.nativeLang, native: native.name, target: target.name, level };
    });
  });

  after(async () => {
    // The browser logs the refused lookups' failed commands; those are meant to fail.
    const unexpected = app.errors_of(page ?? {}).filter((e) => !/status of \d{3}.*\/__ipc\/ai_chat\)$/.test(e));
    if (page) assert.deepEqual(unexpected, [], 'errors in the overlay page');
    await page?.close();
  });

  it('a block gloss goes to the service as its task, with its prompt and strict schema, and is kept with its cost', async () => {
    await scene.open_lens(page);
    await all_glossed();

    // Both blocks of the screen are glossed; the one in Japanese is the one looked at here.
    const sent = await chat_requests('gloss');
    assert.equal(sent.length, 2, JSON.stringify(sent.map((r) => r.text)));
    const request = sent.find((r) => r.text.includes('宝箱'));
    const body = JSON.parse(request.text);
    const text = /<<<\n([\s\S]*)\n>>>/.exec(body.messages[1]?.content ?? '')?.[1];
    assert.match(text ?? '', /^宝箱を開け/, body.messages[1]?.content);

    assert.equal(body.model, 'vorn-fast');
    assert.deepEqual(body.messages, [
      {
        role: 'system',
        content:
          `You are Talvenix, an expert ${context.target} teacher built into a game overlay. ` +
          `The learner is a ${context.native} speaker at CEFR level ${context.level}. Write every explanation in ${context.native}. ` +
          'Text often comes from video-game screens via OCR: it may contain recognition errors, UI labels, character ' +
          'names, stylized or archaic speech — interpret it sensibly. Be accurate, concise and practical. ' +
          'Reply with a single JSON object only — no markdown, no commentary.',
      },
      {
        role: 'user',
        content:
          `Japanese text from a game screen:\n<<<\n${text}\n>>>\n\n` +
          `Return JSON {"translation": natural ${context.native} translation of the whole text, ` +
          '"tokens": [{"t": word exactly as written in the text, "l": dictionary form, ' +
          '"r": hiragana reading of words that contain kanji (empty string for kana-only words) of the word exactly as written (e.g. 来て → きて), ' +
          `"g": 1-4 word ${context.native} gloss fitting this context}], ` +
          `"sentences": [{"text": original sentence, "translation": ${context.native}}]}.` +
          "\nTokens follow the text in order, one per word as a learner's dictionary would split it " +
          '(separate particles and auxiliaries, keep set expressions together); skip punctuation, numbers and spaces.',
      },
    ]);
    assert.deepEqual(body.response_format, {
      type: 'json_schema',
      json_schema: { name: 'result', schema: GLOSS_SCHEMA, strict: true },
    });

    // The answer is kept under the task's prefix and the hash of what it was asked for.
    const key = await page.evaluate(
      ([parts]) => window.__vorn_test__.ai.ai_cache_key('gloss.v4', parts),
      [['ja', context.native_code, context.level, text, true]],
    );
    assert.match(key, /^gloss\.v4:[0-9a-z]+$/);
    const [kept] = await eventually(
      async () => {
        const rows = await select('SELECT task, value FROM ai_cache WHERE key = $1', [key]);
        return rows.length ? rows : undefined;
      },
      { what: 'the cached gloss' },
    );
    assert.equal(kept.task, 'gloss.v4');
    assert.equal(JSON.parse(kept.value).translation, GLOSS.translation);

    // One usage row per request, with the service's own counts.
    const usage = await eventually(
      async () => {
        const rows = await select('SELECT task, provider, model, prompt_tokens, completion_tokens FROM ai_usage');
        return rows.length === sent.length ? rows : undefined;
      },
      { what: 'a usage row per gloss' },
    );
    for (const row of usage) {
      assert.deepEqual(row, {
        task: 'gloss',
        provider: 'vorn',
        model: 'vorn-fast',
        prompt_tokens: 431,
        completion_tokens: 87,
      });
    }
  });

  it('the same screen opened again is glossed from the cache', async () => {
    await page.keyboard.press('Escape');
    await scene.closed(page);
    await control('clear', {});
    await scene.open_lens(page);
    await all_glossed();
    assert.deepEqual(await chat_requests('gloss'), []);
  });

  // Each case looks up a word the Lens has not looked up before, so the lookup reaches the client.
  const REFUSALS = [
    {
      name: 'a busy service shows its own message',
      word: '開け',
      arrange: () =>
        control('task', {
          task: 'word',
          status: 503,
          detail: { code: 'busy', message: 'The AI is busy right now. Try again in a minute.' },
        }),
      shown: 'The AI is busy right now. Try again in a minute.',
      requests: 1,
      screenshot: 'lens-ai-busy.png',
    },
    {
      name: 'signed out without provider keys, the lookup asks for a sign-in',
      word: '宝箱',
      arrange: () => ipc('account_logout'),
      // Signed out, the panel asks for a sign-in instead of showing an error with a Retry that cannot work.
      note: 'Sign in to see what words mean.Sign in',
      requests: 0,
      screenshot: 'lens-ai-signed-out.png',
    },
  ];
  for (const c of REFUSALS) {
    it(`a word lookup refused: ${c.name}`, async () => {
      await c.arrange();
      await control('clear', {});
      await word_button(c.word).click();
      const panel = page.getByTestId('word-panel');
      if (c.note) {
        const note = panel.getByTestId('lens-signin-note');
        await note.waitFor();
        assert.equal(await note.textContent(), c.note);
        assert.equal(await panel.getByRole('alert').count(), 0);
        assert.equal(await panel.getByRole('button', { name: 'Retry' }).count(), 0);
      } else {
        const strip = panel.getByRole('alert');
        await strip.waitFor();
        const text = (await strip.textContent()).replace(/Retry$/, '');
        assert.equal(text, c.shown);
        assert.doesNotMatch(text, /VORN:/);
      }
      assert.equal((await chat_requests('word')).length, c.requests);
      await shot(c.screenshot);
      await page.keyboard.press('Escape');
      // The panel fades out: the next case must not find this one's message in it.
      await page.getByTestId('word-panel').waitFor({ state: 'detached' });
    });
  }
});
