// The Lens's reading panels through the real program on its loopback backend: Arrow Up and Down walk a
// word's sentence and passage with the breakdown the service double answers, a sentence read aloud into
// Chromium's fake microphone is transcribed and scored, and the Ask panel streams an answer whose
// injected markup does nothing; closing keeps the conversation as a scene chat.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { eventually } from './gtk_harness.mjs';
import { use_lens_scene } from './lens_scene.mjs';

const SCENE = {
  shade: '#243049',
  boxes: [{ x: 160, y: 700, w: 1600, h: 300, fill: '#0d1220' }],
  texts: [{ text: '宝箱を開けた！中は空だった。', x: 260, y: 850, size: 84, font: 'Noto-Sans-CJK-JP' }],
};

const scene = await use_lens_scene({ scene: SCENE, microphone: true });
const { app, scratch, control } = scene;
const shots = process.env.LENS_SHOTS ?? scratch;

const GLOSS = {
  translation: 'I opened the treasure chest! It was empty inside.',
  tokens: [
    { t: '宝箱', r: 'たからばこ', l: '宝箱', g: 'treasure chest', p: 'noun' },
    { t: 'を', g: '(object marker)', p: 'particle' },
    { t: '開けた', r: 'あけた', l: '開ける', g: 'opened', p: 'verb' },
    { t: '！', p: 'punctuation' },
    { t: '中', r: 'なか', g: 'inside', p: 'noun' },
    { t: 'は', g: '(topic)', p: 'particle' },
    { t: '空', r: 'から', g: 'empty', p: 'noun' },
    { t: 'だった', g: 'was', p: 'copula' },
    { t: '。', p: 'punctuation' },
  ],
  sentences: [
    { text: '宝箱を開けた！', translation: 'I opened the treasure chest!' },
    { text: '中は空だった。', translation: 'It was empty inside.' },
  ],
};
const SENTENCE = {
  translation: 'I opened the treasure box!',
  literal: 'Treasure chest (object) opened!',
  tokens: [
    { t: '宝箱', r: 'たからばこ', l: '宝箱', g: 'treasure chest', p: 'noun' },
    { t: 'を', g: 'object marker', p: 'particle' },
    { t: '開けた', r: 'あけた', l: '開ける', g: 'opened', p: 'verb' },
  ],
  grammar: [
    {
      pattern: '〜た',
      name: 'Plain past tense',
      explain: 'The plain past of a verb: the action is done.',
      level: 'N5',
    },
  ],
  notes: 'A cheerful exclamation, typical of a game hero.',
  idioms: [],
};
const SPEAKING = {
  score: 86,
  verdict: 'Very clear',
  issues: [{ expected: '開けた', heard: 'あけた', tip: 'Stress the first beat.' }],
  tip: 'Keep it up!',
};
const ANSWER =
  'The hero **opens** a chest.\n\n<img src="x" onerror="window.__injected = \'img\'">\n\n' +
  '<script>window.__injected = "script"</script>\n\n[click me](javascript:window.__injected=\'link\')';

describe('the Lens reading panels', () => {
  let page;
  let capture_id;
  const select = (sql, params = []) =>
    page.evaluate(([sql, params]) => window.__vorn_test__.db.db_select(sql, params), [sql, params]);
  const xp = async () => (await select('SELECT COALESCE(SUM(xp), 0) AS xp FROM activity'))[0].xp;
  const requests = async (task) =>
    (await control('requests')).filter(
      (r) => r.path === '/v1/chat/completions' && r.headers['x-talvenix-task'] === task,
    );
  const panel = () => page.getByTestId('sentence-panel');

  before(async () => {
    await scene.sign_in('player@example.com');
    await control('task', { task: 'gloss', reply: JSON.stringify(GLOSS) });
    await control('task', { task: 'word', reply: JSON.stringify({ lemma: '開ける', gloss: 'to open' }) });
    await control('task', { task: 'sentence', reply: JSON.stringify(SENTENCE) });
    await control('task', { task: 'speaking', reply: JSON.stringify(SPEAKING) });
    const pieces = ANSWER.match(/[\s\S]{1,24}/g).map((text) => ({ text, delay: 20 }));
    await control('task', { task: 'scene', pieces });

    page = await scene.open_overlay();
    await scene.open_lens(page);
    capture_id = await page.evaluate(() => window.__lens_calls.opened[0]);
  });

  after(async () => {
    // The answer's planted handler is refused by the page's policy while the sanitiser parses it; the
    // browser logs the refusal. That is the protection working, not a fault.
    const unexpected = app.errors_of(page ?? {}).filter((e) => !/Executing inline event handler violates/.test(e));
    if (page) assert.deepEqual(unexpected, [], 'errors in the overlay page');
    await page?.close();
  });

  it('Arrow Up turns a word into its sentence, broken down with its grammar filed in the notebook', async () => {
    await page.locator('[data-text*="開け"]').first().click();
    await page.getByTestId('word-panel').waitFor();
    await page.keyboard.press('ArrowUp');
    await panel().getByText('Sentence', { exact: true }).waitFor();
    await panel().getByText(SENTENCE.translation).waitFor();
    const [sent] = await requests('sentence');
    const user = JSON.parse(sent.text).messages.at(-1).content;
    assert.match(
      user,
      /^Break down this Japanese sentence: «宝箱を開けた！»\nSurrounding text \(for context only\): «宝箱を開けた[!！].+»\nReturn JSON /,
    );

    const row = panel().getByTestId('grammar-row').first();
    assert.match(await row.textContent(), /〜た.*Plain past tense.*N5/);
    await row.getByText('The plain past of a verb').waitFor();
    await eventually(async () => (await select("SELECT pattern FROM grammar WHERE pattern = '〜た'")).length === 1, {
      what: 'the grammar point in the notebook',
    });
    assert.match(await panel().getByTestId('word-strip').textContent(), /宝箱.*treasure chest.*開けた.*opened/);

    await panel().getByText('Show literal translation').click();
    await panel().getByText(SENTENCE.literal).waitFor();
    await panel().getByText('Hide literal translation').waitFor();
    await page.screenshot({ path: path.join(shots, 'lens-sentence.png') });

    await panel().getByTitle('Save sentence').click();
    await page.getByText('Sentence saved to your library').waitFor();
    const [item] = await select(
      "SELECT kind, term, meaning, status, crop_path, capture_id FROM items WHERE kind = 'sentence'",
    );
    assert.deepEqual(item, {
      kind: 'sentence',
      term: '宝箱を開けた！',
      meaning: SENTENCE.translation,
      status: 'learning',
      crop_path: null,
      capture_id,
    });
  });

  it('Arrow Up again shows the passage with a chip per sentence; Arrow Down returns to the first sentence', async () => {
    await page.keyboard.press('ArrowUp');
    await panel().getByText('Passage', { exact: true }).waitFor();
    await panel().getByText(GLOSS.translation).waitFor();
    const chips = await panel().getByTestId('sentence-chip').allTextContents();
    assert.equal(chips.length, 2, JSON.stringify(chips));
    assert.equal(chips[0], '宝箱を開けた！');
    await page.screenshot({ path: path.join(shots, 'lens-passage.png') });
    await page.keyboard.press('ArrowDown');
    await panel().getByText('Sentence', { exact: true }).waitFor();
    await panel().getByText(SENTENCE.translation).waitFor();
  });

  it('reading the sentence into the microphone is transcribed in its language, scored and worth 5 XP', async () => {
    const before = await xp();
    await control('clear', {});
    await panel().getByTitle('Shadowing practice').click();
    const practice = panel().getByTestId('practice');
    await practice.getByText('Listen, then record yourself — Talvenix scores your pronunciation.').waitFor();
    await practice.getByRole('button', { name: 'Read it aloud' }).click();
    await practice.getByTestId('level-meter').waitFor();
    await page.screenshot({ path: path.join(shots, 'lens-practice-recording.png') });
    await practice.getByRole('button', { name: 'Stop' }).click();
    await practice.getByText(/^Heard: heard \d+ bytes/).waitFor({ timeout: 30_000 });
    assert.equal(await practice.getByTestId('practice-score').textContent(), '86');
    await practice.getByText('Very clear').waitFor();
    await practice.getByText('Keep it up!').waitFor();
    await page.screenshot({ path: path.join(shots, 'lens-practice.png') });
    const uploads = (await control('requests')).filter((r) => r.path.endsWith('/audio/transcriptions'));
    assert.equal(uploads.length, 1);
    assert.equal(uploads[0].parts.find((p) => p.name === 'language')?.text, 'ja');
    assert.equal((await requests('speaking')).length, 1);
    await eventually(async () => (await xp()) === before + 5, { what: '5 XP for the attempt' });
  });

  it('Ask shows the suggestions and streams an answer whose injected markup does nothing', async () => {
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('[data-testid="sentence-panel"]'));
    await page.keyboard.press('a');
    const ask = page.getByTestId('ask-panel');
    await ask.getByText('Ask about this screen').waitFor();
    const suggestions = [
      'Explain everything on this screen',
      "What's happening in this scene?",
      'Which option should I pick?',
      'Teach me the key grammar here',
    ];
    for (const text of suggestions) await ask.getByRole('button', { name: text }).waitFor();
    await page.screenshot({ path: path.join(shots, 'lens-ask-empty.png') });
    await ask.getByRole('button', { name: suggestions[1] }).click();
    await ask.locator('[data-role="assistant"]').getByText('click me').waitFor({ timeout: 30_000 });
    const answer = ask.locator('[data-role="assistant"]');
    assert.equal(await answer.locator('strong').textContent(), 'opens');
    assert.equal(await answer.locator('script, [onerror]').count(), 0);
    const href = await answer.getByText('click me').evaluate((a) => a.getAttribute('href'));
    assert.ok(!href || !/^\s*javascript:/i.test(href), href);
    await answer.getByText('click me').click();
    assert.equal(await page.evaluate(() => window.__injected), undefined);
    const [sent] = await requests('scene');
    const messages = JSON.parse(sent.text).messages;
    assert.equal(messages[0].role, 'system');
    assert.match(messages[0].content, /宝箱を開けた/);
    assert.deepEqual(messages.at(-1), { role: 'user', content: suggestions[1] });
    await page.screenshot({ path: path.join(shots, 'lens-ask.png') });
  });

  it('closing keeps the conversation as a scene chat', async () => {
    await app.emit('lens://request-close', null, 'overlay');
    await page.waitForFunction(() => !document.querySelector('[data-testid="lens-overlay"]'));
    const [chat] = await eventually(
      async () => {
        const rows = await select("SELECT id, title, capture_id FROM chats WHERE kind = 'scene'");
        return rows.length > 0 && rows;
      },
      { what: 'the scene chat' },
    );
    assert.equal(chat.capture_id, capture_id);
    assert.ok(chat.title.endsWith("What's happening in this scene?"), chat.title);
    const rows = await select('SELECT role, content FROM chat_messages WHERE chat_id = $1 ORDER BY created_at, rowid', [
      chat.id,
    ]);
    assert.deepEqual(
      rows.map((r) => r.role),
      ['system', 'user', 'assistant'],
    );
    assert.equal(rows[2].content, ANSWER);
  });
});
