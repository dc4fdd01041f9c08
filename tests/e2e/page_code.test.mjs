// The main window fetches every page's code, and the code of the views laid over them (word drawer,
// palette, Lens), once its first view has painted, so a first visit or opening is drawn at once rather
// than after its code has come; a page whose early fetch failed still opens.
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';
import { PAGES, use_talvenix, web_dist } from './harness.mjs';

const app = use_talvenix();

const PAGE_MODULES = [
  'Review',
  'MomentsPage',
  'Library',
  'DecksPage',
  'DeckPage',
  'Paths',
  'LessonPage',
  'Translator',
  'Tutor',
  'Journal',
  'Grammar',
  'SettingsPage',
  'ItemDrawer',
  'Palette',
  'EmbeddedLens',
];

/** The built chunk of each page and overlay module, by module name. */
async function page_chunks() {
  const names = await readdir(path.join(web_dist, 'assets'));
  return Object.fromEntries(
    PAGE_MODULES.map((module) => {
      const found = names.filter((name) => name.startsWith(`${module}-`) && name.endsWith('.js'));
      assert.equal(found.length, 1, `one chunk of ${module}: ${found}`);
      return [module, found[0]];
    }),
  );
}

describe("the pages' code", () => {
  it('is fetched after the first paint, without a visit or an opening; a page whose fetch failed opens when visited', async () => {
    const chunks = await page_chunks();
    await app.ipc('settings_set', { patch: { onboarded: true, targetLang: 'ja', nativeLang: 'en' } });
    let refused = 0;
    const page = await app.open(PAGES.main, {
      prepare: (page) =>
        page.route(`**/assets/${chunks.Grammar}`, (route) => (refused++ === 0 ? route.abort() : route.continue())),
    });
    await page.getByRole('heading', { level: 1 }).first().waitFor({ timeout: 30_000 });

    const fetched = () =>
      page.evaluate(() => performance.getEntriesByType('resource').map((e) => ({ name: e.name, start: e.startTime })));
    const wanted = Object.entries(chunks).filter(([module]) => module !== 'Grammar');
    await page.waitForFunction(
      (files) => {
        const names = performance.getEntriesByType('resource').map((e) => e.name);
        return files.every((file) => names.some((name) => name.endsWith(`/assets/${file}`)));
      },
      wanted.map(([, file]) => file),
      { timeout: 30_000 },
    );
    const painted = await page.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0].startTime);
    const entries = await fetched();
    for (const [module, file] of wanted) {
      const entry = entries.find((e) => e.name.endsWith(`/assets/${file}`));
      assert.ok(
        entry.start >= painted,
        `${module} asked for at ${entry.start} ms, before the first paint at ${painted}`,
      );
    }
    assert.equal(page.url().includes('#/grammar'), false, 'no page was visited');
    assert.ok(refused >= 1, 'the grammar page was asked for in the background');

    await page.locator('aside').getByRole('link', { name: 'Grammar' }).click();
    await page.getByRole('heading', { name: 'Grammar', level: 1 }).waitFor({ timeout: 30_000 });
    await page.close();
  });
});
