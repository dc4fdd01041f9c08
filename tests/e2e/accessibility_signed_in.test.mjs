// What a signed-in learner meets, in both themes, holds no serious or critical fault axe-core can find:
// the Lens in the main window (the sample scene, a moment reopened from Home and from Moments) with its
// word panel and More menu, and a lesson played to its end. Signed out, the Lens would ask to sign in over
// itself. Set SCREENSHOTS to a folder to keep a picture of each state.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { PAGES, show_theme, sign_in_from, use_talvenix_with_double } from './harness.mjs';
import { assert_accessible, learner_words, open_as_learner, seed_learner } from './learner_fixture.mjs';
import { init_page, learner } from './lesson_common.mjs';

const { double, app, control, sql } = await use_talvenix_with_double();
after(() => double.child.kill('SIGTERM'));

const LENS = '[data-testid="lens-embedded"]';
// Where the Lens is opened from: [name, the route, how].
const LENS_FROM = [
  ['sample scene', '#/', (page) => page.getByRole('button', { name: 'Try a sample scene' }).click()],
  ['home', '#/', (page) => page.getByRole('button', { name: /^Star Quest/ }).click()],
  [
    'moments',
    '#/moments',
    (page) => page.getByTestId('moment-card').filter({ hasText: 'Star Quest' }).getByRole('button').first().click(),
  ],
];

describe('accessibility of what a signed-in learner meets', () => {
  let page, go, theme;

  before(async () => {
    await seed_learner(sql, { words: 12, xp: 10, moment: true });
    // The words' lesson sentences are left out: the lesson is played by its own screens.
    await control('task', { task: 'lesson', reply: JSON.stringify({ sentences: [] }) });
    await control('task', {
      task: 'word',
      reply: JSON.stringify({ lemma: '体力', reading: 'たいりょく', gloss: 'stamina' }),
    });
    ({ page, go, theme } = await open_as_learner(app, { reduceMotion: true }));
    await sign_in_from(page);
  });

  // A Lens left open by a failed check would cover the next one's page.
  afterEach(async () => {
    const close = page.getByTestId('lens-embedded').getByRole('button', { name: 'Close', exact: true });
    if (await close.count()) await close.click();
  });

  for (const name of ['light', 'dark']) {
    for (const [from, hash, open] of LENS_FROM) {
      it(`${name}: the Lens opened from ${from}, with its word panel and its More menu`, async () => {
        const lens = page.getByTestId('lens-embedded');
        await theme(name);
        await go(hash);
        await open(page);
        const word = page.locator(`${LENS} [data-word]`).first();
        // The sample scene is read by the OCR engines: seconds on a quiet machine, far longer on a busy one.
        await word.waitFor({ timeout: 120_000 });
        // The key tips of the first openings fade in a moment after the words: judged once in.
        await page.waitForFunction(() => {
          const tips = document.querySelector('[data-testid="lens-tips"]');
          return !tips || getComputedStyle(tips).opacity === '1';
        });
        const shot = `lens-${from.replaceAll(' ', '-')}-${name}`;
        await assert_accessible(page, shot, LENS);

        await word.click();
        await page.getByTestId('word-popover').waitFor();
        await assert_accessible(page, `${shot}-word`, LENS);
        await page.keyboard.press('Escape');
        await page.getByTestId('word-popover').waitFor({ state: 'detached' });

        // The menu is drawn outside the Lens; Escape closes it alone.
        await lens.getByRole('button', { name: 'More' }).click();
        await page.getByRole('menu').waitFor();
        await assert_accessible(page, `${shot}-more`, '[role="menu"]');
        await page.keyboard.press('Escape');
        await page.getByRole('menu').waitFor({ state: 'detached' });
        assert.equal(await lens.count(), 1, 'Escape in the menu closed the Lens too');
        await lens.getByRole('button', { name: 'Close', exact: true }).click();
        await lens.waitFor({ state: 'detached' });
      });
    }
  }

  it('a lesson played to its end, in both themes', async () => {
    const { play } = learner(learner_words(12), { lang: 'ja' });
    const lesson = await app.open(PAGES.main, {
      route: '/lesson/gold/1',
      prepare: async (lesson) => {
        await lesson.addInitScript(init_page, { seed: 7 });
        await lesson.clock.install();
        await lesson.setViewportSize({ width: 1320, height: 860 });
      },
    });
    // The player reads the screens' words as text: the readings over them are out of its way while it plays.
    const readings = await lesson.addStyleTag({ content: 'rt { display: none !important; }' });
    await play(lesson);
    await lesson.getByTestId('lesson-end').waitFor();
    await readings.evaluate((el) => el.remove());
    // Past the XP's count-up.
    await lesson.clock.runFor(1_500);
    for (const name of ['light', 'dark']) {
      await show_theme(app, lesson, name);
      await assert_accessible(lesson, `lesson-end-${name}`);
    }
    await lesson.close();
  });
});
