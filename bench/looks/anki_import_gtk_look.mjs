// The Anki import from the desktop program under Xvfb, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix SHOTS=/tmp/shots node bench/looks/anki_import_gtk_look.mjs
// Presses "Import Anki" on the Decks page as a new user would, screenshots the file dialog with its
// filter, types the path of a package written by the independent writer, and screenshots the import
// dialog once the package has reached it.
import { execFileSync } from 'node:child_process';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { Desktop, XServer, eventually, make_folders, repo_root } from '../../tests/e2e/gtk_harness.mjs';
import { shot_painted, shot_settled } from './gtk_look.mjs';

const shots = process.env.SHOTS ?? '/tmp/talvenix-anki-shots';
await mkdir(shots, { recursive: true });
const server = new XServer();
await server.start();
const desktop = new Desktop(server);

try {
  const folders = await make_folders();
  const apkg = path.join(folders.root, 'Writer_deck.apkg');
  execFileSync(process.execPath, [path.join(repo_root, 'tests/fixtures/anki-writer/write.js'), apkg]);
  await desktop.start({ folders, settings: { onboarded: true, targetLang: 'ja', nativeLang: 'en' } });
  const main = desktop.page('main');
  await main.evaluate(() => (window.location.hash = '#/decks'));
  await eventually(
    () => main.evaluate(() => [...document.querySelectorAll('button')].some((b) => b.textContent === 'Import Anki')),
    {
      what: 'the Decks page',
    },
  );
  // The click's handler waits for the file dialog; the evaluation returns at once.
  await main.evaluate(() =>
    [...document.querySelectorAll('button')].find((b) => b.textContent === 'Import Anki').click(),
  );
  const chooser = await eventually(
    async () =>
      (await server.x('xdotool', ['search', '--name', '^Import an Anki deck$']).catch(() => '')).trim().split('\n')[0],
    { what: 'the file dialog' },
  );
  console.log(`file dialog window ${chooser}`);
  await eventually(async () => (await server.map_state(chooser)) === 'IsViewable', { what: 'the file dialog shown' });
  // Keys go through XTEST to the focused window: GTK ignores events sent to a window directly.
  await server.x('xdotool', ['windowactivate', '--sync', chooser]).catch(() => {});
  await eventually(async () => (await server.active_window()) === Number(chooser), { what: 'the file dialog focused' });
  await shot_settled(server, path.join(shots, 'gtk-anki-file-dialog.png'));
  await server.x('xdotool', ['key', 'ctrl+l']);
  await server.x('xdotool', ['type', '--delay', '20', apkg]);
  await server.x('xdotool', ['key', 'Return']);
  await eventually(
    () =>
      main.evaluate(
        () =>
          document.querySelector('[role="dialog"]')?.textContent?.includes('3 notes · 1 deck · 1 note type') ?? false,
      ),
    { what: 'the package in the import dialog', timeout: 60_000 },
  );
  // The main window takes the focus back from the closed file dialog before it paints the dialog.
  await server.x('xdotool', ['windowactivate', '--sync', String((await desktop.window('main')).xid)]).catch(() => {});
  await shot_painted(server, desktop, path.join(shots, 'gtk-anki-import-ready.png'));
  await server.screenshot(path.join(shots, 'gtk-anki-import-ready-screen.png'));
  console.log(`the package reached the import dialog; screenshots in ${shots}`);
} finally {
  await desktop.stop();
  await server.stop?.();
}
