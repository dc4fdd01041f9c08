// A review session through the real program: seeded due cards, Home, the session to its end screen,
// then the rows it wrote, and a card that another window graded meanwhile.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PAGES, keep_screenshot, painted_over_canvases, use_talvenix } from './harness.mjs';
import { DAY, seed_due_cards } from './review_fixture.mjs';

const app = use_talvenix();
const CARDS = 30;
// Set SCREENSHOTS to a folder to keep pictures of Home and of a review card.
const SCREENSHOTS = process.env.SCREENSHOTS;

const sql = (kind, query, values, window) => app.sql(kind, query, values, window);

const seed = () => seed_due_cards(sql, CARDS);

const screenshot = (page, name) => keep_screenshot(page, name);

describe('a review session', () => {
  it('runs from Home to its end screen and writes cards, reviews and XP as it should', async (t) => {
    await seed();
    const set = await app.ipc('settings_set', { patch: { onboarded: true, targetLang: 'ja', userName: 'Kai' } });
    assert.equal(set.status, 200, set.body);

    const page = await app.open(PAGES.main);
    await page.setViewportSize({ width: 1360, height: 860 });
    await page
      .getByTestId('home-due')
      .filter({ hasText: String(CARDS) })
      .waitFor({ timeout: 10_000 });
    const paint = await page.evaluate(() =>
      Object.fromEntries(performance.getEntriesByType('paint').map((e) => [e.name, Math.round(e.startTime)])),
    );
    t.diagnostic(`main page paint after navigation start (ms): ${JSON.stringify(paint)}`);
    await page.getByText(`You have ${CARDS} cards waiting.`).waitFor();
    assert.equal(await page.getByTestId('home-streak').count(), 0);
    await page
      .getByRole('link', { name: /Review/ })
      .getByLabel(`${CARDS} due`)
      .waitFor();
    await page.waitForTimeout(300);
    await screenshot(page, 'home');

    await page
      .getByRole('link', { name: /Review/ })
      .first()
      .click();
    await page
      .getByTestId('review-waiting')
      .filter({ hasText: String(CARDS) })
      .waitFor();
    await screenshot(page, 'review-start');
    await page.getByRole('button', { name: 'Start review' }).click();
    await page
      .getByTestId('review-position')
      .filter({ hasText: `1/${CARDS}` })
      .waitFor();

    // Meanwhile another window graded the first card: its review must not be overwritten.
    await sql('load', undefined, [], 'overlay');
    const popup_review = Date.now();
    await sql(
      'execute',
      `UPDATE cards SET stability = 40, difficulty = 3, reps = 9, state = 2, due = $2, last_review = $1,
         scheduled_days = 40 WHERE id = 'card-item-00'`,
      [popup_review, popup_review + 40 * DAY],
      'overlay',
    );
    await sql(
      'execute',
      `INSERT INTO reviews (id, card_id, item_id, rating, state, mode, reviewed_at)
       VALUES ('popup-review', 'card-item-00', 'item-00', 3, 2, 'encounter', $1)`,
      [popup_review],
      'overlay',
    );

    // Time from each answer key to the next card, measured inside the page.
    await page.evaluate(() => {
      window.__answer_ms = [];
      let pressed = 0;
      window.addEventListener('keydown', (e) => e.key === '3' && (pressed = performance.now()), true);
      new MutationObserver(() => {
        if (pressed) window.__answer_ms.push(performance.now() - pressed);
        pressed = 0;
      }).observe(document.body, { subtree: true, characterData: true, childList: true });
    });

    for (let i = 0; i < CARDS; i++) {
      await page
        .getByTestId('review-position')
        .filter({ hasText: `${i + 1}/${CARDS}` })
        .waitFor();
      await page.keyboard.press('Space');
      await page.getByTestId('review-meaning').waitFor();
      if (i === 1 && SCREENSHOTS) {
        await page.waitForTimeout(500);
        await screenshot(page, 'review-card');
      }
      await page.keyboard.press('3');
    }
    await page.getByRole('heading', { name: 'Session complete' }).waitFor();
    await screenshot(page, 'review-done');
    // The celebration falls behind the session's figures, not across them.
    for (const label of ['cards', 'recalled', 'focused']) {
      const look = await painted_over_canvases(page.getByText(label, { exact: true }).locator('xpath=..'));
      assert.ok(look.canvases > 0, 'confetti was thrown');
      assert.ok(look.over, `the ${label} figure shows above the confetti`);
    }
    const answer_ms = (await page.evaluate(() => window.__answer_ms)).sort((a, b) => a - b);
    t.diagnostic(
      `answer key to next card: median ${answer_ms[answer_ms.length >> 1].toFixed(1)} ms, ` +
        `max ${answer_ms.at(-1).toFixed(1)} ms over ${answer_ms.length}`,
    );

    const cards = await sql('select', 'SELECT * FROM cards ORDER BY id');
    assert.equal(cards.length, CARDS);
    const now = Date.now();
    for (const card of cards) {
      assert.ok(card.last_review > now - 120_000, `${card.id} was reviewed`);
      assert.ok(card.due > now, `${card.id} is no longer due`);
      assert.equal(card.state, 2);
    }
    const first = cards.find((c) => c.id === 'card-item-00');
    assert.equal(first.reps, 10, 'the session built on the popup’s review');
    // Scheduled from the popup's stability of 40, not from the session's stale 4.
    assert.ok(first.stability >= 40, `stability kept the popup’s 40, got ${first.stability}`);
    assert.ok(first.scheduled_days >= 20, `scheduled ${first.scheduled_days} days from the popup's state`);
    assert.ok(cards.filter((c) => c.id !== 'card-item-00').every((c) => c.reps === 4));

    const reviews = await sql(
      'select',
      'SELECT mode, rating, state, COUNT(*) AS n FROM reviews GROUP BY mode, rating, state',
    );
    assert.deepEqual(
      reviews.sort((a, b) => a.mode.localeCompare(b.mode)),
      [
        { mode: 'encounter', rating: 3, state: 2, n: 1 },
        { mode: 'srs', rating: 3, state: 2, n: CARDS },
      ],
    );
    const [activity] = await sql('select', 'SELECT day, xp, reviews FROM activity');
    assert.deepEqual({ xp: activity.xp, reviews: activity.reviews }, { xp: 2 * CARDS, reviews: CARDS });

    await page.getByRole('button', { name: 'Done' }).click();
    await page.getByTestId('home-streak').filter({ hasText: '1 day streak' }).waitFor();
    await page.getByTestId('home-due').filter({ hasText: '0' }).waitFor();
    await page.getByText("You're all caught up.").waitFor();
    assert.equal(await page.getByLabel(`${CARDS} due`).count(), 0);
    await page.getByTestId('sidebar-streak').filter({ hasText: '1' }).waitFor();
    await page.waitForTimeout(3000);
    await screenshot(page, 'home-after');
    await page.locator('main > div').evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await screenshot(page, 'home-bottom');
    assert.deepEqual(app.errors_of(page), []);
    await page.close();
  });
});
