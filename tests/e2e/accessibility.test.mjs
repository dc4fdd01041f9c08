// Every page of the main window and what opens over it, in both themes, holds no serious or critical
// fault axe-core can find: names that match what is shown, no control inside another, readable
// contrast, named dialogs. Set SCREENSHOTS to a folder to keep a picture of each state.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { keep_screenshot, serious_accessibility_faults, use_talvenix } from './harness.mjs';

const app = use_talvenix();
const sql = (kind, query, values) => app.sql(kind, query, values);

// [name, the hash it is at, the heading that says it has drawn, and what else it reads first]
const PAGES = [
  ['home', '#/', null],
  ['moments', '#/moments', 'Moments'],
  ['translator', '#/translator', 'Translator'],
  ['review', '#/review', 'Review'],
  ['paths', '#/paths', 'Paths', (page) => page.getByText('Start', { exact: true })],
  ['decks', '#/decks', 'Decks'],
  ['deck', '#/decks/gold', 'Treasure words', (page) => page.getByTestId('deck-row').first()],
  ['library', '#/library', 'Library', (page) => page.getByTestId('library-row').first()],
  ['tutor', '#/tutor', 'What shall we work on?'],
  ['grammar', '#/grammar', 'Grammar'],
  ['journal', '#/journal', 'Journal'],
  ['settings', '#/settings', 'Settings'],
];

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
  let page;
  const theme = async (name) => {
    await app.ipc('settings_set', { patch: { ui: { theme: name } } });
    await page.waitForFunction((dark) => document.documentElement.classList.contains('dark') === dark, name === 'dark');
  };
  const go = async (hash, heading) => {
    await page.evaluate((hash) => (location.hash = hash), hash);
    if (heading) await page.getByRole('heading', { name: heading, level: 1 }).waitFor({ timeout: 30_000 });
    else await page.getByRole('heading', { level: 1 }).first().waitFor({ timeout: 30_000 });
  };
  const faults_free = async (name, within) => {
    // Colours are judged as they settle, not half way through a fade (looping motion never ends).
    await page.waitForFunction(() =>
      document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity),
    );
    await keep_screenshot(page, `accessibility-${name}`);
    assert.deepEqual(await serious_accessibility_faults(page, { within }), [], name);
  };

  before(async () => {
    await sql('load');
    const now = Date.now();
    await sql(
      'execute',
      `INSERT INTO decks (id, name, color, icon, lang, kind, sort, created_at, updated_at)
         VALUES ('gold', 'Treasure words', 'amber', '🪙', 'ja', 'custom', 0, $1, $1);
       WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < 12)
       INSERT INTO items (id, lang, kind, term, term_norm, reading, meaning, context, status, source, created_at, updated_at)
         SELECT 'w' || i, 'ja', 'word', '宝' || i, '宝' || i, 'たから', 'treasure ' || i, '宝' || i || 'を見つけた。',
                CASE i % 3 WHEN 0 THEN 'known' WHEN 1 THEN 'learning' ELSE 'new' END, 'Star Quest', $1 - i, $1 - i FROM seq;
       INSERT INTO deck_items (deck_id, item_id, added_at) SELECT 'gold', id, $1 FROM items`,
      [now],
    );
    // Motion off: a fading panel is measured as it settles, not half way.
    page = await app.open_onboarded(
      { targetLang: 'ja', nativeLang: 'en', ui: { theme: 'light', reduceMotion: true } },
      { width: 1320, height: 860 },
    );
  });

  for (const name of ['light', 'dark']) {
    describe(`${name} theme`, () => {
      for (const [page_name, hash, heading, drawn] of PAGES) {
        it(`the ${page_name} page`, async () => {
          await theme(name);
          await go(hash, heading);
          if (drawn) await drawn(page).waitFor();
          await faults_free(`${page_name}-${name}`);
        });
      }

      for (const [what, hash, open, shown] of OVER) {
        it(`the ${what}`, async () => {
          await theme(name);
          await go(hash, null);
          await open(page);
          await shown(page).waitFor();
          // What is under it is dimmed and out of reach while it is open.
          await faults_free(`${what.replaceAll(' ', '-')}-${name}`, '[role="dialog"]');
          await page.keyboard.press('Escape');
          await shown(page).waitFor({ state: 'detached' });
        });
      }
    });
  }
});
