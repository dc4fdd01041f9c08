// The journal in a real page of the program, signed in to the loopback double of the maker's service:
// today's recap written from three moments and a saved word, shown while it is written, stored with
// its moments, and its quick quiz earning XP only on the first try; the moment picker and a recap
// written from the moments picked there; an entry's menu copying and deleting it.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { eventually as until_true, until_passes as eventually } from './gtk_harness.mjs';
import { keep_screenshot, sign_in_from, use_talvenix_with_double } from './harness.mjs';
import {
  MOMENTS,
  times_today,
  RECAP,
  day_key_of,
  insert_moments,
  journal_requests,
  prompt_of,
  recap_pieces,
} from './journal_fixture.mjs';

const SCREENSHOTS = process.env.SCREENSHOTS;

const { double, app, control, sql } = await use_talvenix_with_double();

const screenshot = (page, name) => keep_screenshot(page, name);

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
    await insert_moments(sql, MOMENTS, times_today(MOMENTS.length, now));
    await sql(
      'execute',
      "INSERT INTO items (id, lang, kind, term, term_norm, meaning, status, created_at, updated_at) VALUES ('i1', 'ja', 'word', '宿屋', '宿屋', 'inn', 'learning', $1, $1)",
      [now],
    );
    await page.evaluate(() => (window.location.hash = '#/'));
    await page.evaluate(() => (window.location.hash = '#/journal'));
    await page.getByText('3 moments · 1 new word', { exact: true }).waitFor({ timeout: 30_000 });
    await page.getByText("From Dragon Tale — ready to become today's story.").waitFor();

    await control('task', { task: 'journal', pieces: recap_pieces(RECAP), times: 1 });
    await page.getByRole('button', { name: "Write today's recap" }).click();
    await page.getByText('Writing your recap').waitFor();
    await page.getByText('A night at the inn').first().waitFor();
    await screenshot(page, 'journal-writing');

    const entry = page.locator('article[data-entry]');
    await entry.getByText('Words & phrases').waitFor({ timeout: 30_000 });
    const [request] = await journal_requests(control);
    const prompt = prompt_of(request);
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

  it('writes a recap from moments picked by day; Escape closes the picker and gives the focus back', async () => {
    const noon = new Date();
    noon.setDate(noon.getDate() - 1);
    noon.setHours(12, 0, 0, 0);
    const yesterday = noon.getTime();
    const EARLIER = [
      { id: 'y1', text: '北の森に古い遺跡がある。' },
      { id: 'y2', text: '遺跡の扉は閉ざされている。' },
    ];
    await insert_moments(sql, EARLIER, [yesterday, yesterday + 60_000]);
    const opener = page.getByRole('button', { name: 'Choose moments' });
    const picker = page.getByRole('dialog', { name: 'Choose moments' });
    const moment = (text) => picker.locator('button[aria-pressed]').filter({ hasText: text });

    await opener.click();
    await picker.getByText('Pick the screens your recap should be written from.').waitFor();
    await picker.getByRole('heading', { name: 'Today' }).waitFor();
    await picker.getByRole('heading', { name: 'Yesterday' }).waitFor();
    await picker.getByText('Nothing selected').waitFor();
    assert.equal(await picker.getByRole('button', { name: 'Write recap' }).isDisabled(), true);
    await moment('宿屋へようこそ').click();
    await picker.getByText('1 moment selected').waitFor();
    await page.keyboard.press('Escape');
    await picker.waitFor({ state: 'hidden' });
    await eventually(async () =>
      assert.equal(
        await page.evaluate(() => `${document.activeElement?.tagName}:${document.activeElement?.textContent}`),
        'BUTTON:Choose moments',
      ),
    );

    // Opening it again starts from an empty selection.
    await opener.click();
    await picker.getByText('Nothing selected').waitFor();
    await picker.getByRole('button', { name: 'Select all 2' }).click();
    await picker.getByText('2 moments selected').waitFor();
    await picker.getByRole('button', { name: 'Clear' }).waitFor();
    assert.equal(await moment('宿屋へようこそ').getAttribute('aria-pressed'), 'false');
    await screenshot(page, 'journal-picker');

    const PICKED = {
      title: 'The ruins in the north',
      summary: '北の森に古い遺跡があった。扉は閉ざされていた。',
      summaryTr: 'There were old ruins in the northern forest. The door was shut.',
      highlights: [{ t: '遺跡', r: 'いせき', g: 'ruins' }],
      grammar: [],
      quiz: [],
    };
    await control('clear', {});
    await control('task', { task: 'journal', reply: JSON.stringify(PICKED), times: 1 });
    await picker.getByRole('button', { name: 'Write recap' }).click();
    await picker.waitFor({ state: 'hidden' });
    const entry = page.locator('article[data-entry]').filter({ hasText: PICKED.title });
    // Saved, the new entry opens by itself.
    await entry.getByText('Words & phrases').waitFor({ timeout: 30_000 });
    const [request] = await journal_requests(control);
    assert.ok(
      prompt_of(request).includes(`<<<\n${EARLIER.map((m) => m.text).join('\n---\n')}\n>>>`),
      prompt_of(request),
    );
    const [row] = await sql('select', 'SELECT day, capture_ids FROM journal WHERE title = $1', [PICKED.title]);
    assert.equal(row.day, day_key_of(yesterday));
    assert.deepEqual(JSON.parse(row.capture_ids), ['y1', 'y2']);
  });

  it("copies an entry's story and deletes an entry from its menu; Escape closes the menu", async () => {
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.base });
    const entry = page.locator('article[data-entry]').filter({ hasText: RECAP.title });
    const toggle = entry.locator('[aria-expanded]').first();
    const expanded = await toggle.getAttribute('aria-expanded');
    const actions = entry.getByRole('button', { name: 'Entry actions', exact: true });
    const menu = page.getByRole('menu');

    await actions.click();
    await menu.getByRole('menuitem', { name: 'Copy story' }).waitFor();
    await menu.getByRole('menuitem', { name: 'Delete entry' }).waitFor();
    await page.waitForFunction(() => getComputedStyle(document.querySelector('[role="menu"]')).opacity === '1');
    await screenshot(page, 'journal-entry-menu');
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'hidden' });
    await eventually(async () =>
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Entry actions'),
    );
    // The menu is not the card: the entry stayed as it was.
    assert.equal(await toggle.getAttribute('aria-expanded'), expanded);

    await actions.click();
    await menu.getByRole('menuitem', { name: 'Copy story' }).click();
    await page.getByText('Story copied').waitFor();
    assert.equal(
      await page.evaluate(() => navigator.clipboard.readText()),
      [RECAP.title, RECAP.summary, RECAP.summaryTr].join('\n\n'),
    );

    const picked = page.locator('article[data-entry]').filter({ hasText: 'The ruins in the north' });
    const id = await picked.getAttribute('data-entry');
    await picked.getByRole('button', { name: 'Entry actions', exact: true }).click();
    await menu.getByRole('menuitem', { name: 'Delete entry' }).click();
    await page.getByText('Entry deleted').waitFor();
    await picked.waitFor({ state: 'detached' });
    assert.deepEqual(await sql('select', 'SELECT id FROM journal WHERE id = $1', [id]), []);
    assert.equal((await sql('select', 'SELECT id FROM journal')).length, 1);
  });
});
