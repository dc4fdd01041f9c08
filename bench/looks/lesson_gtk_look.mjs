// The lesson player in the desktop program under Xvfb, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix SHOTS=/tmp/shots node bench/looks/lesson_gtk_look.mjs
// A Japanese deck with readings, signed in to the service double: prints what the web view offers for
// sound and speech, plays the first screens with keys, checks that sounds without an audio device neither
// throw nor hold the lesson up, that Enter during input-method composition does not check a typed answer,
// and saves screenshots of the intro card, a question with ruby readings, the feedback bar and a typing
// screen.
import { eventually } from '../../tests/e2e/gtk_harness.mjs';
import { start_look } from './gtk_look.mjs';
import { double_control, service_double_env, start_double } from '../../tests/e2e/harness.mjs';

const double = await start_double();
const { shots, server, desktop, shot } = await start_look('/tmp/talvenix-lesson-shots');

const WORDS = [
  ['猫', 'ねこ', 'cat'],
  ['犬', 'いぬ', 'dog'],
  ['鳥', 'とり', 'bird'],
  ['魚', 'さかな', 'fish'],
  ['馬', 'うま', 'horse'],
  ['牛', 'うし', 'cow'],
  ['兎', 'うさぎ', 'rabbit'],
  ['熊', 'くま', 'bear'],
];

try {
  await desktop.start({
    settings: { onboarded: true, targetLang: 'ja', nativeLang: 'en' },
    env: service_double_env(double.ports),
  });
  await double_control(double.ports, 'task', {
    task: 'lesson',
    reply: JSON.stringify({
      sentences: WORDS.map(([term, reading, meaning]) => ({
        term,
        sentence: `${term}がいます。`,
        reading: `${reading}がいます。`,
        translation: `There is a ${meaning}.`,
      })),
    }),
  });
  const main = desktop.page('main');
  await main.evaluate(async (words) => {
    const code = await window.__VORN__.invoke('account_start', { email: 'look@example.com' });
    await window.__VORN__.invoke('account_verify', { email: 'look@example.com', code });
    const run = (query, values) =>
      window.__VORN__.invoke('plugin:sql|execute', { db: 'sqlite:vorn.db', query, values });
    // The page opens the library as it starts; opened here too, the rows cannot come before it.
    await window.__VORN__.invoke('plugin:sql|load', { db: 'sqlite:vorn.db' });
    await run(
      "INSERT INTO decks (id, name, color, lang, created_at, updated_at) VALUES ('zoo', 'Zoo', 'rose', 'ja', 1, 1)",
    );
    for (const [i, [term, reading, meaning]] of words.entries()) {
      await run(
        "INSERT INTO items (id, lang, term, term_norm, reading, meaning, created_at, updated_at) VALUES ($1, 'ja', $2, $2, $3, $4, 1, 1)",
        [`w${i}`, term, reading, meaning],
      );
      await run("INSERT INTO deck_items (deck_id, item_id, added_at) VALUES ('zoo', $1, $2)", [`w${i}`, i]);
    }
    window.location.hash = '#/lesson/zoo/0';
  }, WORDS);
  const offers = await main.evaluate(() => ({
    audioContext: typeof AudioContext,
    speechSynthesis: typeof window.speechSynthesis,
    voices: window.speechSynthesis?.getVoices().length ?? null,
  }));
  console.log('the web view offers:', JSON.stringify(offers));
  await eventually(() => main.evaluate(() => !!document.querySelector('[data-testid="exercise-intro"]')), {
    what: 'the intro card',
  });
  await shot('gtk-lesson-intro');
  const key = (k, init = {}) =>
    main.evaluate(
      ([k, init]) =>
        window.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init })),
      [k, init],
    );
  // The exercise shown (its id and kind), and whether its feedback bar is up; the bar stands below the
  // exercise it answers.
  const screen = () =>
    main.evaluate(() => {
      const exercise = document.querySelector('[data-exercise-id]');
      return {
        id: exercise?.dataset.exerciseId ?? null,
        kind: exercise?.querySelector('[data-testid^="exercise-"]')?.dataset.testid ?? null,
        feedback: !!document.querySelector('[data-testid="feedback-bar"]'),
      };
    });
  const moved_on = async (from, what) => {
    const was = JSON.stringify(from);
    return eventually(
      async () => {
        const now = await screen();
        return JSON.stringify(now) !== was && now;
      },
      { what },
    );
  };
  // Two intro cards, then the first quick check: answered with a key, which plays a sound.
  const first = await screen();
  await key('Enter');
  await moved_on(first, 'the second intro card');
  await key('Enter');
  await eventually(async () => (await screen()).kind === 'exercise-translate', { what: 'the quick check' });
  await shot('gtk-lesson-question');
  const started = Date.now();
  await key('1');
  await eventually(() => main.evaluate(() => !!document.querySelector('[data-testid="feedback-bar"]')), {
    what: 'the feedback bar',
  });
  console.log(`answer to feedback bar with sounds on: ${Date.now() - started} ms`);
  const audio = await main.evaluate(async () => {
    const ctx = new AudioContext();
    const state = ctx.state;
    await ctx.close();
    return { state };
  });
  console.log('a fresh audio context here starts as:', JSON.stringify(audio));
  await shot('gtk-lesson-feedback');
  // On to a typing screen, answering choices with 1 (right or wrong does not matter here; a wrong one comes
  // back later, so it takes a while). The typing screens come in the practice, before the matching and the
  // speed round. Each answer is followed by the screen it leads to.
  const trail = [];
  for (let step = 0, now = await screen(); step < 300 && now.kind !== 'exercise-write'; step++) {
    const before = now;
    trail.push(`${now.kind}${now.feedback ? '+feedback' : ''}`);
    if (now.feedback || now.kind === 'exercise-intro') await key('Enter');
    else if (['exercise-listen', 'exercise-translate', 'exercise-cloze'].includes(now.kind)) await key('1');
    else if (now.kind === 'exercise-build')
      await main
        .evaluate(() => document.querySelector('[role="group"][aria-label="Word tiles"] button')?.click())
        .then(() => key('Enter'));
    else throw new Error(`a screen this look does not answer: ${JSON.stringify(now)}`);
    now = await moved_on(before, `the screen after ${now.kind}${now.feedback ? "'s feedback" : ''}`);
  }
  if ((await screen()).kind === 'exercise-write') {
    const composing = await main.evaluate(async () => {
      const input = document.querySelector('[data-testid="exercise-write"] input');
      input.focus();
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(input, 'ねこ');
      input.dispatchEvent(new Event('input', { bubbles: true }));
      input.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }));
      input.dispatchEvent(
        new KeyboardEvent('keydown', {
          key: 'Enter',
          isComposing: true,
          keyCode: 229,
          bubbles: true,
          cancelable: true,
        }),
      );
      // Had the Enter been taken as an answer, the feedback bar would be up once the page has drawn it.
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return !document.querySelector('[data-testid="feedback-bar"]');
    });
    console.log(`Enter while composing leaves the answer unchecked: ${composing}`);
    await shot('gtk-lesson-write');
  } else throw new Error(`no typing screen came up after ${trail.join(', ')}`);
} finally {
  await desktop.stop();
  await server.stop();
  double.child.kill('SIGTERM');
}
