// The first-run wizard through the real program: its steps, languages, resuming, sign-in and the try step.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { PAGES, start_double, use_talvenix } from './harness.mjs';

const double = await start_double();
const app = use_talvenix({ VORN_API_BASE: `http://127.0.0.1:${double.ports.service}` });

const step_is = (page, name) =>
  page.waitForFunction((n) => document.querySelector('[data-step]')?.dataset.step === n, name, { timeout: 30_000 });
const settings_of = (page) => page.evaluate(() => window.__VORN__.invoke('settings_get', {}));
const continue_button = (page, name = 'Continue') => page.getByRole('button', { name, exact: true });

describe('the first-run wizard', () => {
  let page;
  before(async () => {
    page = await app.open(PAGES.main);
  });
  after(async () => {
    await page?.close();
    double.child.kill('SIGTERM');
  });

  it('welcome stores the trimmed name and encounters on, then the language and about steps store their choices', async () => {
    await page.getByRole('heading', { name: 'Every game is a lesson.' }).waitFor({ timeout: 30_000 });
    assert.equal(await page.getByRole('button', { name: 'Back' }).count(), 0);
    await page.getByLabel('Your name (optional)').fill('  Ana ');
    await page.getByRole('button', { name: 'Get started' }).click();
    await step_is(page, 'language');
    let stored = await settings_of(page);
    assert.equal(stored.userName, 'Ana');
    assert.equal(stored.encounters.enabled, true);
    assert.equal(stored.onboardingStep, 1);

    const names = await page.locator('.grid-cols-4 button').evaluateAll((b) => b.map((e) => e.textContent));
    assert.ok(names[0].startsWith('🇯🇵Japanese') && names[15].startsWith('🇸🇦Arabic'), names.slice(0, 16).join());
    assert.ok(!names.some((n) => n.startsWith('🇬🇧English')), 'the native language is not offered');
    // At the desktop program's default width every name shows whole ("Chinese (Simplified)" was cut).
    await page.setViewportSize({ width: 1320, height: 860 });
    const cut = await page
      .locator('.grid-cols-4 button .font-semibold')
      .evaluateAll((all) =>
        all
          .filter((name) => name.scrollWidth > name.clientWidth || name.scrollHeight > name.clientHeight + 1)
          .map((name) => name.textContent),
      );
    assert.deepEqual(cut, []);
    await page.getByRole('button', { name: /Korean/ }).click();
    await continue_button(page).click();
    await step_is(page, 'about');
    await page.getByRole('heading', { name: 'My level in Korean' }).waitFor();
    await page.getByRole('button', { name: /B1/ }).click();
    stored = await settings_of(page);
    assert.equal(stored.targetLang, 'ko');
    assert.equal(stored.level, 'B1');
  });

  it('switching the native language changes texts and direction at once; a reload resumes; Back works', async () => {
    await page.getByRole('button', { name: /Deutsch/ }).click();
    await page.getByRole('heading', { name: 'Ein bisschen über dich' }).waitFor();
    assert.equal(await page.locator('[data-step]').getAttribute('lang'), 'de');
    await page.getByRole('button', { name: /العربية/ }).click();
    await page.locator('[data-step][dir="rtl"][lang="ar"]').waitFor();
    await page.getByRole('heading', { name: 'نبذة عنك' }).waitFor();

    await page.reload();
    await step_is(page, 'about');
    await page.getByRole('heading', { name: 'نبذة عنك' }).waitFor();
    await page.getByRole('button', { name: /English/ }).click();
    await page.getByRole('button', { name: 'Back' }).click();
    await step_is(page, 'language');
    assert.equal((await settings_of(page)).onboardingStep, 1);
    await continue_button(page).click();
    await step_is(page, 'about');
    await continue_button(page).click();
    await step_is(page, 'how');
    await continue_button(page).click();
    await step_is(page, 'account');
  });

  it('the account step needs a sign-in; a wrong code is refused and cleared; the development code signs in', async () => {
    assert.equal(await continue_button(page).isDisabled(), true);
    await page.getByRole('button', { name: 'Skip for now' }).waitFor();
    await page.getByLabel('Email', { exact: true }).fill('  ana@example.org ');
    await page.getByLabel('Email', { exact: true }).press('Enter');
    const code = page.getByLabel('Code');
    await page.getByText('Dev server: code filled in automatically.').waitFor({ timeout: 30_000 });
    const dev_code = await code.inputValue();
    assert.match(dev_code, /^\d{6}$/);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Code');

    const wrong = dev_code === '000000' ? '111111' : '000000';
    await code.fill('');
    await code.pressSequentially(`${wrong}`); // the sixth digit submits
    await page.getByText('That code is wrong or has expired.').waitFor({ timeout: 30_000 });
    assert.equal(await code.inputValue(), '');

    // A new code arrives filled in; nothing is sent until Sign in is pressed.
    await page.getByRole('button', { name: 'Send a new code' }).click();
    await page.waitForFunction(() => /^\d{6}$/.test(document.querySelector('[aria-label="Code"]')?.value ?? ''));
    await page.getByRole('button', { name: 'Sign in', exact: true }).click();
    await page.getByRole('heading', { name: "You're in" }).waitFor({ timeout: 30_000 });
    await page.getByText('ana@example.org').waitFor();
  });

  it('the try step shows a hotkey taken before it opened and one taken while it is open, and the toasts name them', async () => {
    // As at start, where the grabs come long before the wizard reaches its try step.
    await app.refuse_hotkey('lens', 'Ctrl+Shift+Space');
    await page.getByText('Hotkey Ctrl+Shift+Space is taken by another app').waitFor({ timeout: 30_000 });
    await continue_button(page).click();
    await step_is(page, 'try');
    const taken = page.getByRole('alert').filter({ hasText: 'Another app already uses' });
    await taken.getByText('Ctrl+Shift+Space', { exact: true }).waitFor({ timeout: 30_000 });

    await app.refuse_hotkey('lens', 'Ctrl+Alt+L');
    await taken.getByText('Ctrl+Alt+L', { exact: true }).waitFor({ timeout: 30_000 });
    await page.getByText('Hotkey Ctrl+Alt+L is taken by another app').waitFor();
  });

  it('the try step hears the Lens open, and finishing stores the values and shows the shell', async () => {
    await app.emit('lens://opened', { id: 'x' }, 'main');
    await page.getByRole('heading', { name: 'It works, Ana.' }).waitFor({ timeout: 30_000 });

    await page.getByRole('button', { name: 'Go to Talvenix' }).click();
    await page.getByText('Send feedback').waitFor({ timeout: 30_000 });
    const stored = await settings_of(page);
    assert.deepEqual(
      [stored.onboarded, stored.onboardingStep, stored.userName, stored.targetLang, stored.nativeLang],
      [true, 0, 'Ana', 'ko', 'en'],
    );
  });
});
