// Screenshots of the desktop program's main window for hand-run looks under Xvfb.
import { execFileSync } from 'node:child_process';
import { copyFile, mkdir, rm } from 'node:fs/promises';
import path from 'node:path';
import { Desktop, XServer, eventually } from '../../tests/e2e/gtk_harness.mjs';

/** Pixels that differ between two pictures (a blinking caret is a few hundred). */
function changed_pixels(a, b) {
  try {
    execFileSync('/usr/bin/compare', ['-metric', 'AE', a, b, 'null:'], { stdio: 'pipe' });
    return 0;
  } catch (error) {
    const n = Number.parseFloat(String(error.stderr));
    return Number.isFinite(n) ? n : Infinity;
  }
}

/**
 * Saves the main window to `file` once the view has painted some light text (a dialog over a dimmed
 * page has little) and two pictures in a row agree, so a page still drawing on a busy machine is not
 * what gets kept.
 */
export async function shot_painted(server, desktop, file) {
  // Two still pictures alone can both be of a view that has not drawn the page's last change yet on a
  // busy machine: first two frames drawn since, with no animation that ends (a dialog opening) running.
  await eventually(
    () =>
      desktop.evaluate(
        'main',
        () =>
          new Promise((resolve) =>
            requestAnimationFrame(() =>
              requestAnimationFrame(() =>
                resolve(
                  document
                    .getAnimations()
                    .every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
                ),
              ),
            ),
          ),
      ),
    { what: 'the page drawn with its animations finished' },
  );
  await shot_settled(server, file, (await desktop.window('main')).xid);
}

/**
 * Saves the window `xid` (the whole screen without one) to `file` once it shows some light text and two
 * pictures in a row agree: a native dialog paints its contents after it is shown.
 */
export async function shot_settled(server, file, xid) {
  const previous = `${file}.previous.png`;
  await rm(previous, { force: true });
  try {
    await eventually(
      async () => {
        await server.screenshot(file, xid);
        const mean = execFileSync('/usr/bin/convert', [
          file,
          '-colorspace',
          'gray',
          '-threshold',
          '60%',
          '-format',
          '%[fx:mean]',
          'info:',
        ]);
        const changed = changed_pixels(file, previous);
        const settled = Number(String(mean)) > 0.003 && changed < 500;
        await copyFile(file, previous);
        return settled;
      },
      { what: `${file} painted`, every: 500, timeout: 60_000 },
    );
  } finally {
    await rm(previous, { force: true });
  }
}

/**
 * An X server and the desktop program's harness for a look script, and `shot(name)`, which keeps a
 * settled picture of the main window as `name`.png in the folder SHOTS names (else `default_folder`).
 */
export async function start_look(default_folder) {
  const shots = process.env.SHOTS ?? default_folder;
  await mkdir(shots, { recursive: true });
  const server = new XServer();
  await server.start();
  const desktop = new Desktop(server);
  const shot = (name) => shot_painted(server, desktop, path.join(shots, `${name}.png`));
  return { shots, server, desktop, shot };
}
