// The journal in a real page of the program, signed in to the loopback double of the maker's service:
// today's recap written from three moments and a saved word, shown while it is written, stored with
// its moments, and its quick quiz earning XP only on the first try.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { eventually as until_true } from './gtk_harness.mjs';
import { PAGES, double_control, invoke_in, keep_screenshot, service_double_env, sign_in_from, start_double, use_talvenix } from './harness.mjs';

const SCREENSHOTS = process.env.SCREENSHOTS;

const eventually = (check) =>
  until_true(async () => {
    await check();
    return true;
  });

const double = await start_double();
const app = use_talvenix(service_double_env(double.ports));
const control = (route, body) => double_control(double.ports, route, body);

const sql = (kind, query, values, window) => app.sql(kind, query, values, window);

const screenshot = (page, name) => keep_screenshot(page, name);

const MOMENTS = [
  { id: 'm1', text: '宿屋へようこそ！\n一晩10ゴールドだよ。' },
  { id: 'm2', text: 'この先は危険だ。\n準備はいいか？' },
  { id: 'm3', text: 'お前の力、見せてもらおうか！' },
];

const RECAP = {
  title: 'A night at the inn',
  summary: '勇者は宿屋に泊まった。一晩10ゴールドだった。次の日、危険な道を進んだ。',
  summaryTr: 'The hero stayed at the inn. It cost ten gold a night. The next day, they took a dangerous road.',
  highlights: [
    { t: '宿屋', r: 'やどや', g: 'inn' },
    { t: '危険', r: 'きけん', g: 'danger' },
    { t: '準備', r: 'じゅんび', g: 'preparation' },
  ],
  grammar: [{ pattern: '〜てもらう', explain: 'To have someone do something for you.' }],
  quiz: [
    { q: 'Where did the hero stay?', options: ['At the inn', 'In a castle', 'In a cave', 'On a ship'], answer: 0 },
    { q: 'How much was a night?', options: ['5 gold', '10 gold', '20 gold', 'Free'], answer: 1 },
  ],
};

describe('the journal', () => {
  let page;
  const today_xp = async () => {
    const rows = await sql('select', 'SELECT xp FROM activity ORDER BY day DESC LIMIT 1');
    return rows[0]?.xp ?? 0;
  };

  before(async () => {
    await control('reset', {});
    page = await app.open_onboarded({ targetLang: 'ja', nativeLang: 'en' }, { width: 1280, height: 900 });
    await sign_in_from(page);
    await page.evaluate(() => (window.location.hash = '#/journal'));
  });

  after(async () => {
    await page?.close();
    double.child.kill('SIGTERM');
  });

  it('welcomes a learner without moments', async () => {
    await page.getByText('Your adventure log is').waitFor({ timeout: 30_000 });
    await page.getByRole('button', { name: 'Use earlier moments' }).waitFor();
    await screenshot(page, 'journal-welcome');
  });

  it("writes today's recap from three moments and a saved word, showing it as it is written", async () => {
    const now = Date.now();
    for (const [i, m] of MOMENTS.entries()) {
      await sql(
        'execute',
        "INSERT INTO captures (id, lang, source, kind, text, created_at) VALUES ($1, 'ja', 'Dragon Tale', 'screen', $2, $3)",
        [m.id, m.text, now - (3 - i) * 60_000],
      );
    }
    await sql(
      'execute',
      "INSERT INTO items (id, lang, kind, term, term_norm, meaning, status, created_at, updated_at) VALUES ('i1', 'ja', 'word', '宿屋', '宿屋', 'inn', 'learning', $1, $1)",
      [now],
    );
    await page.evaluate(() => (window.location.hash = '#/'));
    await page.evaluate(() => (window.location.hash = '#/journal'));
    await page.getByText('3 moments · 1 new word', { exact: true }).waitFor({ timeout: 30_000 });
    await page.getByText("From Dragon Tale — ready to become today's story.").waitFor();

    const json = JSON.stringify(RECAP);
    const pieces = json.match(/.{1,16}/gsu).map((text) => ({ text, delay: 40 }));
    await control('task', { task: 'journal', pieces, times: 1 });
    await page.getByRole('button', { name: "Write today's recap" }).click();
    await page.getByText('Writing your recap').waitFor();
    await page.getByText('A night at the inn').first().waitFor();
    await screenshot(page, 'journal-writing');

    const entry = page.locator('article[data-entry]');
    await entry.getByText('Words & phrases').waitFor({ timeout: 30_000 });
    const [request] = (await control('requests')).filter((r) => r.headers['x-talvenix-task'] === 'journal');
    const prompt = JSON.parse(request.text).messages[1].content;
    assert.ok(prompt.includes(`<<<\n${MOMENTS.map((m) => m.text).join('\n---\n')}\n>>>`), prompt);
    assert.ok(prompt.includes('while playing Dragon Tale'), prompt);
    assert.ok(prompt.includes('Words they saved: 宿屋 (inn).'), prompt);
    const rows = await sql('select', 'SELECT capture_ids, title, day FROM journal');
    assert.equal(rows.length, 1);
    assert.deepEqual(JSON.parse(rows[0].capture_ids), ['m1', 'm2', 'm3']);
    assert.equal(rows[0].title, 'A night at the inn');
    await page.getByText("Today's story is written").waitFor();
    await entry.locator('mark', { hasText: '宿屋' }).first().waitFor();
    await screenshot(page, 'journal-entry');
  });

  it('earns 5 XP for a right answer on the first try, and nothing on a retry', async () => {
    const quiz = page.locator('article[data-entry]');
    const before_xp = await today_xp();
    await quiz.getByRole('button', { name: /At the inn/ }).click();
    await quiz.getByText('Correct!').waitFor();
    await eventually(async () => assert.equal(await today_xp(), before_xp + 5));
    const [record] = await sql('select', "SELECT value FROM kv WHERE key LIKE 'journal.quiz.%'");
    assert.equal(JSON.parse(record.value).done, false);

    await quiz.getByRole('button', { name: 'Next' }).click();
    await quiz.getByRole('button', { name: /5 gold/ }).click();
    await quiz.getByText('Not quite').waitFor();
    await quiz.getByRole('button', { name: 'See results' }).click();
    await quiz.getByText('+5 XP earned').waitFor();
    await screenshot(page, 'journal-quiz');
    await eventually(async () => {
      const [done] = await sql('select', "SELECT value FROM kv WHERE key LIKE 'journal.quiz.%'");
      assert.deepEqual({ ...JSON.parse(done.value), at: 0 }, { done: true, score: 1, best: 1, total: 2, at: 0 });
    });

    await quiz.getByRole('button', { name: 'Retry' }).click();
    await quiz.getByRole('button', { name: /At the inn/ }).click();
    await quiz.getByRole('button', { name: 'Next' }).click();
    await quiz.getByRole('button', { name: /10 gold/ }).click();
    await quiz.getByRole('button', { name: 'See results' }).click();
    await quiz.getByText('Practice round — XP counts on your first try.').waitFor();
    assert.equal(await today_xp(), before_xp + 5);
    await eventually(async () => {
      const [done] = await sql('select', "SELECT value FROM kv WHERE key LIKE 'journal.quiz.%'");
      assert.equal(JSON.parse(done.value).best, 2);
    });
  });
});
