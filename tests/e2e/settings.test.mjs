// The settings page in the main window: its sections and index, controls that write the settings file
// at once, the provider key rows against the provider doubles, the data folder, and the About row's
// update check against the release double.
// Set SCREENSHOTS to a folder to keep pictures of the page.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { eventually, until_passes } from './gtk_harness.mjs';
import { PAGES, double_control, invoke_in, service_double_env, start_double, use_talvenix } from './harness.mjs';

const SCREENSHOTS = process.env.SCREENSHOTS;
const double = await start_double();
const releases = `http://127.0.0.1:${double.ports.releases}`;
const app = use_talvenix({
  ...service_double_env(double.ports),
  VORN_UPDATE_ENDPOINT: `${releases}/releases/latest.json`,
  // Any well-formed key: this file's releases are never newer, so nothing is downloaded.
  VORN_UPDATE_PUBKEY: Buffer.from(
    'untrusted comment: minisign public key 0000000000000000\nRWQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n',
  ).toString('base64'),
});

const SECTIONS = [
  'Account',
  'Phone sync',
  'Languages',
  'Lens',
  'Encounters',
  'Review',
  'Voice',
  'AI',
  'Anki',
  'Appearance',
  'Data',
  'About',
];

function saved() {
  return JSON.parse(readFileSync(path.join(app.folders.config, 'gg.vorn.desktop', 'settings.json'), 'utf8'));
}

/** The settings file once `check` holds for it (it may not be written yet). */
const saved_when = (check) =>
  eventually(
    () => {
      const doc = saved();
      return check(doc) && doc;
    },
    { what: 'the settings file matching' },
  );

async function shoot(page, name) {
  if (!SCREENSHOTS) return;
  await page.screenshot({ path: path.join(SCREENSHOTS, `${name}.png`) });
}

describe('the settings page', () => {
  let page;
  const row = (label) => page.locator('section div.flex.items-center.justify-between').filter({ hasText: label });
  const section = (id) => page.locator(`section#${id}`);

  before(async () => {
    const set = await app.ipc('settings_set', { patch: { onboarded: true } });
    assert.equal(set.status, 200, set.body);
    page = await app.open(PAGES.main);
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.evaluate(() => (location.hash = '#/settings'));
    await page.getByRole('heading', { name: 'Settings', exact: true }).waitFor({ timeout: 30_000 });
  });
  after(async () => {
    await page?.close();
    double.child.kill('SIGTERM');
  });

  it('shows the twelve sections in order, and the index scrolls without changing the address', async () => {
    await page.getByText('Tune Talvenix to your games, your level and your keyboard.').waitFor();
    const index = page.getByRole('navigation', { name: 'Settings sections' });
    assert.deepEqual(await index.getByRole('button').allInnerTexts(), SECTIONS);
    const ids = await page.locator('section[id]').evaluateAll((all) => all.map((s) => s.id));
    assert.deepEqual(ids, [
      'account',
      'sync',
      'languages',
      'lens',
      'encounters',
      'review',
      'voice',
      'ai',
      'anki',
      'appearance',
      'data',
      'about',
    ]);
    await shoot(page, 'settings-top');

    const before_hash = await page.evaluate(() => location.hash);
    await index.getByRole('button', { name: 'Voice' }).click();
    await page.waitForFunction(() => {
      const top = document.getElementById('voice').getBoundingClientRect().top;
      return top >= 0 && top < 120;
    });
    assert.equal(await page.evaluate(() => location.hash), before_hash);
    await shoot(page, 'settings-middle');
  });

  it('controls write the settings file at once, in the stored forms', async () => {
    await page.getByLabel('Your name').fill('  Ana ');
    await page.getByRole('button', { name: '120 XP' }).click();
    await section('lens').getByRole('switch', { name: 'Reading aids' }).click();
    await page.getByLabel('Capture display').selectOption({ label: 'Display under the mouse' });
    await page.getByLabel('Lookup model').selectOption({ label: 'GLM 5.3 Flash' });
    await page.getByLabel('Writing model').selectOption({ label: 'Kimi K3' });
    await page.getByRole('button', { name: '4s' }).click();
    await page.getByRole('button', { name: '95%' }).click();
    let doc = await saved_when(
      (d) =>
        d.userName === '  Ana ' &&
        d.dailyGoal === 120 &&
        d.lens?.readings === false &&
        d.ai?.models?.smart === 'tensorx:moonshotai/kimi-k3' &&
        d.encounters?.intervalMs === 4000 &&
        d.srs?.retention === 0.95,
    );
    assert.equal(doc.userName, '  Ana ');
    assert.equal(doc.dailyGoal, 120);
    assert.equal(doc.lens.readings, false);
    assert.equal(doc.capture.monitorId, null);
    assert.equal(doc.encounters.intervalMs, 4000);
    assert.equal(doc.srs.retention, 0.95);

    // Back to the default lookup model: "" for that tier, the others kept.
    await page.getByLabel('Lookup model').selectOption({ label: 'Default · Qwen 3.8 Flash' });
    doc = await saved_when((d) => d.ai?.models?.fast === '');
    assert.deepEqual(doc.ai.models, { fast: '', smart: 'tensorx:moonshotai/kimi-k3' });

    // The theme takes effect on the page too.
    await page.getByRole('button', { name: 'Light', exact: true }).click();
    await page.waitForFunction(() => !document.documentElement.classList.contains('dark'));
    assert.equal((await saved_when((d) => d.ui?.theme === 'light')).ui.theme, 'light');
    await page.getByRole('button', { name: 'Dark', exact: true }).click();
    await saved_when((d) => d.ui?.theme === 'dark');
  });

  it('the shortcut recorder takes the keys first and stores the combination', async () => {
    const recorder = page.getByRole('button', { name: 'Lens shortcut' });
    await recorder.click();
    await page.getByText('Press a shortcut…').waitFor();
    await page.keyboard.press('KeyL');
    await page.getByText('Use at least one modifier (Ctrl, Alt or Shift)').waitFor();
    // Control+K would open the palette were the recorder not first.
    await page.keyboard.press('Control+Shift+KeyK');
    const doc = await saved_when((d) => d.hotkeys?.lens === 'CommandOrControl+Shift+K');
    assert.equal(doc.hotkeys.lens, 'CommandOrControl+Shift+K');
    assert.equal(await page.getByRole('dialog').count(), 0);
    await recorder.click();
    await page.keyboard.press('Escape');
    await page.getByText('Press a shortcut…').waitFor({ state: 'detached' });
    assert.equal(saved().hotkeys.lens, 'CommandOrControl+Shift+K');
  });

  it('Linux: screen access reads granted; "Show encounter" without a learning word explains why', async () => {
    await row('Screen access').getByText('Granted').waitFor();
    await row('Screen access').getByText('Talvenix can read your screen').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Grant access' }).count(), 0);
    await page.getByRole('button', { name: 'Show encounter' }).click();
    await page.getByText("Save a word first — encounters quiz words you're learning").waitFor();
  });

  it('signed out: key rows for the providers; a key is saved, tested and can fail its test', async () => {
    assert.equal(await page.getByText('Use my own API keys').count(), 0);
    const tensorx = row('Primary AI: lookups, breakdowns, speech recognition');
    await tensorx.getByText('not set').waitFor();
    const field = tensorx.getByLabel('TensorX API key');
    assert.equal(await field.getAttribute('placeholder'), 'Paste API key');
    const save = tensorx.getByRole('button', { name: 'Save' });
    await field.fill('   ');
    assert.equal(await save.isDisabled(), true);
    assert.equal(await tensorx.getByRole('button', { name: 'Test connection' }).count(), 0);

    await field.fill('  sk-test-1  ');
    await save.click();
    await page.getByText('TensorX key saved').waitFor();
    await tensorx.getByText('configured').waitFor();
    assert.equal(await field.inputValue(), '');
    assert.equal(await field.getAttribute('placeholder'), 'Replace key…');

    await tensorx.getByRole('button', { name: 'Test connection' }).click();
    await page.getByText('TensorX is reachable').waitFor();
    await double_control(double.ports, 'knobs', { key: 'another-key' }, 'tensorx');
    await tensorx.getByRole('button', { name: 'Test connection' }).click();
    await page.getByText('TensorX failed').waitFor();
    await double_control(double.ports, 'knobs', { key: null }, 'tensorx');

    // No test for the voices' provider, even with a key.
    const voices = row('Optional natural voices for pronunciation');
    await voices.getByLabel('ElevenLabs (voices) API key').fill('xi-key');
    await voices.getByRole('button', { name: 'Save' }).click();
    await voices.getByText('configured').waitFor();
    assert.equal(await voices.getByRole('button', { name: 'Test connection' }).count(), 0);
  });

  it('"Open" opens the config folder; the opener refuses any other path', async () => {
    await page.getByRole('button', { name: 'Open', exact: true }).click();
    const config = path.join(app.folders.config, 'gg.vorn.desktop');
    await until_passes(async () => {
      const { opened } = JSON.parse(
        (await app.request('GET', '/__shell/state', { headers: { 'x-vorn-key': app.key } })).body,
      );
      assert.ok(opened.includes(`file://${config}`), JSON.stringify(opened));
    });
    for (const other of [
      app.folders.data,
      path.join(config, 'settings.json'),
      `${config}/../gg.vorn.desktop/..`,
      '/tmp',
    ]) {
      const refused = await invoke_in(page, 'plugin:opener|open_path', { path: other });
      assert.match(String(refused.error), /Not allowed to open path/, other);
    }
    // The same folder written another way is still that folder.
    const again = await invoke_in(page, 'plugin:opener|open_path', { path: `${config}/./` });
    assert.equal(again.error, undefined);
  });

  it('About: the version, and a manual check against a release that is not newer', async () => {
    const version = await page.evaluate(() => window.__VORN__.invoke('plugin:app|version'));
    await page.getByText(`Talvenix ${version}`, { exact: true }).waitFor();
    await page.getByText('Talvenix checks for updates in the background').waitFor();
    await double_control(
      double.ports,
      'release',
      {
        manifest: {
          version,
          notes: '',
          pub_date: '2026-12-01T00:00:00Z',
          platforms: { 'linux-x86_64': { url: `${releases}/releases/package`, signature: 'c2ln' } },
        },
      },
      'releases',
    );
    await page.getByRole('button', { name: 'Check for updates' }).click();
    await page.getByText('Talvenix is up to date').waitFor();
    await page.getByText('You have the latest version').waitFor();
    await shoot(page, 'settings-bottom');

    await double_control(double.ports, 'release', { text: 'not json' }, 'releases');
    await page.getByRole('button', { name: 'Check for updates' }).click();
    await page.getByText("Couldn't check for updates").waitFor();
    await page.getByText('Check your connection and try again.').waitFor();
    await page.getByText('Talvenix checks for updates in the background').waitFor();
  });

  it('the updater and the restart are refused outside the main window', async () => {
    for (const command of ['plugin:updater|check', 'plugin:process|restart']) {
      const reply = await app.ipc(command, {}, { window: 'overlay' });
      assert.equal(reply.status, 400);
      assert.match(reply.body, /not allowed by ACL/);
    }
  });

  it('a fragment in the address scrolls to its section', async () => {
    await page.evaluate(() => (location.hash = '#/'));
    await page.getByRole('heading', { name: 'Settings', exact: true }).waitFor({ state: 'detached' });
    await page.evaluate(() => (location.hash = '#/settings#voice'));
    await page.waitForFunction(
      () => {
        const voice = document.getElementById('voice');
        if (!voice) return false;
        const top = voice.getBoundingClientRect().top;
        return top >= 0 && top < 120;
      },
      null,
      { timeout: 30_000 },
    );
  });
});
