import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import http from 'node:http';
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
      assert.match(String(served.headers['content-security-policy']), /^default-src 'self'; /);
      const built = await readFile(path.join(web_dist, page_name));
      const stripped = without_bridge(served.body);
      assert.notEqual(stripped, null, `no bridge <script> right after <head>:\n${served.body.slice(0, 400)}`);
      assert.ok(Buffer.from(stripped, 'utf8').equals(built), 'served page differs from web/dist');

      const page = await app.open(page_name);
      const seen = await page.evaluate(
        (expected_class) => ({
          page_class: document.documentElement.classList.contains(expected_class),
          label: window.__VORN__?.window,
        }),
        CLASSES[label],
      );
      // The page may add classes of its own (the theme) beside the one naming it.
      assert.deepEqual(seen, { page_class: true, label });
      if (label === 'main') await page.getByRole('heading', { name: 'Every game is a lesson.' }).waitFor();
      // Start-up calls (window show and focus, version) answer within a few round trips.
      await page.waitForTimeout(500);
      assert.deepEqual(app.errors_of(page), []);
      await page.close();
    });
  }

  it('a page reaches no other host: pictures, styles, requests and forms are refused before they leave', async () => {
    const asked = [];
    const elsewhere = http.createServer((request, response) => {
      asked.push(request.url);
      response.end();
    });
    await new Promise((resolve) => elsewhere.listen(0, '127.0.0.1', resolve));
    const base = `http://127.0.0.1:${elsewhere.address().port}`;
    const page = await app.open(PAGES.main);
    const refused = await page.evaluate(async (base) => {
      const seen = [];
      const all_refused = new Promise((resolve) =>
        document.addEventListener('securitypolicyviolation', (e) => {
          seen.push(e.effectiveDirective);
          if (seen.length === 4) resolve();
        }),
      );
      const img = document.createElement('img');
      img.src = `${base}/pixel.png`;
      const link = Object.assign(document.createElement('link'), { rel: 'stylesheet', href: `${base}/look.css` });
      const form = Object.assign(document.createElement('form'), { action: `${base}/away`, method: 'get' });
      document.body.append(img, link, form);
      fetch(`${base}/data`).catch(() => {});
      form.submit();
      await all_refused;
      return seen.sort();
    }, base);
    assert.deepEqual(refused, ['connect-src', 'form-action', 'img-src', 'style-src-elem']);
    assert.deepEqual(asked, []);
    // Its own workers still run: the celebrations' confetti draws in one made from a blob.
    const heard = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const worker = new Worker(URL.createObjectURL(new Blob(['postMessage("drawn")'])));
          worker.onmessage = (e) => resolve(e.data);
          worker.onerror = () => resolve('refused');
        }),
    );
    assert.equal(heard, 'drawn');
    assert.match(page.url(), /^http:\/\/127\.0\.0\.1:/);
    await page.close();
    elsewhere.close();
  });

  it('a fresh profile opens the main page on the welcome step, with the version the app service reports', async () => {
    const page = await app.open(PAGES.main);
    const version = await page.evaluate(() => window.__VORN__.invoke('plugin:app|version'));
    assert.match(version, /^\d+\.\d+\.\d+/);
    await page.getByRole('button', { name: 'Get started' }).waitFor({ timeout: 30_000 });
    await page.close();
  });

  // Last: it ends the welcome steps of the shared profile.
  it("names this desktop's keys and places, and a build made without updates says so", async () => {
    assert.equal((await app.ipc('settings_set', { patch: { onboarded: true } })).status, 200);
    const page = await app.open(PAGES.main);
    await page.evaluate(() => (location.hash = '#/settings'));
    const about = page.locator('section#about');
    await about.getByRole('button', { name: 'Check for updates' }).click();
    await about.getByText('Updates are not set up in this build').waitFor({ timeout: 30_000 });
    await page.getByText('Updates are not set up in this build.').waitFor();
    await page.getByText('Install more voices for speech-dispatcher', { exact: false }).waitFor();
    assert.equal(await page.locator('[title="Search (Ctrl+K)"]').count(), 1);
    await page.evaluate(() => (location.hash = '#/moments'));
    await page.getByText('Tip: paste (Ctrl+V) or drop a screenshot anywhere').waitFor({ timeout: 30_000 });
    await page.close();
  });
});
