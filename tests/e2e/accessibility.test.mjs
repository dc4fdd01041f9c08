// Every page of the main window and what opens over it, in both themes, holds no serious or critical
// fault axe-core can find: names that match what is shown, no control inside another, readable
// contrast, named dialogs. Set SCREENSHOTS to a folder to keep a picture of each state.
import { before, describe, it } from 'node:test';
import { use_talvenix } from './harness.mjs';
import { MAIN_PAGES, assert_accessible, open_as_learner, seed_learner, show_page } from './learner_fixture.mjs';

const app = use_talvenix();
const sql = (kind, query, values) => app.sql(kind, query, values);

// What opens over a page: [name, the hash it opens from, how it is opened, the dialog it is].
const OVER = [
  [
    'word drawer',
    '#/library',
    (page) => page.getByTestId('library-row').first().click(),
    (page) => page.getByRole('dialog', { name: 'Details' }),
  ],
  [
    'add word dialog',
    '#/library',
    (page) => page.getByRole('button', { name: 'Add word' }).click(),
    (page) => page.getByRole('dialog', { name: 'Add a word' }),
  ],
  [
    'feedback dialog',
    '#/',
    (page) => page.locator('aside').getByText('Send feedback').click(),
    (page) => page.getByRole('dialog', { name: 'Send feedback' }),
  ],
  [
    'palette',
    '#/',
    (page) => page.keyboard.press('Control+k'),
    (page) => page.getByRole('dialog', { name: 'Command palette' }),
  ],
  [
    'language picker',
    '#/',
    (page) =>
      page
        .locator('aside')
        .getByRole('button', { name: /Japanese/ })
        .click(),
    (page) => page.getByRole('dialog', { name: 'Language to learn' }),
  ],
];

describe('accessibility of the main window', () => {
  let page, go, theme;
  before(async () => {
    await seed_learner(sql, { words: 12 });
    // Motion off: a fading panel is measured as it settles, not half way.
    ({ page, go, theme } = await open_as_learner(app, { reduceMotion: true }));
  });

  for (const name of ['light', 'dark']) {
    describe(`${name} theme`, () => {
      for (const shown of MAIN_PAGES) {
        it(`the ${shown[0]} page`, async () => {
          await theme(name);
          await show_page(page, shown);
          await assert_accessible(page, `${shown[0]}-${name}`);
        });
      }

      for (const [what, hash, open, shown] of OVER) {
        it(`the ${what}`, async () => {
          await theme(name);
          await go(hash);
          await page.getByRole('heading', { level: 1 }).first().waitFor({ timeout: 30_000 });
          await open(page);
          await shown(page).waitFor();
          // What is under it is dimmed and out of reach while it is open.
          await assert_accessible(page, `${what.replaceAll(' ', '-')}-${name}`, '[role="dialog"]');
          await page.keyboard.press('Escape');
          await shown(page).waitFor({ state: 'detached' });
        });
      }
    });
  }
});
