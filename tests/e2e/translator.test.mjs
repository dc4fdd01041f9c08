// The translator page in a real page of the program, signed in to the loopback double of the maker's
// service: ranked options and key words, the history, saving to the library, the hand-off to the tutor,
// readings as ruby, failures with Retry and the wrong-direction hint.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { eventually as until_true, until_passes as eventually } from './gtk_harness.mjs';
import { keep_screenshot, sign_in_from, use_talvenix_with_double } from './harness.mjs';

const SCREENSHOTS = process.env.SCREENSHOTS;

// Chromium's fake microphone (a beep) stands in for the learner's voice.
const { double, app, control, sql } = await use_talvenix_with_double({
  browser_args: ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'],
});

const translate_requests = async () =>
  (await control('requests')).filter(
    (r) => r.path === '/v1/chat/completions' && r.headers['x-talvenix-task'] === 'translate',
  );

const history = async () => {
  const [row] = await sql('select', "SELECT value FROM kv WHERE key = 'translator.history'");
  return row ? JSON.parse(row.value) : [];
};

const screenshot = (page, name) => keep_screenshot(page, name, { fullPage: true });

const INN = '宿屋へようこそ！';
const INN_REPLY = {
  detected: 'ja',
  options: [
    { text: 'Welcome to the inn!', note: 'The usual greeting of an innkeeper.', register: 'neutral' },
    { text: 'Welcome, traveller, to our inn!', note: 'A touch more theatrical.', register: 'literary' },
    { text: 'Hey, come on in!', note: 'Relaxed and friendly.', register: 'informal' },
  ],
  words: [
    { t: '宿屋', g: 'inn' },
    { t: 'ようこそ', g: 'welcome' },
  ],
  explain: 'ようこそ is a fixed greeting; へ marks the place you are welcomed to.',
};

/** The double's reply for translations whose prompt holds `text`, written in small pieces. */
const reply_for = (text, reply, extra = {}) => {
  const json = JSON.stringify(reply);
  const pieces = json.match(/.{1,24}/gsu).map((piece) => ({ text: piece }));
  return control('task', { task: 'translate', match: text, pieces, ...extra });
};

describe('the translator page', () => {
  let page;
  const input = () => page.getByRole('textbox', { name: 'Text to translate' });

  before(async () => {
    await control('reset', {});
    page = await app.open_onboarded({ targetLang: 'ja', nativeLang: 'en' }, { width: 1280, height: 900 });
    await sign_in_from(page);
    await page.evaluate(() => (window.location.hash = '#/translator'));
    await page.getByText('Translations appear here').waitFor({ timeout: 30_000 });
  });

  after(async () => {
    await page?.close();
    double.child.kill('SIGTERM');
  });

  it('opens empty with the focused input, game lines of the target language and the hints', async () => {
    await page.getByRole('heading', { name: 'Translator' }).waitFor();
    await eventually(async () => assert.equal(await input().evaluate((el) => el === document.activeElement), true));
    assert.equal(await input().getAttribute('lang'), 'ja');
    assert.equal(await input().getAttribute('spellcheck'), 'false');
    await page.getByText('Try a line from a game').waitFor();
    await page.getByRole('button', { name: /セーブしますか？/ }).waitFor();
    await page.getByText('swap to write in English').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Translate', exact: true }).isDisabled(), true);
    await screenshot(page, 'translator-empty');

    // the counter warns above 1,800 characters, and the input takes at most 2,000
    assert.equal(await input().getAttribute('maxlength'), '2000');
    await input().fill('あ'.repeat(1800));
    await page.getByText('1,800 / 2,000').waitFor();
    assert.equal(await page.getByText('1,800 / 2,000').getAttribute('data-warning'), null);
    await input().fill('あ'.repeat(1801));
    assert.equal(await page.getByText('1,801 / 2,000').getAttribute('data-warning'), 'true');
    await input().fill('');
  });

  it('translates a line into ranked options with key words, once: the same line again asks nothing', async () => {
    await reply_for(INN, INN_REPLY);
    await input().fill(INN);
    await page.getByText('8 / 2,000').waitFor();
    await input().press('Control+Enter');
    await page.getByText('Best', { exact: true }).waitFor();
    await page.getByText('Welcome, traveller, to our inn!').waitFor();
    await page.getByText('Option 3').waitFor();
    await page.getByText('Key words').waitFor();
    await page.getByText('Detected Japanese').waitFor();
    await page.getByText('へ marks the place').waitFor();
    await eventually(async () => assert.equal((await history()).length, 1));
    await screenshot(page, 'translator-result');

    assert.equal((await translate_requests()).length, 1);
    await page.getByRole('button', { name: 'Translate', exact: true }).click();
    await page.getByText('Welcome, traveller, to our inn!').waitFor();
    await eventually(async () => assert.equal((await history()).length, 1));
    assert.equal((await translate_requests()).length, 1);
    await page.getByRole('region', { name: 'Recent translations' }).getByText(INN).waitFor();
  });

  it('saves the best option as a sentence and a key word with its context, from "Translator"', async () => {
    await page.getByRole('button', { name: 'Save', exact: true }).first().click();
    await page.getByText('Saved to your library').waitFor();
    await page.getByRole('button', { name: 'Saved', exact: true }).waitFor();
    const [saved] = await sql('select', 'SELECT kind, term, meaning, notes, source FROM items WHERE term = $1', [INN]);
    assert.deepEqual(saved, {
      kind: 'sentence',
      term: INN,
      meaning: 'Welcome to the inn!',
      notes: 'The usual greeting of an innkeeper.',
      source: 'Translator',
    });

    await page
      .getByRole('region', { name: 'Translations', exact: true })
      .getByRole('button', { name: /^宿屋/ })
      .click();
    await page.getByText('Saved “宿屋”').waitFor();
    const [word] = await sql('select', 'SELECT kind, meaning, context, context_tr, source FROM items WHERE term = $1', [
      '宿屋',
    ]);
    assert.deepEqual(word, {
      kind: 'word',
      meaning: 'inn',
      context: INN,
      context_tr: 'Welcome to the inn!',
      source: 'Translator',
    });
    // no game deck for the translator's words
    const decks = await sql('select', 'SELECT name FROM decks');
    assert.deepEqual(decks, []);
  });

  it('hands the line to the tutor, which sends the question at once in a new chat', async () => {
    await control('task', { task: 'tutor', reply: 'ようこそ means welcome.', times: 1 });
    await page.getByRole('button', { name: 'Ask the tutor about this' }).click();
    await eventually(async () => assert.equal(await page.evaluate(() => window.location.hash), '#/tutor'));
    const prompt = `Help me understand this line: «${INN}». It translates as «Welcome to the inn!». Break down the grammar and the nuance.`;
    await eventually(async () => {
      const rows = await sql(
        'select',
        "SELECT m.content FROM chat_messages m JOIN chats c ON c.id = m.chat_id WHERE m.role = 'user' ORDER BY m.created_at",
      );
      assert.deepEqual(rows, [{ content: prompt }]);
    });
    await page.getByText('ようこそ means welcome.').waitFor();
  });

  it('restores a history row without asking the model', async () => {
    await page.evaluate(() => (window.location.hash = '#/translator'));
    await page.getByText('Translations appear here').waitFor();
    const before_count = (await translate_requests()).length;
    const row = page
      .getByRole('region', { name: 'Recent translations' })
      .getByRole('button', { name: new RegExp(INN) });
    await row.focus();
    await page.keyboard.press('Enter');
    await page.getByText('Welcome, traveller, to our inn!').waitFor();
    assert.equal(await input().inputValue(), INN);
    assert.equal((await translate_requests()).length, before_count);
  });

  it('writes toward Japanese with readings as ruby, and asks for the words of the best option', async () => {
    await page.getByRole('button', { name: 'Clear', exact: true }).first().click();
    await page.getByRole('button', { name: 'Swap direction' }).click();
    await eventually(async () => assert.equal(await input().getAttribute('lang'), 'en'));
    assert.equal(await page.evaluate(() => localStorage.getItem('vorn.translator.dir')), 'toTarget');
    await reply_for('Is this seat taken?', {
      detected: 'en',
      options: [
        { text: '空いてますか', reading: 'あいてますか', note: 'Short and polite.', register: 'polite' },
        {
          text: 'この席は空いていますか？',
          reading: 'このせきはあいていますか',
          note: 'Complete sentence.',
          register: 'formal',
        },
      ],
      words: [{ t: 'seat', g: '席' }],
    });
    await control('task', {
      task: 'translate',
      match: 'Pick up to 8 words',
      reply: JSON.stringify({ words: [{ t: '空く', r: 'あく', g: 'to be free (a seat)' }] }),
    });
    await input().fill('Is this seat taken?');
    await page.getByRole('button', { name: 'Translate', exact: true }).click();
    // Each kanji carries its own part of the reading; the kana stay bare.
    await page.locator('[data-option="0"] ruby').first().waitFor();
    const spans = await page
      .locator('[data-option="0"] ruby')
      .evaluateAll((all) => all.map((ruby) => [ruby.firstChild.textContent, ruby.querySelector('rt').textContent]));
    assert.deepEqual(spans, [['空', 'あ']]);
    await page.locator('[data-option="0"] [lang="ja"]').getByText('いてますか').waitFor();
    // longer than 8 characters: the reading goes on a line under the text
    await page.getByText('このせきはあいていますか', { exact: true }).waitFor();
    await page.getByText('to be free (a seat)').waitFor();
    await screenshot(page, 'translator-ruby');
    const words = (await translate_requests()).filter((r) => r.text.includes('Pick up to 8 words'));
    assert.equal(words.length, 1);
    assert.match(words[0].text, /空いてますか/);
  });

  it('shows a failure with Retry, and a line written in the native language with the hint instead of Save', async () => {
    await page.getByRole('button', { name: 'Swap direction' }).click();
    await control('task', { task: 'translate', match: 'おはよう', status: 500, detail: 'The model is resting.' });
    await input().fill('おはよう');
    await input().press('Control+Enter');
    await page.getByText('Translation failed').waitFor();
    await page.getByText('The model is resting.').waitFor();
    await screenshot(page, 'translator-error');
    await reply_for('おはよう', { detected: 'ja', options: [{ text: 'Good morning' }] });
    await page.getByRole('button', { name: 'Retry' }).click();
    await page.getByText('Good morning', { exact: true }).waitFor();

    await reply_for('Where is the inn?', {
      detected: 'en',
      options: [{ text: 'Where is the inn?' }],
      words: [{ t: 'inn', g: 'inn' }],
    });
    await input().fill('Where is the inn?');
    await input().press('Control+Enter');
    await page.getByText('This looks like English. Want it in Japanese instead?').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Save', exact: true }).count(), 0);
    await screenshot(page, 'translator-wrong-direction');
  });

  it('adds spoken text on a new line and translates it at once', async () => {
    await control('clear', {});
    await reply_for('heard', { detected: 'ja', options: [{ text: 'Spoken line' }] });
    await input().fill('宿屋  ');
    await page.getByRole('button', { name: 'Speak Japanese' }).click();
    await page.getByTestId('voice-strip').getByText('0:01').waitFor({ timeout: 30_000 });
    await page.getByRole('button', { name: 'Stop recording' }).click();
    await eventually(async () => assert.match(await input().inputValue(), /^宿屋\nheard \d+ bytes$/));
    await page.getByText('Spoken line', { exact: true }).waitFor();
    const [upload] = (await control('requests')).filter((r) => r.path === '/v1/audio/transcriptions');
    assert.equal(upload.parts.find((p) => p.name === 'language')?.text, 'ja');
  });

  it('clears the recent translations of this language with an undo', async () => {
    const region = page.getByRole('region', { name: 'Recent translations' });
    const before_list = await history();
    assert.ok(before_list.length >= 3);
    await region.getByRole('button', { name: 'Clear', exact: true }).click();
    await page.getByText('Recent translations cleared').waitFor();
    await eventually(async () => assert.deepEqual(await history(), []));
    await page.getByRole('button', { name: 'Undo' }).click();
    await eventually(async () =>
      assert.deepEqual(
        (await history()).map((e) => e.id),
        before_list.map((e) => e.id),
      ),
    );
    await region.getByText(INN).waitFor();
  });
});
