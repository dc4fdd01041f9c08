// The pages in a browser on the loopback backend of a program that has no display to read: Open Lens says
// the Lens over the screen needs the desktop program and that a pasted picture works, and switched-on
// encounters show that their scans fail, and why, in the sidebar and in Settings.
// Set SCREENSHOTS to a folder to keep pictures of the page.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { PAGES, keep_screenshot, use_talvenix } from './harness.mjs';

const app = use_talvenix({ DISPLAY: '' });

describe('the screen from a browser', () => {
  let page;
  before(async () => {
    const set = await app.ipc('settings_set', { patch: { onboarded: true, targetLang: 'en', nativeLang: 'de' } });
    assert.equal(set.status, 200, set.body);
    page = await app.open_with_hook(PAGES.main);
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.getByRole('button', { name: 'Open Lens' }).first().waitFor({ timeout: 30_000 });
  });
  after(() => page?.close());

  it('Open Lens says the desktop program is needed and a pasted picture works', async () => {
    await page.getByRole('button', { name: 'Open Lens' }).first().click();
    const toast = page.locator('[data-sonner-toast]').filter({ hasText: 'needs the Talvenix desktop program' });
    await toast.waitFor();
    assert.match(await toast.textContent(), /paste \(Ctrl\+V\) or drop a screenshot/);
    assert.doesNotMatch(await page.locator('[data-sonner-toaster]').textContent(), /cannot|display/);
    await keep_screenshot(page, 'browser-open-lens');
  });

  it('encounters switched on show that their scans fail and why', async () => {
    // A word to watch, saved through the page's own code: the switch sends the library's watch list.
    await page.evaluate(() => window.__vorn_test__.items.save_item({ lang: 'en', term: 'lantern' }));
    await page.getByRole('switch', { name: 'Encounters' }).click();
    const line = page.getByTestId('encounters-status');
    await line.filter({ hasText: "Can't read the screen" }).waitFor({ timeout: 30_000 });
    assert.match(await line.getAttribute('title'), /^Encounter scans fail: .*cannot open display/);
    await keep_screenshot(page, 'browser-encounters-failing');

    await page.evaluate(() => (location.hash = '#/settings'));
    const row = page.locator('section div.flex.items-center.justify-between').filter({ hasText: 'Screen access' });
    await row.getByText('Failing').waitFor({ timeout: 30_000 });
    assert.match(await row.textContent(), /Encounter scans fail: .*cannot open display/);
    assert.equal(await row.getByText('Granted').count(), 0);
    await row.scrollIntoViewIfNeeded();
    await keep_screenshot(page, 'browser-screen-access-failing');
  });
});
