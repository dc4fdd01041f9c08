// The deck generator in the desktop program under Xvfb, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix SHOTS=/tmp/shots node bench/looks/deck_generation_gtk_look.mjs
// Signed in to the service double, whose `deck` task writes three Japanese words and then holds the
// rest; saves the form, the words arriving, and the review after Stop.
import path from 'node:path';
import { eventually, make_folders } from '../../tests/e2e/gtk_harness.mjs';
import { start_look } from './gtk_look.mjs';
import { double_control, service_double_env, start_double } from '../../tests/e2e/harness.mjs';

const double = await start_double();
const control = (route, body) => double_control(double.ports, route, body);
const { shots, server, desktop, shot } = await start_look('/tmp/talvenix-generate-shots');

const ITEMS = [
  {
    term: '宿屋',
    reading: 'やどや',
    meaning: 'inn',
    pos: 'noun',
    example: '宿屋に泊まろう。',
    exampleTr: "Let's stay at the inn.",
  },
  {
    term: '部屋',
    reading: 'へや',
    meaning: 'room',
    pos: 'noun',
    example: '部屋は二階です。',
    exampleTr: 'The room is upstairs.',
  },
  {
    term: '噂',
    reading: 'うわさ',
    meaning: 'rumor',
    pos: 'noun',
    example: '変な噂を聞いた。',
    exampleTr: 'I heard a strange rumor.',
  },
];

try {
  await desktop.start({
    folders: await make_folders(),
    env: service_double_env(double.ports),
    settings: { onboarded: true, targetLang: 'ja', nativeLang: 'en' },
  });
  const main = desktop.page('main');
  await main.evaluate(async () => {
    const start = await window.__VORN__.invoke('account_start', { email: 'look@example.com' });
    await window.__VORN__.invoke('account_verify', { email: 'look@example.com', code: start });
    window.location.hash = '#/decks';
  });
  const pieces = [
    { text: '{"name":"宿屋で","emoji":"🏨","description":"Words for a night at the inn.","items":[' },
    ...ITEMS.map((item, i) => ({ text: (i ? ',' : '') + JSON.stringify(item), delay: 300 })),
    { text: ']}', delay: 120_000 },
  ];
  await control('task', { task: 'deck', pieces, times: 1 });

  const click = (name) =>
    main.evaluate((name) => {
      const button = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim().startsWith(name));
      button?.click();
      return !!button;
    }, name);
  await eventually(() => click('Generate with AI'), { what: 'the Generate with AI button' });
  await eventually(() => main.evaluate(() => !!document.querySelector('[role="dialog"] textarea')), {
    what: 'the dialog',
  });
  await main.evaluate(() => {
    [...document.querySelectorAll('[role="dialog"] button')]
      .find((b) => b.textContent === 'Words for an RPG tavern')
      .click();
  });
  await shot('gtk-generate-form');

  await click('GenerateCtrl');
  await eventually(() => main.evaluate(() => document.querySelectorAll('[data-testid="generated-row"]').length === 3), {
    what: 'three words written',
  });
  await server.screenshot(path.join(shots, 'gtk-generate-writing.png'), (await desktop.window('main')).xid);

  await click('Stop');
  await eventually(() => main.evaluate(() => document.body.textContent.includes('hover a row to drop it')), {
    what: 'the review',
  });
  await shot('gtk-generate-review');
  console.log(`screenshots in ${shots}`);
} finally {
  await desktop.stop();
  await server.stop?.();
  double.child.kill('SIGTERM');
}
