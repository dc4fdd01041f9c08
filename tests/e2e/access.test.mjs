// Pages anyone can reach and read, through the real program: every sidebar page at the smallest window,
// text sizes, focus rings apart from selection, the Lens in the window by keyboard, a hidden answer kept
// from screen readers, a dialog over a dialog, and a few words said as a person would.
// Set SCREENSHOTS to a folder to keep pictures of the states.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { until_passes } from './gtk_harness.mjs';
import { keep_screenshot, use_talvenix } from './harness.mjs';
import { MAIN_PAGES, open_as_learner, seed_learner, show_page } from './learner_fixture.mjs';

const app = use_talvenix();
const sql = (kind, query, values) => app.sql(kind, query, values);
describe('pages anyone can reach and read', () => {
  let page, go, theme;

  before(async () => {
    await seed_learner(sql, { words: 12, xp: 10, cards: 'recall', moment: true });
    ({ page, go, theme } = await open_as_learner(app));
  });

  for (const [width, height] of [
    [980, 640],
    [1024, 700],
  ]) {
    it(`${width}x${height}: every sidebar page is in sight, and its texts and key labels are 11 px or more`, async () => {
      await page.setViewportSize({ width, height });
      await go('#/');
      const nav = page.locator('aside nav');
      await nav.getByRole('link', { name: 'Journal' }).waitFor({ timeout: 30_000 });
      for (const name of ['light', 'dark']) {
        await theme(name);
        await keep_screenshot(page, `access-sidebar-${width}x${height}-${name}`);
      }
      const cut = await nav.evaluate((nav) => {
        const frame = nav.getBoundingClientRect();
        return [...nav.querySelectorAll('a, div')]
          .filter((el) => el.matches('a') || /^(Play|Learn|Deepen)$/i.test(el.textContent))
          .filter((el) => {
            const box = el.getBoundingClientRect();
            return box.top < frame.top - 0.5 || box.bottom > frame.bottom + 0.5;
          })
          .map((el) => el.textContent);
      });
      assert.deepEqual(cut, [], 'pages or headings cut off or scrolled out of the sidebar');
      assert.equal(await nav.locator('a').count(), 10);

      const small = await page.locator('aside').evaluate((aside) =>
        [...aside.querySelectorAll('*')]
          .filter((el) => [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()))
          .filter((el) => el.getClientRects().length > 0)
          .map((el) => [el.textContent.trim(), parseFloat(getComputedStyle(el).fontSize)])
          .filter(([, size]) => size < 11),
      );
      assert.deepEqual(small, [], 'sidebar text under 11 px');

      // The Open Lens button holds its icon, its name and its keys.
      const lens = page.locator('aside').getByRole('button', { name: /Open Lens/ });
      const fit = await lens.evaluate((button) => {
        const keys = [...button.querySelectorAll('kbd')];
        const inner = button.getBoundingClientRect().right - parseFloat(getComputedStyle(button).paddingRight);
        return {
          icon: button.querySelector('svg').getBoundingClientRect().width,
          overflow: keys.at(-1).getBoundingClientRect().right - inner,
          keys: keys.map((k) => parseFloat(getComputedStyle(k).fontSize)),
        };
      });
      assert.ok(fit.icon >= 15, `the Lens icon is ${fit.icon} px wide`);
      assert.ok(fit.overflow <= 0.5, `the last key runs ${fit.overflow} px past the button's edge`);
      assert.ok(fit.keys.length > 0 && fit.keys.every((size) => size >= 11), `key labels ${fit.keys}`);
    });
  }

  for (const [width, height] of [
    [980, 640],
    [1024, 700],
  ]) {
    it(`${width}x${height}: no text of any page runs past the window or out of its card`, async () => {
      await page.setViewportSize({ width, height });
      const cut = [];
      for (const shown of MAIN_PAGES) {
        await show_page(page, shown);
        await page.waitForLoadState('networkidle');
        const texts = await page.locator('main').evaluate((main) => {
          // How far right a text may reach: the window, and each box around it that hides what overflows or
          // is painted (a card, a button), since text past its card's edge reads as spilt.
          const edge = (el) => {
            let right = innerWidth;
            for (let up = el.parentElement; up && up !== main; up = up.parentElement) {
              const style = getComputedStyle(up);
              const painted =
                style.backgroundImage !== 'none' || !/^rgba\(.*, 0\)$|^transparent$/.test(style.backgroundColor);
              if (painted || /hidden|clip/.test(style.overflowX))
                right = Math.min(right, up.getBoundingClientRect().right);
            }
            return right;
          };
          return (
            [...main.querySelectorAll('*')]
              .filter((el) => [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()))
              // A large picture cut by its card on purpose is hidden from screen readers as decoration.
              .filter((el) => el.checkVisibility() && !el.closest('[aria-hidden="true"]'))
              .filter((el) => el.getBoundingClientRect().right > edge(el) + 0.5)
              .map((el) => el.textContent.trim())
          );
        });
        cut.push(...texts.map((text) => `${shown[0]}: ${text}`));
      }
      assert.deepEqual(cut, []);
    });
  }

  it('a focused status tile or deck card shows a focus ring apart from its selected border', async () => {
    await page.setViewportSize({ width: 1320, height: 860 });
    await theme('light');
    const ring = (locator) =>
      locator.evaluate((el) => {
        const style = getComputedStyle(el);
        return style.outlineStyle === 'none'
          ? 'none'
          : `${style.outlineWidth} ${style.outlineStyle} ${style.outlineColor}`;
      });
    const check = async (selected, name) => {
      await selected.waitFor({ timeout: 30_000 });
      await page.evaluate(() => document.activeElement?.blur());
      const before = await ring(selected);
      // Focus from the keyboard: the element before it, then Tab.
      await selected.evaluate((el) => {
        const all = [...document.querySelectorAll('button, a[href], input')];
        all[all.indexOf(el) - 1].focus();
      });
      await page.keyboard.press('Tab');
      assert.equal(await selected.evaluate((el) => el === document.activeElement), true);
      const focused = await ring(selected);
      assert.notEqual(focused, 'none', `${name}: no focus ring`);
      assert.notEqual(focused, before, `${name}: focus looks the same as selection (${before})`);
      await keep_screenshot(page, `access-focus-${name}`);
    };
    await go('#/library');
    const tile = page.locator('[data-testid="library-tiles"] button').first();
    await tile.waitFor({ timeout: 30_000 });
    assert.equal(await tile.getAttribute('aria-pressed'), 'true');
    await check(tile, 'library-tile');
    await go('#/paths');
    await check(page.locator('[role="group"][aria-label="Decks"] [aria-pressed="true"]'), 'deck-card');
  });

  it('the Lens in the window takes the focus, keeps it on its controls by Tab, and gives it back', async () => {
    await go('#/moments');
    const card = page.getByTestId('moment-card').first();
    await card.waitFor({ timeout: 30_000 });
    const opener = card.getByRole('button').first();
    await opener.focus();
    await page.keyboard.press('Enter');
    const lens = page.getByTestId('lens-embedded');
    await page.locator('[data-testid="lens-embedded"] [data-word]').first().waitFor({ timeout: 30_000 });
    await until_passes(async () =>
      assert.equal(await lens.evaluate((root) => root.contains(document.activeElement)), true, 'focus in the Lens'),
    );

    const seen = [];
    for (let i = 0; i < 20; i++) {
      await page.keyboard.press('Tab');
      const where = await page.evaluate(() => {
        const el = document.activeElement;
        const root = document.querySelector('[data-testid="lens-embedded"]');
        return { inside: !!root?.contains(el), name: el?.getAttribute('aria-label') ?? el?.textContent?.trim() };
      });
      assert.ok(where.inside, `Tab ${i + 1} left the Lens for ${where.name}`);
      seen.push(where.name);
    }
    for (const name of ['Translate everything', 'Ask Talvenix', 'Bookmark this moment', 'More', 'Close'])
      assert.ok(seen.includes(name), `${name} never focused: ${seen}`);
    // Back through the controls with Shift+Tab as well.
    await page.keyboard.press('Shift+Tab');
    assert.equal(await lens.evaluate((root) => root.contains(document.activeElement)), true);
    await keep_screenshot(page, 'access-lens-focus');

    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await lens.waitFor({ state: 'detached' });
    await until_passes(async () =>
      assert.equal(await opener.evaluate((el) => el === document.activeElement), true, 'focus back on the moment'),
    );
  });

  it('a recall card keeps its hidden word from screen readers until it is shown', async () => {
    await go('#/review');
    await page.getByRole('button', { name: 'Start review' }).click();
    const card = page.getByTestId('review-card');
    await card.waitFor({ timeout: 30_000 });
    await card.getByText('Recall the word').waitFor();
    const hidden = await card.ariaSnapshot();
    assert.doesNotMatch(hidden, /宝1/, hidden);
    assert.match(hidden, /これは/, 'the rest of the sentence is read');
    // Forty seconds of thought before the reveal: the one-minute step still reads "1m", not "0m".
    await page.clock.install();
    await page.clock.fastForward(40_000);
    await page.getByRole('button', { name: /Show answer/ }).click();
    await until_passes(async () => assert.match(await card.ariaSnapshot(), /宝1/));
    const again = await page.getByRole('button', { name: /^Again/ }).textContent();
    assert.match(again, /^Again1m1$/);
    await keep_screenshot(page, 'access-recall-revealed');
    await page.getByRole('button', { name: 'End session' }).click();
  });

  it('a dialog opened over a dialog dims the one below and takes its clicks', async () => {
    await go('#/library');
    await page.getByRole('button', { name: 'Add word' }).first().click();
    const lower = page.getByRole('dialog').first();
    await lower.waitFor();
    await page.evaluate(() =>
      window.dispatchEvent(new CustomEvent('vorn:attention', { detail: { code: 'signed_out', asked: true } })),
    );
    await page.getByRole('dialog', { name: 'Sign in to Talvenix' }).waitFor();
    await until_passes(async () => {
      const look = await page.evaluate(() => {
        const [low, up] = document.querySelectorAll('[role="dialog"]');
        const box = low.getBoundingClientRect();
        const top = up.getBoundingClientRect();
        // A point of the lower dialog the upper one does not cover.
        const y = box.top + 8 < top.top ? box.top + 8 : box.bottom - 8;
        const hit = document.elementFromPoint(box.left + 12, y);
        return { inert: low.inert, under: !low.contains(hit) && !up.contains(hit) };
      });
      assert.deepEqual(look, { inert: true, under: true });
    });
    await keep_screenshot(page, 'access-dialog-over-dialog');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'Sign in to Talvenix' }).waitFor({ state: 'detached' });
    await until_passes(async () => assert.equal(await lower.evaluate((el) => el.inert), false));
    await page.keyboard.press('Escape');
    await lower.waitFor({ state: 'detached' });
  });

  it('says things as a person would: one day, a required email', async () => {
    await go('#/');
    await page.getByText(/Best streak/).waitFor({ timeout: 30_000 });
    await until_passes(async () =>
      assert.equal((await page.getByText(/Best streak/).textContent()).trim(), 'Best streak 1 day'),
    );
    await page.locator('aside').getByText('Send feedback').click();
    const email = page.getByRole('dialog', { name: 'Send feedback' }).getByLabel('Email', { exact: true });
    assert.equal(await email.evaluate((el) => el.required), true);
    await page
      .getByRole('dialog', { name: 'Send feedback' })
      .getByText(/required/)
      .waitFor();
    await page.keyboard.press('Escape');
  });
});
