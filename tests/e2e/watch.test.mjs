// The encounter watcher through the real program on its loopback backend: a private X server whose
// root window shows rendered text, the watch commands over HTTP, the virtual popup, and two pages that
// hear the watcher's events.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { eventually as until_true } from './gtk_harness.mjs';
import { invoke_in, use_talvenix } from './harness.mjs';
import { SCREEN, start_xvfb } from './x_screen.mjs';

const { width: WIDTH, height: HEIGHT } = SCREEN;

const xvfb = start_xvfb();
const display = await xvfb.display;
const scratch = mkdtempSync(path.join(tmpdir(), 'talvenix-watch-'));
after(() => {
  xvfb.server.kill('SIGTERM');
  rmSync(scratch, { recursive: true, force: true });
});

/** Paints the root window with lines of text (what the watcher captures). */
function paint_screen(lines, shade = '#1e2a44') {
  const file = path.join(scratch, `screen-${Date.now()}.png`);
  const args = [
    '-size',
    `${WIDTH}x${HEIGHT}`,
    `xc:${shade}`,
    '-fill',
    'white',
    '-font',
    'DejaVu-Sans',
    '-pointsize',
    '56',
  ];
  lines.forEach((text, i) => args.push('-annotate', `+240+${420 + i * 110}`, text));
  execFileSync('/usr/bin/convert', [...args, file]);
  // `display` answers 1 even when it has set the picture.
  spawnSync('/usr/bin/display', ['-window', 'root', file], { env: { ...process.env, DISPLAY: display } });
}

paint_screen(['Welcome to the harbour town']);
// The watcher's trace lines tell each capture's frame test (mean and local change) for the checks below.
const app = use_talvenix({ DISPLAY: display, VORN_LOG: 'info,vorn_lib=debug,vorn_lib::watch=trace' });

async function ipc(command, args = {}, window = 'main') {
  const reply = await app.ipc(command, args, { window });
  return { status: reply.status, body: reply.body, value: reply.status === 200 ? JSON.parse(reply.body) : undefined };
}
const status = async () => (await ipc('watch_status')).value;
const popup = async (op) => (await ipc(`plugin:window|${op}`, {}, 'popup')).value;

/** True once `check` holds; else its last answer, for the caller's assertion to report. */
const eventually = (check, limit_ms = 30_000) =>
  until_true(check, { timeout: limit_ms, every: 100 }).then(
    () => true,
    () => check(),
  );

describe('watch list and switch', () => {
  it('replies the status in its member order, counting prepared forms', async () => {
    const reply = await ipc('watch_set_terms', {
      terms: [{ itemId: 'a', forms: ['Abc', 'abc', 'x'] }, ['b', ['日']]],
    });
    assert.equal(reply.status, 200, reply.body);
    assert.equal(reply.body, '{"enabled":false,"terms":2,"scans":0,"lastOcrMs":0,"scanError":null}');
  });

  it('a bad list is refused whole and the old one stays', async () => {
    const reply = await ipc('watch_set_terms', { terms: [{ itemId: 'c', forms: ['cat'] }, { itemId: 'd' }] });
    assert.notEqual(reply.status, 200);
    assert.match(reply.body, /invalid args `terms` for command `watch_set_terms`: missing field `forms`/);
    assert.equal((await status()).terms, 2);
  });

  it('switching on writes the setting', async () => {
    const reply = await ipc('watch_set_enabled', { enabled: true });
    assert.equal(reply.body, '{"enabled":true,"terms":2,"scans":0,"lastOcrMs":0,"scanError":null}');
    const saved = JSON.parse(readFileSync(path.join(app.folders.config, 'gg.vorn.desktop', 'settings.json'), 'utf8'));
    assert.deepEqual(saved.encounters, { enabled: true });
  });
});

describe('a word on screen', () => {
  it('shows the virtual popup beside it and stops scanning while it is claimed', async () => {
    await ipc('settings_set', { patch: { targetLang: 'en', encounters: { intervalMs: 800 } } });
    // A new ground as well as new text: a scan that catches the old screen just after the watch list
    // emptied the thumbnail keeps that one, and new text alone on the same ground can stay under the
    // change threshold at thumbnail size.
    paint_screen(['The keeper lit the lantern', 'and waited for the ship'], '#2c3e5c');
    await ipc('watch_set_terms', { terms: [{ itemId: 'lamp', forms: ['lantern'] }] });
    // The first read also loads the OCR engines: seconds on a quiet machine, over half a minute on a busy one.
    const shown = await eventually(async () => (await popup('is_visible')) === true, 180_000);
    assert.ok(shown, JSON.stringify(await status()) + '\n' + (await app.log()));
    const place = await popup('outer_position');
    const size = await popup('outer_size');
    assert.deepEqual(size, { width: 392, height: 300 });
    // Beside the word: below its line (drawn about y 370..430), inside the margins.
    assert.ok(place.x >= 14 && place.x <= WIDTH - 392 - 14, JSON.stringify(place));
    assert.ok(place.y >= 430 && place.y <= 470, JSON.stringify(place));

    const claimed = (await status()).scans;
    paint_screen(['Something else entirely'], '#402a1e');
    await sleep(2500);
    assert.equal((await status()).scans, claimed);
  });

  it('after popup_close one scan reads the screen again, and the cooldown keeps the word away', async () => {
    paint_screen(['The keeper lit the lantern', 'and waited for the ship'], '#2c3e5c'); // the same screen
    const before = (await status()).scans;
    assert.equal((await ipc('popup_close', { reactivate: false })).body, 'null');
    assert.equal(await popup('is_visible'), false);
    assert.ok(await eventually(async () => (await status()).scans === before + 1));
    await sleep(2500); // an unchanged screen: no more scans, and no popup
    assert.equal((await status()).scans, before + 1);
    assert.equal(await popup('is_visible'), false);
  });

  it('resetting the item keeps its form blocked; resetting all lets it show again', async () => {
    assert.equal((await ipc('watch_reset_cooldown', { itemId: 'lamp' })).body, 'null');
    paint_screen(['The keeper lit the lantern', 'and waited for the ship'], '#3a2a44'); // a new ground: changed
    const before = (await status()).scans;
    assert.ok(await eventually(async () => (await status()).scans > before));
    await sleep(1000);
    assert.equal(await popup('is_visible'), false);

    assert.equal((await ipc('watch_reset_cooldown', {})).body, 'null');
    paint_screen(['The keeper lit the lantern', 'and waited for the ship'], '#1e2a54');
    assert.ok(
      await eventually(async () => (await popup('is_visible')) === true),
      JSON.stringify(await status()) + app.output(),
    );
    await ipc('popup_close', { reactivate: false });
  });
});

describe('pages', () => {
  it('hear watch://status and encounter://show', async () => {
    const main = await app.open('index.html');
    const popup_page = await app.open('popup.html');
    await main.evaluate(async () => {
      window.__status = [];
      await window.__VORN__.listen('watch://status', (e) => window.__status.push(e.payload));
    });
    await popup_page.evaluate(async () => {
      window.__shown = [];
      await window.__VORN__.listen('encounter://show', (e) => window.__shown.push(e.payload));
    });
    const off = await invoke_in(main, 'watch_set_enabled', { enabled: false });
    assert.equal(off.value.enabled, false);
    assert.ok(await eventually(() => main.evaluate(() => window.__status.some((s) => s.enabled === false))));

    const preview = await invoke_in(main, 'encounter_preview', { itemId: 'lamp', form: 'lantern' });
    assert.deepEqual(preview, { value: null });
    assert.ok(await eventually(() => popup_page.evaluate(() => window.__shown.length > 0)));
    const shown = await popup_page.evaluate(() => window.__shown[0]);
    assert.equal(shown.preview, true);
    assert.equal(shown.itemId, 'lamp');
    assert.equal(shown.line, 'lantern');
    assert.equal(shown.app, null);
    assert.deepEqual(shown.rect, [0.44999998807907104, 0.41999998688697815, 0.10000000149011612, 0.03999999910593033]);
    assert.deepEqual(await popup('outer_position'), { x: 764, y: 511 });
    await ipc('popup_close', { reactivate: false });
    // The popup page quizzes what it is shown; the watcher's hits below must keep their claim.
    await popup_page.close();
  });
});

/**
 * A game screen with a dialogue box: the same scenery, name plate and box on every page; only the box's
 * lines and, when asked, a small "next" arrow in its lower right corner differ. Pictures are drawn once.
 */
const dialogue_files = new Map();
function paint_dialogue(lines, { arrow = false } = {}) {
  const key = JSON.stringify([lines, arrow]);
  let file = dialogue_files.get(key);
  if (!file) {
    file = path.join(scratch, `dialogue-${dialogue_files.size}.png`);
    const args = [
      '-size',
      `${WIDTH}x${HEIGHT}`,
      'gradient:#5d8fc9-#4f7a3a',
      '-fill',
      '#8a6a4a',
      '-draw',
      'rectangle 300,260 560,590',
      '-fill',
      '#f2d16b',
      '-draw',
      'circle 1590,270 1590,180',
      '-fill',
      '#151a2e',
      '-draw',
      'roundrectangle 160,720 1760,1020 18,18',
      '-fill',
      '#3b4a8a',
      '-draw',
      'roundrectangle 200,660 420,730 10,10',
      '-font',
      'DejaVu-Sans',
      '-fill',
      '#ffd27a',
      '-pointsize',
      '36',
      '-annotate',
      '+235+708',
      'Mira',
      '-fill',
      'white',
      '-pointsize',
      '40',
    ];
    lines.forEach((text, i) => args.push('-annotate', `+230+${810 + i * 64}`, text));
    if (arrow) args.push('-fill', 'white', '-draw', 'polygon 1690,975 1716,975 1703,993');
    execFileSync('/usr/bin/convert', [...args, file]);
    dialogue_files.set(key, file);
  }
  spawnSync('/usr/bin/display', ['-window', 'root', file], { env: { ...process.env, DISPLAY: display } });
}

/** The watcher's frame tests so far, from its trace lines: {mean, changed} each. */
async function frame_tests() {
  const found = [...(await app.log()).matchAll(/frame difference: mean ([\d.]+), (\d+) cells .*?(unchanged|changed)/g)];
  return found.map((m) => ({ mean: Number(m[1]), cells: Number(m[2]), changed: m[3] === 'changed' }));
}

const first_page = [
  'The tide turns at midnight, so we sail before it.',
  'Pack the ropes, the charts and two days of bread.',
  'Nobody else must know where we are going.',
];
const second_page = [
  'Past the reef you will see the old lighthouse.',
  'Its keeper owes me a favour from the war years.',
  'Tell him the gulls sent you, and he will help.',
];

describe('a page flip in the same dialogue box', () => {
  it('is read, and the watched word on the new page claims the popup', async () => {
    await ipc('settings_set', { patch: { targetLang: 'en', encounters: { enabled: true, intervalMs: 800 } } });
    await ipc('watch_set_enabled', { enabled: true });
    paint_dialogue(first_page);
    const before = (await status()).scans;
    await ipc('watch_set_terms', { terms: [{ itemId: 'tower', forms: ['lighthouse'] }] });
    // The first page is read; its thumbnail is then the one later frames are compared with.
    assert.ok(await eventually(async () => (await status()).scans > before, 30000), JSON.stringify(await status()));
    assert.equal(await popup('is_visible'), false);
    const read = (await status()).scans;
    const tests_before = (await frame_tests()).length;

    paint_dialogue(second_page);
    assert.ok(
      await eventually(async () => (await popup('is_visible')) === true, 30000),
      JSON.stringify(await status()) + '\n' + (await app.log()).slice(-3000),
    );
    assert.equal((await status()).scans, read + 1);
    // The flip moved the thumbnail's mean by less than a dialogue box's worth: only the local change
    // caught it.
    const flip = (await frame_tests()).slice(tests_before).find((t) => t.changed);
    assert.ok(flip && flip.mean < 1.5, JSON.stringify(flip));
  });

  it('a blinking arrow over the unchanged page runs no OCR for ten seconds', async () => {
    const before = (await status()).scans;
    await ipc('popup_close', { reactivate: false });
    // After the popup the same page is read once more (the word is cooling down: no popup).
    assert.ok(await eventually(async () => (await status()).scans === before + 1));
    const read = before + 1;
    const started = Date.now();
    let arrow = false;
    let toggles = 0;
    const first = (await frame_tests()).length;
    let tested = first;
    // The arrow changes after every frame test the watcher makes, so it sees both states in turn.
    while (Date.now() - started < 10_000) {
      const count = (await frame_tests()).length;
      if (count > tested) {
        tested = count;
        arrow = !arrow;
        toggles += 1;
        paint_dialogue(second_page, { arrow });
      }
      assert.equal((await status()).scans, read, 'the arrow was read as new text');
      await sleep(100);
    }
    const blinking = (await frame_tests()).slice(first);
    assert.ok(toggles >= 4 && blinking.length >= 4, JSON.stringify({ toggles, blinking }));
    // Some of those frames had the arrow where the page read had none.
    assert.ok(
      blinking.some((t) => (t.mean > 0 || t.cells > 0) && !t.changed),
      JSON.stringify(blinking),
    );
    assert.equal(await popup('is_visible'), false);

    // The watcher was looking all along: the next page is read.
    paint_dialogue(first_page, { arrow });
    assert.ok(await eventually(async () => (await status()).scans === read + 1, 30000), JSON.stringify(await status()));
  });
});
