// What the pages show must read at the desktop program's default size, in both themes: Off switches against
// the light page, readings above words, the deck table's header over its rows and the library's columns.
// Set SCREENSHOTS to a folder to keep pictures of each page in both themes.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { until_passes } from './gtk_harness.mjs';
import { keep_screenshot, use_talvenix } from './harness.mjs';
import { open_as_learner, seed_learner } from './learner_fixture.mjs';

const app = use_talvenix();
const sql = (kind, query, values) => app.sql(kind, query, values);

/** WCAG contrast of two computed CSS colours ("rgb(…)" or "rgba(…)", alpha ignored). */
function contrast(a, b) {
  const lum = (css) =>
    css
      .match(/[\d.]+/g)
      .slice(0, 3)
      .map((v) => Number(v) / 255)
      .map((v) => (v > 0.04045 ? ((v + 0.055) / 1.055) ** 2.4 : v / 12.92))
      .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
  const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

describe('readability at the default window size', () => {
  let page, go, theme;

  before(async () => {
    await seed_learner(sql, { words: 40 });
    ({ page, go, theme } = await open_as_learner(app));
  });

  it('an Off switch stands out from the light page', async () => {
    await theme('light');
    await go('#/settings');
    const off = page.locator('[role="switch"][aria-checked="false"]').first();
    await off.waitFor({ timeout: 30_000 });
    const [track, ground] = await off.evaluate((el) => [
      getComputedStyle(el).backgroundColor,
      getComputedStyle(document.body).backgroundColor,
    ]);
    assert.ok(contrast(track, ground) >= 3, `${track} on ${ground}: ${contrast(track, ground).toFixed(2)}`);
    await keep_screenshot(page, 'readability-settings-light');
    await theme('dark');
    await keep_screenshot(page, 'readability-settings-dark');
  });

  for (const name of ['light', 'dark']) {
    it(`${name}: readings are at least 11 px and no row shows above the deck table's header`, async () => {
      await theme(name);
      await go('#/decks/gold');
      await page.getByRole('heading', { name: 'Treasure words' }).waitFor({ timeout: 30_000 });
      await page.getByTestId('deck-row').first().waitFor();
      await keep_screenshot(page, `readability-deck-${name}`);
      const sizes = await page
        .locator('[data-testid="deck-row"] rt')
        .evaluateAll((all) => all.map((rt) => parseFloat(getComputedStyle(rt).fontSize)));
      assert.ok(sizes.length > 0 && sizes.every((size) => size >= 11), `reading sizes ${sizes}`);

      // Scrolled well into the table: its header is stuck, and nothing of the rows shows above it.
      const header = page.getByRole('row').filter({ hasText: 'Meaning' }).first();
      await header.evaluate((el) => {
        let frame = el.parentElement;
        while (frame && getComputedStyle(frame).overflowY !== 'auto') frame = frame.parentElement;
        frame.scrollTop = frame.scrollHeight;
      });
      await until_passes(async () => {
        const gap = await header.evaluate((el) => {
          let frame = el.parentElement;
          while (frame && getComputedStyle(frame).overflowY !== 'auto') frame = frame.parentElement;
          return el.getBoundingClientRect().top - frame.getBoundingClientRect().top;
        });
        assert.equal(gap, 0);
      });
      await keep_screenshot(page, `readability-deck-scrolled-${name}`);
    });
  }

  it('the library\'s columns stand still from a "Known" row to a "Learning" one', async () => {
    await theme('light');
    await go('#/library');
    const rows = page.getByTestId('library-row');
    await rows.first().waitFor({ timeout: 30_000 });
    const lefts = await rows.evaluateAll((all) =>
      all.slice(0, 6).map((row) => {
        const source = [...row.querySelectorAll('*')].find((cell) => cell.textContent === 'Star Quest');
        return source ? Math.round(source.getBoundingClientRect().left) : null;
      }),
    );
    assert.equal(new Set(lefts).size, 1, `source column at ${lefts}`);
    assert.notEqual(lefts[0], null);
    // Search and filters whole at the desktop program's default width.
    const search = page.getByRole('textbox', { name: 'Search words, meanings, sentences…' });
    assert.ok((await search.evaluate((el) => el.clientWidth)) >= 400);
    const games = page.getByRole('button', { name: 'All games & sources' });
    assert.equal(await games.locator('span').evaluate((el) => el.scrollWidth <= el.clientWidth), true);
    await keep_screenshot(page, 'readability-library-light');
    await theme('dark');
    await keep_screenshot(page, 'readability-library-dark');
  });
});
