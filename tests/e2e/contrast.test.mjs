// Text contrast against what is really behind it, where an automatic audit cannot tell: text over
// gradients, glows and tinted chips. The page is photographed with its text hidden, and each line of text
// is held against the pixels under it: at least 4.5:1 (3:1 for large text), in both themes.
// Set SCREENSHOTS to a folder to keep pictures of the states checked.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { until_passes } from './gtk_harness.mjs';
import { keep_screenshot, use_talvenix } from './harness.mjs';
import { open_as_learner, seed_learner } from './learner_fixture.mjs';

const app = use_talvenix();
const sql = (kind, query, values) => app.sql(kind, query, values);

/**
 * Each visible line of text in the viewport (inside `scope`, a selector) with its colour, its size and the
 * worst contrast it has against the pixels under it, lowest first. `photo` is a screenshot taken with all
 * text hidden.
 */
function measure_text([photo, scope]) {
  const srgb = (v) => ((v /= 255) > 0.04045 ? ((v + 0.055) / 1.055) ** 2.4 : v / 12.92);
  const luminance = ([r, g, b]) => 0.2126 * srgb(r) + 0.7152 * srgb(g) + 0.0722 * srgb(b);
  const ratio = (a, b) => {
    const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };
  // Any CSS colour (oklab from color-mix included) as the browser paints it.
  const swatch = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
  const parse = (css) => {
    swatch.clearRect(0, 0, 1, 1);
    swatch.fillStyle = css;
    swatch.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = swatch.getImageData(0, 0, 1, 1).data;
    return { rgb: [r, g, b], a: a / 255 };
  };
  const opacity_of = (el) => {
    let o = 1;
    for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
    return o;
  };

  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => {
      const canvas = document.createElement('canvas');
      canvas.width = img.width;
      canvas.height = img.height;
      const g = canvas.getContext('2d', { willReadFrequently: true });
      g.drawImage(img, 0, 0);
      const scale = img.width / innerWidth;
      const found = [];
      const walker = document.createTreeWalker(document.querySelector(scope), NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const el = node.parentElement;
        const text = node.textContent.trim();
        if (!text || !el || el.closest('[disabled], [aria-disabled="true"], [inert], svg, canvas')) continue;
        // Emoji are pictures: they paint their own colours, not the text colour.
        if (/^[\p{Extended_Pictographic}\u{1F1E6}-\u{1F1FF}\u{1F3FB}-\u{1F3FF}\uFE0F\u200D\s]+$/u.test(text)) continue;
        if (!el.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
        const style = getComputedStyle(el);
        const { rgb, a } = parse(style.webkitTextFillColor || style.color);
        const alpha = a * opacity_of(el);
        if (alpha === 0) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        for (const box of range.getClientRects()) {
          const [x0, y0] = [Math.max(0, box.left), Math.max(0, box.top)];
          const [x1, y1] = [Math.min(innerWidth, box.right), Math.min(innerHeight, box.bottom)];
          if (x1 - x0 < 2 || y1 - y0 < 2) continue;
          // Only text that shows: nothing laid over its middle.
          const hit = document.elementFromPoint((x0 + x1) / 2, (y0 + y1) / 2);
          if (!hit || !(hit === el || el.contains(hit) || hit.contains(el))) continue;
          const px = g.getImageData(
            Math.round(x0 * scale),
            Math.round(y0 * scale),
            Math.max(1, Math.round((x1 - x0) * scale)),
            Math.max(1, Math.round((y1 - y0) * scale)),
          ).data;
          let worst = Infinity;
          for (let i = 0; i < px.length; i += 4) {
            const ground = [px[i], px[i + 1], px[i + 2]];
            const ink = rgb.map((c, k) => c * alpha + ground[k] * (1 - alpha));
            worst = Math.min(worst, ratio(ink, ground));
          }
          const size = parseFloat(style.fontSize);
          const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
          found.push({ text: text.slice(0, 40), color: style.color, size, large, ratio: +worst.toFixed(2) });
        }
      }
      resolve(found.sort((p, q) => p.ratio - q.ratio));
    };
    img.src = photo;
  });
}

/** The texts of the page now shown that read under 4.5:1 (3:1 when large) against what is behind them. */
async function measured(page, scope) {
  // Colours at their end (a theme switch fades them), everything that moves held still.
  const still = await page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; }' });
  await page.evaluate(() => document.getAnimations().forEach((a) => a.pause()));
  const hidden = await page.addStyleTag({
    content: `*, *::before, *::after { color: transparent !important; -webkit-text-fill-color: transparent !important;
      text-shadow: none !important; text-decoration-color: transparent !important; caret-color: transparent !important; }`,
  });
  const photo = `data:image/png;base64,${(await page.screenshot()).toString('base64')}`;
  await hidden.evaluate((el) => el.remove());
  const texts = await page.evaluate(measure_text, [photo, scope]);
  await still.evaluate((el) => el.remove());
  await page.evaluate(() => document.getAnimations().forEach((a) => a.play()));
  return texts;
}

/** The texts shown (inside `scope`) that read under 4.5:1, or 3:1 when large, against what is behind them. */
async function low_contrast(page, scope = 'body') {
  return (await measured(page, scope)).filter((t) => t.ratio < (t.large ? 3 : 4.5));
}

describe('text contrast over what is behind it', () => {
  let page, go, theme;

  before(async () => {
    await seed_learner(sql, { words: 16, xp: 41, cards: 'reviews' });
    ({ page, go, theme } = await open_as_learner(app, { reduceMotion: true }));
  });

  const STATES = [
    ['home', '#/', (p) => p.getByText(/to level 2/).waitFor()],
    ['library', '#/library', (p) => p.getByTestId('library-row').first().waitFor()],
    ['paths', '#/paths', (p) => p.getByText(/^Best \d+%$/).waitFor()],
    ['review start', '#/review', (p) => p.getByRole('button', { name: 'Start review' }).waitFor()],
    ['translator', '#/translator', (p) => p.getByRole('heading', { name: 'Translator' }).waitFor()],
    ['moments', '#/moments', (p) => p.getByRole('heading', { name: 'Moments' }).waitFor()],
    ['tutor', '#/tutor', (p) => p.getByText('What shall we work on?').waitFor()],
  ];

  for (const name of ['light', 'dark']) {
    for (const [state, hash, ready] of STATES) {
      it(`${name}: ${state}`, async () => {
        await theme(name);
        await go(hash);
        await ready(page);
        await page.waitForLoadState('networkidle');
        await keep_screenshot(page, `contrast-${state.replace(' ', '-')}-${name}`);
        assert.deepEqual(await low_contrast(page), []);
      });
    }

    it(`${name}: a notice with a description`, async () => {
      await theme(name);
      await go('#/');
      await app.refuse_hotkey('lens', 'Ctrl+Alt+F9');
      const notice = page.locator('[data-sonner-toast]').filter({ hasText: 'Pick another one in Settings' });
      await notice.waitFor({ timeout: 30_000 });
      await notice.hover(); // held open while it is measured
      await keep_screenshot(page, `contrast-notice-${name}`);
      assert.deepEqual(await low_contrast(page, '[data-sonner-toaster]'), []);
      await notice.getByText('Pick another one in Settings').waitFor();
      // Let go, it times out; gone, it cannot lie under (or vanish from over) the next page's measured text.
      await page.mouse.move(0, 0);
      await notice.waitFor({ state: 'detached', timeout: 30_000 });
    });

    it(`${name}: a lesson's XP counter`, async () => {
      await theme(name);
      await go('#/lesson/gold/1');
      const counter = page.getByTestId('lesson-xp');
      await counter.waitFor({ timeout: 30_000 });
      // Signed out, the lesson's AI asks for a sign-in over it (again after a few seconds): closed, the
      // counter shows. (Escape would ask to leave the lesson.)
      // The dialog may come back at any moment: what counts is measured with none over the lesson, before
      // and after.
      let texts = [];
      let low = [];
      await until_passes(async () => {
        const dialog = page.getByRole('dialog', { name: 'Sign in to Talvenix' });
        if (await dialog.count()) await dialog.last().getByRole('button', { name: 'Close' }).click();
        assert.equal(await dialog.count(), 0, 'the sign-in dialog is closed');
        texts = await measured(page, '[data-testid="lesson-xp"]');
        low = await low_contrast(page);
        assert.equal(await dialog.count(), 0, 'the sign-in dialog stayed closed while the lesson was measured');
        assert.ok(texts.length > 0, 'the counter was measured');
      });
      await keep_screenshot(page, `contrast-lesson-${name}`);
      assert.deepEqual(
        texts.filter((t) => t.ratio < 4.5),
        [],
      );
      assert.deepEqual(low, []);
    });
  }
});
