// The phone-sync panel in the desktop program under Xvfb, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix SHOTS=/tmp/shots node bench/looks/phone_sync_gtk_look.mjs
// Signs in to the service double, switches sync on with a few words, and saves a screenshot of the
// settings page's "Phone sync" section once the first run is done.
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { Desktop, XServer, eventually, make_folders } from '../../tests/e2e/gtk_harness.mjs';
import { shot_painted } from './gtk_look.mjs';
import { service_double_env, start_double } from '../../tests/e2e/harness.mjs';

const shots = process.env.SHOTS ?? '/tmp/talvenix-sync-shots';
await mkdir(shots, { recursive: true });
const double = await start_double();
const server = new XServer();
await server.start();
const desktop = new Desktop(server);

try {
  const folders = await make_folders();
  await desktop.start({
    folders,
    env: service_double_env(double.ports),
    settings: { onboarded: true, targetLang: 'ja', nativeLang: 'en' },
  });
  const main = desktop.page('main');
  await main.evaluate(async () => {
    const invoke = (cmd, args) => window.__VORN__.invoke(cmd, args);
    const now = Date.now();
    await invoke('plugin:sql|load', { db: 'sqlite:vorn.db' });
    for (const [i, term] of ['剣', '盾', '魔法'].entries()) {
      await invoke('plugin:sql|execute', {
        db: 'sqlite:vorn.db',
        query: `INSERT INTO items (id, lang, term, term_norm, created_at, updated_at) VALUES ($1, 'ja', $2, $2, $3, $3)`,
        values: [`w${i}`, term, now],
      });
    }
    const code = await invoke('account_start', { email: 'ana@example.org' });
    await invoke('account_verify', { email: 'ana@example.org', code });
    window.location.hash = '#/settings';
  });
  const switch_ready = () =>
    main.evaluate(
      () => document.querySelector('[role="switch"][aria-label="Sync words with your phone"]')?.disabled === false,
    );
  await eventually(switch_ready, { what: 'the sync switch enabled' });
  await main.evaluate(() => document.querySelector('[role="switch"][aria-label="Sync words with your phone"]').click());
  await eventually(
    () => main.evaluate(() => document.querySelector('#sync')?.textContent.includes('Last synced just now.')),
    {
      what: 'the first run done',
    },
  );
  await main.evaluate(() => document.querySelector('#sync').scrollIntoView({ block: 'start' }));
  await shot_painted(server, desktop, path.join(shots, 'gtk-phone-sync.png'));
  console.log(`screenshot in ${shots}`);
} finally {
  await desktop.stop();
  await server.stop?.();
  double.child.kill('SIGTERM');
}
