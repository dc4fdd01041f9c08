import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';
import { PAGES, use_talvenix, web_dist } from './harness.mjs';

const app = use_talvenix();

/** The served page less the bridge the backend writes in right after `<head>`; null when absent. */
function without_bridge(html) {
  const head = html.indexOf('<head>');
  if (head < 0) return null;
  const start = head + '<head>'.length;
  if (!html.startsWith('<script', start)) return null;
  const end = html.indexOf('</script>', start);
  if (end < 0) return null;
  return html.slice(0, start) + html.slice(end + '</script>'.length);
}

const CLASSES = { main: 'app', overlay: 'overlay', popup: 'popup' };

describe('pages served by the program', () => {
  for (const [label, page_name] of Object.entries(PAGES)) {
    it(`${page_name} is the built page plus the bridge, and runs as window "${label}"`, async () => {
      const served = await app.request('GET', app.page_path(page_name));
      assert.equal(served.status, 200);
      assert.match(String(served.headers['content-type']), /^text\/html/);
      const built = await readFile(path.join(web_dist, page_name));
      const stripped = without_bridge(served.body);
      assert.notEqual(stripped, null, `no bridge <script> right after <head>:\n${served.body.slice(0, 400)}`);
      assert.ok(Buffer.from(stripped, 'utf8').equals(built), 'served page differs from web/dist');

      const page = await app.open(page_name);
      const seen = await page.evaluate((expected_class) => ({
        page_class: document.documentElement.classList.contains(expected_class),
        label: window.__VORN__?.window,
      }), CLASSES[label]);
      // The page may add classes of its own (the theme) beside the one naming it.
      assert.deepEqual(seen, { page_class: true, label });
      if (label === 'main') await page.getByRole('heading', { name: 'Every game is a lesson.' }).waitFor();
      // Start-up calls (window show and focus, version) answer within a few round trips.
      await page.waitForTimeout(500);
      assert.deepEqual(app.errors_of(page), []);
      await page.close();
    });
  }

  it('a fresh profile opens the main page on the welcome step, with the version the app service reports', async () => {
    const page = await app.open(PAGES.main);
    const version = await page.evaluate(() => window.__VORN__.invoke('plugin:app|version'));
    assert.match(version, /^\d+\.\d+\.\d+/);
    await page.getByRole('button', { name: 'Get started' }).waitFor({ timeout: 30_000 });
    await page.close();
  });
});
