// Keys meant for what lies over a review card (the command palette, the sign-in dialog) never reach the
// card: no grade recorded, no answer revealed, and the sign-in request still goes out.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { PAGES, use_talvenix_with_double } from './harness.mjs';
import { DAY, seed_due_cards } from './review_fixture.mjs';

const { double, app, sql } = await use_talvenix_with_double();
const CARDS = 3;

async function seed() {
  await seed_due_cards(sql, CARDS);
  const set = await app.ipc('settings_set', { patch: { onboarded: true, targetLang: 'ja', ui: { theme: 'light' } } });
  assert.equal(set.status, 200, set.body);
}

async function start_session() {
  const page = await app.open(PAGES.main, { route: '/review' });
  await page.setViewportSize({ width: 1280, height: 820 });
  await page.getByRole('button', { name: 'Start review' }).click();
  await page
    .getByTestId('review-position')
    .filter({ hasText: `1/${CARDS}` })
    .waitFor();
  return page;
}

const reviews = async () => (await sql('select', 'SELECT COUNT(*) AS n FROM reviews'))[0].n;
const dark = (page) => page.evaluate(() => document.documentElement.classList.contains('dark'));

/** Ctrl+K, "theme", Enter: the palette switches the theme and closes. */
async function switch_theme_from_palette(page) {
  const was = await dark(page);
  await page.keyboard.press('Control+k');
  await page.getByRole('dialog', { name: 'Command palette' }).waitFor();
  await page.keyboard.type('theme');
  await page.keyboard.press('Enter');
  await page.getByRole('dialog', { name: 'Command palette' }).waitFor({ state: 'detached' });
  await page.waitForFunction((was) => document.documentElement.classList.contains('dark') !== was, was);
}

describe('keys over a review card', () => {
  // Left running, the double keeps this file from ending.
  after(() => double.child.kill('SIGTERM'));
  before(seed);

  it('the palette’s Enter runs its entry and neither reveals nor grades the card', async () => {
    const page = await start_session();

    await switch_theme_from_palette(page);
    assert.equal(await dark(page), true);
    assert.equal(await page.getByTestId('review-meaning').count(), 0, 'the card stays hidden');

    await page.keyboard.press('Space');
    await page.getByTestId('review-meaning').waitFor();
    await switch_theme_from_palette(page);
    assert.equal(await dark(page), false);
    await page
      .getByTestId('review-position')
      .filter({ hasText: `1/${CARDS}` })
      .waitFor();
    assert.equal(await reviews(), 0, 'no review recorded');

    // The page's own keys still work once the palette has gone.
    await page.keyboard.press('3');
    await page
      .getByTestId('review-position')
      .filter({ hasText: `2/${CARDS}` })
      .waitFor();
    assert.equal(await reviews(), 1);
    assert.deepEqual(app.errors_of(page), []);
    await page.close();
  });

  it('Enter in the sign-in dialog sends the code and leaves the card alone', async () => {
    await sql('execute', 'DELETE FROM reviews');
    await sql('execute', 'UPDATE cards SET due = $1', [Date.now() - DAY]);
    const page = await start_session();
    await page.keyboard.press('Space');
    await page.getByTestId('review-meaning').waitFor();

    await page.evaluate(() =>
      window.dispatchEvent(
        new CustomEvent('vorn:attention', { detail: { code: 'signed_out', message: 'Sign in', asked: true } }),
      ),
    );
    const dialog = page.getByRole('dialog', { name: 'Sign in to Talvenix' });
    await dialog.getByRole('textbox', { name: 'Email' }).fill('learner@example.com');
    await dialog.getByRole('textbox', { name: 'Email' }).press('Enter');
    // The service answered the request: the form asks for the code it sent.
    await dialog.getByLabel('Code').waitFor();

    await page
      .getByTestId('review-position')
      .filter({ hasText: `1/${CARDS}` })
      .waitFor();
    assert.equal(await reviews(), 0, 'no review recorded');
    assert.deepEqual(app.errors_of(page), []);
    await page.close();
  });
});
