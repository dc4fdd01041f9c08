// The account in the main window's pages: the feedback dialog, the sign-in prompt and the account panel,
// against the loopback double of the maker's service.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { eventually } from './gtk_harness.mjs';
import { PAGES, http_request, invoke_in, sign_in_from, start_double, use_talvenix } from './harness.mjs';

const double = await start_double();
const app = use_talvenix({ VORN_API_BASE: `http://127.0.0.1:${double.ports.service}` });

async function control(route, body) {
  const reply = await http_request(double.ports.service, body === undefined ? 'GET' : 'POST', `/__control/${route}`, {
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return reply.body ? JSON.parse(reply.body) : null;
}

async function requests_to(method, path) {
  return (await control('requests')).filter((r) => r.method === method && r.path === path);
}

/** The requests to a route once there is one. */
const first_request_to = (method, path) =>
  eventually(
    async () => {
      const found = await requests_to(method, path);
      return found.length > 0 && found;
    },
    { what: `a request ${method} ${path}` },
  );

const sign_in = sign_in_from;

describe('the account in the main window', () => {
  let page;
  let version;
  before(async () => {
    const set = await app.ipc('settings_set', { patch: { onboarded: true } });
    assert.equal(set.status, 200, set.body);
    page = await app.open(PAGES.main);
    // The sidebar's feedback button, whichever of its two forms the window's height shows.
    await feedback_button().waitFor({ timeout: 30_000 });
    version = await page.evaluate(() => window.__VORN__.invoke('plugin:app|version'));
  });
  after(async () => {
    await page?.close();
    double.child.kill('SIGTERM');
  });

  const feedback_button = () => page.locator('aside').getByRole('button', { name: 'Send feedback' });
  const open_feedback = async () => {
    await feedback_button().click();
    await page.getByRole('dialog', { name: 'Send feedback' }).waitFor();
  };
  const message = () => page.getByLabel('Message');

  it('feedback signed out: a failure keeps what was typed, then the anonymous report goes out with the e-mail', async () => {
    await control('clear', {});
    await open_feedback();
    const send = page.getByRole('button', { name: 'Send', exact: true });
    await page.getByRole('button', { name: 'Idea' }).click();
    await message().fill('  More games please ');
    await page.getByLabel('Email', { exact: true }).fill(' ana@example.c ');
    assert.equal(await send.isDisabled(), true);
    await page.getByLabel('Email', { exact: true }).fill(' ana@example.org ');
    assert.equal(await send.isDisabled(), false);

    await control('script', {
      method: 'POST',
      path: '/feedback/anonymous',
      status: 503,
      body: { detail: 'Down for a moment' },
    });
    await message().press('Control+Enter');
    await page.getByText("Couldn't send that").waitFor({ timeout: 30_000 });
    assert.equal(await message().inputValue(), '  More games please ');
    assert.equal(await page.getByLabel('Email', { exact: true }).inputValue(), 'ana@example.org');

    await send.click();
    await page.getByText("Thanks — it's in our inbox").waitFor({ timeout: 30_000 });
    await page.getByText("We'll reply to ana@example.org if there's something to answer.").waitFor();
    assert.equal(await page.getByRole('dialog', { name: 'Send feedback' }).count(), 0);
    const sent = await requests_to('POST', '/feedback/anonymous');
    assert.equal(sent.length, 2, JSON.stringify(sent));
    const body = JSON.parse(sent[1].text);
    const details = { version, os: 'Linux', screen: '/', lang: 'ja', native: 'en', level: 'A2' };
    assert.deepEqual(
      body,
      { message: 'More games please', kind: 'idea', details, email: 'ana@example.org' },
      sent[1].text,
    );
  });

  it('feedback signed in names the account and sends no e-mail', async () => {
    await sign_in(page, 'ana@example.org');
    await control('clear', {});
    await page.evaluate(() => (window.location.hash = '#/settings'));
    await page.getByText('Talvenix account', { exact: true }).waitFor({ timeout: 30_000 });
    await open_feedback();
    await page.getByRole('dialog').getByText('ana@example.org', { exact: true }).waitFor();
    await message().fill('It crashed');
    await page.getByRole('button', { name: 'Send', exact: true }).click();
    await page.getByRole('dialog', { name: 'Send feedback' }).waitFor({ state: 'detached', timeout: 30_000 });
    const [sent] = await first_request_to('POST', '/v1/feedback');
    assert.ok(sent, JSON.stringify((await control('requests')).map((r) => `${r.method} ${r.path}`)));
    const body = JSON.parse(sent.text);
    assert.equal(body.email, undefined);
    assert.deepEqual(body.details.screen, '/settings');
    assert.equal(body.message, 'It crashed');
  });

  it('the panel: consent, a failing profile read, deletion after a 403, and sign-out', async () => {
    const consent = page.getByRole('switch', { name: 'Tips and product news by email' });
    await consent.waitFor({ timeout: 30_000 });
    assert.equal(await consent.getAttribute('aria-checked'), 'false');
    await consent.click();
    await page.locator('[role="switch"][aria-label="Tips and product news by email"][aria-checked="true"]').waitFor();
    assert.equal((await requests_to('PATCH', '/me')).length, 1);

    await control('script', {
      method: 'GET',
      path: '/me',
      status: 500,
      body: { detail: 'Profile store down' },
      times: 0,
    });
    await page.reload();
    await page.getByText('ana@example.org').waitFor({ timeout: 30_000 });
    await page.locator('.text-danger').first().waitFor();
    assert.equal(await consent.count(), 0);
    await control('reset', {});
    await sign_in(page, 'ana@example.org');
    await page.getByRole('button', { name: 'Refresh' }).click();
    await consent.waitFor({ timeout: 30_000 });

    await control('script', { method: 'DELETE', path: '/me', status: 403, body: { detail: 'Not allowed right now' } });
    await page.getByRole('button', { name: 'Delete account' }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete your Talvenix account?' });
    await dialog.getByRole('button', { name: 'Delete account' }).click();
    await page.getByText("Couldn't delete the account").waitFor({ timeout: 30_000 });
    assert.equal(await dialog.count(), 1);
    await dialog.getByRole('button', { name: 'Delete account' }).click();
    await page.getByText('Account deleted').waitFor({ timeout: 30_000 });
    await page.getByText('Sign in to Talvenix').waitFor();

    await sign_in(page, 'bo@example.org');
    await page.getByRole('button', { name: 'Sign out' }).waitFor({ timeout: 30_000 });
    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.getByText('Sign in to Talvenix').waitFor({ timeout: 30_000 });
  });

  it('a signed-out attention from the overlay opens the sign-in dialog once within 4 s', async () => {
    const overlay = await app.open(PAGES.overlay);
    const attention = () =>
      overlay.evaluate(() =>
        window.__VORN__.emit_to('main', 'account://attention', { code: 'signed_out', message: 'Sign in first.' }),
      );
    await attention();
    const prompt = page.getByRole('dialog', { name: 'Sign in to Talvenix' });
    await prompt.waitFor({ timeout: 30_000 });
    await page.getByText("Talvenix's AI features run through your Talvenix account.").waitFor();
    await page.keyboard.press('Escape');
    await prompt.waitFor({ state: 'detached' });
    await attention();
    // Events reach a page in the order sent: an error the program sends after it shows the second
    // attention arrived and was let go.
    await app.emit('app://error', 'marker', 'main');
    await page.getByText('marker').waitFor({ timeout: 30_000 });
    assert.equal(await prompt.count(), 0);
    await overlay.close();
  });
});
