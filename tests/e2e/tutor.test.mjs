// The tutor page in a real page of the program, signed in to the loopback double of the maker's service:
// titles, tool rounds, study cards, Stop, roleplay starts and corrections, safe Markdown, the New chat
// shortcut and voice input from Chromium's fake microphone.
import assert from 'node:assert/strict';
import { mkdtemp, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { eventually as until_true, until_passes as eventually } from './gtk_harness.mjs';
import { keep_screenshot, sign_in_from, use_talvenix_with_double } from './harness.mjs';
import { tone_wav } from './lens_scene.mjs';

const SCREENSHOTS = process.env.SCREENSHOTS;

const audio_dir = await mkdtemp(path.join(os.tmpdir(), 'talvenix-voice-'));
const wav_path = path.join(audio_dir, 'tone.wav');
await writeFile(wav_path, tone_wav());

const { double, app, control, sql } = await use_talvenix_with_double({
  browser_args: [
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${wav_path}`,
  ],
});

const requests_of = async (route) => (await control('requests')).filter((r) => r.path === route);
const tasks_sent = async () => (await requests_of('/v1/chat/completions')).map((r) => r.headers['x-talvenix-task']);

const screenshot = (page, name) => keep_screenshot(page, name);

describe('the tutor page', () => {
  let page;

  before(async () => {
    await control('reset', {});
    page = await app.open_onboarded({ targetLang: 'ja', nativeLang: 'en' }, { width: 1360, height: 860 });
    await sign_in_from(page);
    await page.evaluate(() => (window.location.hash = '#/tutor'));
    await page.getByText('What shall we work on?').waitFor({ timeout: 30_000 });
  });

  after(async () => {
    await page?.close();
    double.child.kill('SIGTERM');
  });

  const composer = () => page.getByRole('textbox', { name: 'Message' });
  const new_chat_screen = async () => {
    await page.keyboard.press('Control+n');
    await page.getByRole('dialog', { name: 'New chat' }).waitFor();
    await page.getByRole('button', { name: 'Start chat' }).click();
    await page.getByText('What shall we work on?').waitFor();
  };

  it('titles a question, shows the tool it used, and saves a suggested card into the deck "Tutor"', async () => {
    await screenshot(page, 'tutor-home');
    const call = {
      choices: [
        {
          index: 0,
          delta: {
            tool_calls: [
              { index: 0, id: 'call-1', type: 'function', function: { name: 'due_words', arguments: '{}' } },
            ],
          },
        },
      ],
    };
    await control('script', {
      method: 'POST',
      path: '/v1/chat/completions',
      chunks: [{ text: `data: ${JSON.stringify(call)}\n\n` }, { text: 'data: [DONE]\n\n' }],
    });
    await control('task', { task: 'tutor', reply: '**水** (みず) means *water*. Try: 水をください。', times: 1 });
    await control('task', {
      task: 'tutor_suggest',
      reply: JSON.stringify({
        words: [{ term: '水', meaning: 'water', pos: 'noun', example: '水をください。' }],
        grammar: [],
      }),
      times: 1,
    });

    const question = 'How do I politely ask the innkeeper for a glass of water here?';
    await composer().fill(question);
    await composer().press('Enter');

    await page.getByText('Looked at your due words').waitFor({ timeout: 30_000 });
    const chip = page.getByRole('button', { name: '水 · water' });
    await chip.waitFor({ timeout: 30_000 });
    await screenshot(page, 'tutor-reply');

    const [chat] = await sql('select', "SELECT id, title FROM chats WHERE kind = 'tutor'");
    assert.equal(chat.title, 'How do I politely ask the innkeeper for a…');
    const reply = await sql('select', "SELECT meta FROM chat_messages WHERE chat_id = $1 AND role = 'assistant'", [
      chat.id,
    ]);
    assert.deepEqual(JSON.parse(reply[0].meta).tools, ['due_words']);
    assert.ok((await tasks_sent()).filter((t) => t === 'tutor').length >= 2);

    await chip.click();
    await eventually(async () => {
      const rows = await sql(
        'select',
        `SELECT i.source, d.name, d.icon FROM items i JOIN deck_items di ON di.item_id = i.id
         JOIN decks d ON d.id = di.deck_id WHERE i.term = '水'`,
      );
      assert.deepEqual(rows, [{ source: 'Tutor', name: 'Tutor', icon: '🎓' }]);
    });
  });

  it('Stop keeps the streamed prefix and hangs up on the service', async () => {
    await new_chat_screen();
    await control('clear', {});
    await control('task', {
      task: 'tutor',
      pieces: [{ text: 'The first part ' }, { text: 'and never the rest.', delay: 60_000 }],
      times: 1,
    });
    await composer().fill('Tell me a long story');
    await composer().press('Enter');
    await page.getByTestId('streaming').getByText('The first part').waitFor({ timeout: 30_000 });
    await page.getByRole('button', { name: 'Stop (Esc)' }).click();

    await eventually(async () => {
      const rows = await sql(
        'select',
        `SELECT m.content FROM chat_messages m JOIN chats c ON c.id = m.chat_id
         WHERE c.title = 'Tell me a long story' AND m.role = 'assistant'`,
      );
      assert.deepEqual(rows, [{ content: 'The first part' }]);
    });
    await eventually(async () => {
      const [request] = (await requests_of('/v1/chat/completions')).filter(
        (r) => r.headers['x-talvenix-task'] === 'tutor',
      );
      assert.equal(request.hungUp, true);
    });
  });

  // Esc from the composer: what already came stays as the reply; with nothing yet there is no reply and no
  // error. Either way the service's connection is hung up.
  for (const { name, pieces, kept } of [
    {
      name: 'after some text',
      pieces: [{ text: 'Half an answer ' }, { text: 'never sent', delay: 60_000 }],
      kept: ['Half an answer'],
    },
    { name: 'before any text', pieces: [{ text: 'never sent', delay: 60_000 }], kept: [] },
  ]) {
    it(`Esc stops a streaming reply ${name}`, async () => {
      await new_chat_screen();
      await control('clear', {});
      await control('task', { task: 'tutor', pieces, times: 1 });
      const question = `Stop me ${name}`;
      await composer().fill(question);
      await composer().press('Enter');
      const streaming = page.getByTestId('streaming');
      await (kept.length ? streaming.getByText(kept[0]) : streaming.getByText('Thinking')).waitFor({ timeout: 30_000 });
      await composer().press('Escape');

      await streaming.waitFor({ state: 'detached' });
      await eventually(async () => {
        const [request] = (await requests_of('/v1/chat/completions')).filter(
          (r) => r.headers['x-talvenix-task'] === 'tutor',
        );
        assert.equal(request.hungUp, true);
      });
      await eventually(async () => {
        const rows = await sql(
          'select',
          `SELECT m.content FROM chat_messages m JOIN chats c ON c.id = m.chat_id
           WHERE c.title = $1 AND m.role = 'assistant'`,
          [question],
        );
        assert.deepEqual(
          rows.map((r) => r.content),
          kept,
        );
      });
      assert.equal(await page.getByRole('alert').count(), 0);
      assert.equal(await page.getByRole('button', { name: 'Stop (Esc)' }).count(), 0);
    });
  }

  it('starts the Innkeeper with an opening and its translation, then shows a correction under the learner', async () => {
    await control('clear', {});
    await control('task', {
      task: 'translate',
      reply: JSON.stringify({ detected: 'ja', options: [{ text: 'Welcome, traveller!' }] }),
      times: 1,
    });
    await page.keyboard.press('Control+n');
    const dialog = page.getByRole('dialog', { name: 'New chat' });
    await dialog.getByRole('radio', { name: /Roleplay/ }).click();
    await dialog.getByRole('button', { name: 'Innkeeper' }).click();
    await dialog.getByText('Leave empty and Marta will open the scene.').waitFor();
    await dialog.getByPlaceholder('Their first line, in Japanese').fill('いらっしゃい、旅の方！');
    await screenshot(page, 'tutor-new-chat');
    await dialog.getByRole('button', { name: 'Start roleplay' }).click();
    await dialog.waitFor({ state: 'detached' });

    await eventually(async () => {
      const rows = await sql(
        'select',
        `SELECT m.role, m.content FROM chat_messages m JOIN chats c ON c.id = m.chat_id WHERE c.kind = 'roleplay'`,
      );
      assert.deepEqual(rows, [{ role: 'assistant', content: 'いらっしゃい、旅の方！\n~~~\nWelcome, traveller!' }]);
    });
    assert.deepEqual(await tasks_sent(), ['translate']);

    await control('task', {
      task: 'roleplay',
      reply: 'いい部屋がありますよ。\n~~~\nI have a nice room.\n✎ 部屋をお願いします。',
      times: 1,
    });
    await composer().fill('部屋ください');
    await composer().press('Enter');
    await page.getByText('More natural').waitFor({ timeout: 30_000 });
    await page.getByText('部屋をお願いします。').waitFor();
    await screenshot(page, 'tutor-roleplay');
  });

  it('records the fake microphone and puts the text into the composer, with the roleplay language only', async () => {
    // Still in the roleplay chat: the transcription is asked for in Japanese.
    await control('clear', {});
    await composer().fill('');
    await page.getByRole('button', { name: 'Speak Japanese' }).click();
    await page.getByTestId('voice-strip').getByText('0:01').waitFor({ timeout: 30_000 });
    // Enter while still speaking sends nothing: the words being said belong to this draft.
    await composer().fill('Also');
    await composer().press('Enter');
    assert.equal(await composer().inputValue(), 'Also');
    await page.getByRole('button', { name: 'Stop recording' }).click();
    await eventually(async () => assert.match(await composer().inputValue(), /^Also heard \d+ bytes$/));
    assert.deepEqual(await tasks_sent(), []);
    const [upload] = await requests_of('/v1/audio/transcriptions');
    assert.equal(upload.parts.find((p) => p.name === 'language')?.text, 'ja');

    await new_chat_screen();
    await control('clear', {});
    await page.getByRole('button', { name: 'Voice input' }).click();
    await page.getByTestId('voice-strip').getByText('0:01').waitFor({ timeout: 30_000 });
    await page.getByRole('button', { name: 'Stop recording' }).click();
    await eventually(async () => assert.match(await composer().inputValue(), /^heard \d+ bytes$/));
    const [tutor_upload] = await requests_of('/v1/audio/transcriptions');
    assert.equal(
      tutor_upload.parts.find((p) => p.name === 'language'),
      undefined,
    );
    await composer().fill('');
  });

  it('shows a reply carrying markup without running any of it', async () => {
    await control('task', {
      task: 'tutor',
      reply: 'Look <img src=x onerror="window.__ran=1"> and [this link](javascript:window.__ran=2) ok',
      times: 1,
    });
    await composer().fill('Show me something odd');
    await composer().press('Enter');
    const link = page.getByTestId('thread').getByText('this link');
    await link.waitFor({ timeout: 30_000 });
    await link.click();
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    assert.equal(await page.locator('[data-testid="thread"] [onerror]').count(), 0);
    assert.match(page.url(), /#\/tutor/);
  });

  it('a streamed reply cannot restyle the app, plant a form or load a picture from another host', async () => {
    const elsewhere = `http://127.0.0.1:${double.ports.service}`;
    const reply =
      'Here is **the word**.\n\n<style>* { outline: 4px solid rgb(255, 0, 0) !important }</style>\n\n' +
      `<form action="${elsewhere}/away"><input name="q" value="chat text"><button id="go">Go there</button></form>\n\n` +
      `![scene](${elsewhere}/pixel.png?said=secret) <span style="position:fixed;inset:0" class="fixed">cover</span>` +
      ' ![logo](/logo.png)';
    await control('task', {
      task: 'tutor',
      pieces: [...reply.match(/[\s\S]{1,40}/g)].map((text) => ({ text })),
      times: 1,
    });
    await composer().fill('Show me something styled');
    await composer().press('Enter');
    const bubble = page.getByTestId('thread').locator('.prose-vorn').filter({ hasText: 'Go there' });
    await bubble.waitFor({ timeout: 30_000 });
    await page.getByTestId('thread').getByRole('button', { name: 'Regenerate' }).waitFor();
    await screenshot(page, 'tutor-hostile-reply');

    assert.equal(await bubble.locator('style, form, input, button, [style], [id], [class], [name]').count(), 0);
    assert.deepEqual(await bubble.locator('img').evaluateAll((all) => all.map((img) => img.getAttribute('src'))), [
      '/logo.png',
    ]);
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).outlineStyle), 'none');
    await bubble.getByText('Go there').click();
    assert.match(page.url(), /#\/tutor/);
    assert.deepEqual(
      (await control('requests')).filter((r) => /pixel|away/.test(r.path)),
      [],
    );
  });
});
