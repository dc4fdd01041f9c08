// The recap runner through a real page of the program, signed in to the loopback double of the maker's
// service: a recap that keeps writing while the learner is elsewhere and announces itself with "Read",
// one cancelled, one that fails and is tried again, one that fails and is dismissed.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { eventually as until_true, until_passes as eventually } from './gtk_harness.mjs';
import { keep_screenshot, sign_in_from, use_talvenix_with_double } from './harness.mjs';
import {
  MOMENTS,
  times_today,
  RECAP,
  insert_moments,
  journal_requests,
  prompt_of,
  recap_pieces,
} from './journal_fixture.mjs';

const { double, app, control, sql } = await use_talvenix_with_double();
const screenshot = (page, name) => keep_screenshot(page, name);

const FAILURE = { task: 'journal', status: 500, detail: 'The model is resting.' };

describe('the recap runner', () => {
  let page;
  const go = (route) => page.evaluate((hash) => (window.location.hash = hash), route);
  const write_today = () => page.getByRole('button', { name: "Write today's recap" }).click();
  const entries = async () => sql('select', 'SELECT id, title FROM journal ORDER BY created_at');
  const recap_toast = (title) =>
    page.locator('[data-sonner-toast]').filter({ hasText: 'Recap saved to your journal' }).filter({ hasText: title });

  before(async () => {
    await control('reset', {});
    page = await app.open_onboarded({ targetLang: 'ja', nativeLang: 'en' }, { width: 1280, height: 900 });
    await sign_in_from(page);
    await go('#/journal');
  });

  after(async () => {
    await page?.close();
    double.child.kill('SIGTERM');
  });

  it('opens the picker when there is no moment today, and Escape gives the focus back', async () => {
    await page.getByText('Your adventure log is').waitFor({ timeout: 30_000 });
    await write_today();
    const picker = page.getByRole('dialog', { name: 'No moments today — yet' });
    await picker.getByText("You haven't explored any screens today.", { exact: false }).waitFor();
    await picker.getByText('No moments yet').waitFor();
    await picker.getByRole('button', { name: 'Open Lens' }).waitFor();
    await page.keyboard.press('Escape');
    await picker.waitFor({ state: 'hidden' });
    await eventually(async () =>
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Write today's recap"),
    );
    assert.deepEqual(await journal_requests(control), []);
  });

  it('keeps writing while the learner is on another page, and Cancel stops it without an entry', async () => {
    const now = Date.now();
    await insert_moments(sql, MOMENTS, times_today(MOMENTS.length, now));
    await go('#/');
    await go('#/journal');
    await page.getByText('3 moments', { exact: true }).waitFor({ timeout: 30_000 });

    // The title arrives, then the model stalls: the recap stays in progress.
    const pieces = recap_pieces(RECAP, 0);
    await control('task', {
      task: 'journal',
      pieces: [
        ...pieces.slice(0, 4),
        {
          text: pieces
            .slice(4)
            .map((p) => p.text)
            .join(''),
          delay: 120_000,
        },
      ],
      times: 1,
    });
    await write_today();
    await page.getByText('Writing your recap').waitFor();
    await page.getByRole('heading', { name: RECAP.title }).waitFor();
    await go('#/');
    await page.getByText('Writing your recap').waitFor({ state: 'detached' });
    await go('#/journal');
    await page.getByText('Writing your recap').waitFor();
    await page.getByRole('heading', { name: RECAP.title }).waitFor();
    assert.equal(await page.locator('li[data-state]').first().getAttribute('data-state'), 'active');
    assert.equal((await journal_requests(control)).length, 1, 'coming back asks nothing again');

    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByText('Writing your recap').waitFor({ state: 'detached' });
    await page.getByText('3 moments', { exact: true }).waitFor();
    await page.getByRole('button', { name: "Write today's recap" }).waitFor();
    await eventually(async () => assert.equal((await journal_requests(control))[0].hungUp, true));
    assert.deepEqual(await entries(), []);
  });

  it('shows a failed recap with its error; "Try again" sends the same request and saves it', async () => {
    await control('clear', {});
    await control('task', FAILURE);
    await write_today();
    await page.getByText('The recap hit a snag').waitFor({ timeout: 30_000 });
    await page.getByText('The model is resting.').waitFor();
    assert.equal(await page.locator('li[data-state]').count(), 0, 'no steps on an error');
    await screenshot(page, 'journal-recap-error');

    await control('task', { task: 'journal', pieces: recap_pieces(RECAP) });
    await page.getByRole('button', { name: 'Try again' }).click();
    const entry = page.locator('article[data-entry]').filter({ hasText: RECAP.title });
    await entry.getByText('Words & phrases').waitFor({ timeout: 30_000 });
    const [failed, retried] = await journal_requests(control);
    assert.equal(prompt_of(retried), prompt_of(failed));
    assert.deepEqual(
      (await entries()).map((e) => e.title),
      [RECAP.title],
    );
    // Written while the journal was showing: the toast has nothing to open.
    await recap_toast(RECAP.title).waitFor();
    assert.equal(await recap_toast(RECAP.title).getByRole('button', { name: 'Read' }).count(), 0);
  });

  it('dismisses a failed recap: the card for today comes back and nothing is stored', async () => {
    await control('task', FAILURE);
    await write_today();
    await page.getByText('The model is resting.').waitFor({ timeout: 30_000 });
    await page.getByRole('button', { name: 'Dismiss' }).click();
    await page.getByText('The recap hit a snag').waitFor({ state: 'detached' });
    await page.getByText("Today's story is written").waitFor();
    assert.equal((await entries()).length, 1);
  });

  it('announces a recap finished on another page; "Read" opens it in the journal', async () => {
    const CHAPTER = { ...RECAP, title: 'The road north' };
    // The reply takes a moment, long enough for the learner to move on.
    await control('task', { task: 'journal', pieces: recap_pieces(CHAPTER), delay: 3_000, times: 1 });
    await write_today();
    await go('#/');
    const toast = recap_toast(CHAPTER.title);
    await toast.waitFor({ timeout: 30_000 });
    assert.equal(await page.evaluate(() => window.location.hash), '#/');
    await screenshot(page, 'journal-recap-toast');
    await toast.getByRole('button', { name: 'Read' }).click();
    const entry = page.locator('article[data-entry]').filter({ hasText: CHAPTER.title });
    await entry.getByText('Words & phrases').waitFor({ timeout: 30_000 });
    assert.equal(await page.evaluate(() => window.location.hash), '#/journal');
    assert.equal(await entry.locator('[aria-expanded]').first().getAttribute('aria-expanded'), 'true');
    assert.deepEqual(
      (await entries()).map((e) => e.title),
      [RECAP.title, CHAPTER.title],
    );
  });
});
