// A first start in a browser that prefers Japanese: the wizard guesses the user's own language.
import assert from 'node:assert/strict';
import { it } from 'node:test';
import { PAGES, use_talvenix } from './harness.mjs';

const app = use_talvenix({}, { locale: 'ja-JP' });

it('a fresh profile in a Japanese browser speaks Japanese and learns English instead of Japanese', async () => {
  const page = await app.open(PAGES.main);
  await page.getByRole('button', { name: 'はじめる' }).waitFor({ timeout: 30_000 });
  const stored = await page.evaluate(() => window.__VORN__.invoke('settings_get', {}));
  assert.deepEqual([stored.nativeLang, stored.targetLang], ['ja', 'en']);
  assert.equal(await page.locator('[data-step]').getAttribute('lang'), 'ja');
  await page.close();
});
