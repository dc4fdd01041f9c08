// The translator, grammar notebook and journal in the desktop program under Xvfb, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix SHOTS=/tmp/shots node bench/looks/study_pages_gtk_look.mjs
// Saves screenshots of ruby readings, the grammar drawer, a recap being written and an open entry, and
// checks the copy buttons and "Copy story" through the web view's clipboard: real clicks, then a real
// Ctrl+V into the translator's input.
import { eventually } from '../../tests/e2e/gtk_harness.mjs';
import { start_look } from './gtk_look.mjs';
import { double_control, service_double_env, start_double } from '../../tests/e2e/harness.mjs';

const double = await start_double();
const control = (route, body) => double_control(double.ports, route, body);
const { shots, server, desktop, shot } = await start_look('/tmp/talvenix-study-shots');

try {
  await desktop.start({
    settings: { onboarded: true, targetLang: 'ja', nativeLang: 'en' },
    env: service_double_env(double.ports),
  });
  const main = desktop.page('main');
  const xid = (await desktop.window('main')).xid;
  /** Presses the element that `selector` finds (optionally the one holding `text`): focused from the page,
   *  then a real Return key from xdotool (pointer clicks did not reach the web view under Xvfb here). */
  const click = async (selector, text) => {
    const found = await main.evaluate(
      ([selector, text]) => {
        const el = [...document.querySelectorAll(selector)].find((e) => !text || e.textContent.includes(text));
        if (!el) return false;
        el.scrollIntoView({ block: 'center' });
        el.focus();
        return document.activeElement === el;
      },
      [selector, text],
    );
    if (!found) throw new Error(`nothing to focus at ${selector} ${text ?? ''}`);
    await server.x('xdotool', ['key', 'Return']);
  };
  const has_text = (text) => main.evaluate((t) => document.body.textContent.includes(t), text);
  /** Pastes the clipboard into the emptied translator input and answers what arrived. */
  const paste_into_translator = async () => {
    await main.evaluate(() => (window.location.hash = '#/translator'));
    await eventually(() => main.evaluate(() => !!document.querySelector('textarea[aria-label="Text to translate"]')), {
      what: 'translator',
    });
    await click('textarea[aria-label="Text to translate"]');
    await server.x('xdotool', ['key', 'ctrl+a', 'BackSpace', 'ctrl+v']);
    return eventually(
      () => main.evaluate(() => document.querySelector('textarea[aria-label="Text to translate"]').value || null),
      {
        what: 'pasted text',
      },
    );
  };

  await main.evaluate(async () => {
    const code = await window.__VORN__.invoke('account_start', { email: 'look@example.com' });
    await window.__VORN__.invoke('account_verify', { email: 'look@example.com', code });
  });

  // Translator: a stored translation toward Japanese, restored from the history, shows readings as ruby.
  await main.evaluate(async () => {
    const entry = {
      id: 'h1',
      text: 'Welcome to the inn!',
      dir: 'toTarget',
      to: 'ja',
      lang: 'ja',
      native: 'en',
      at: Date.now() - 120_000,
      result: {
        detected: 'en',
        options: [
          { text: '宿屋へようこそ', reading: 'やどやへようこそ', note: 'What an innkeeper says.', register: 'polite' },
          {
            text: 'いらっしゃいませ、旅の方！',
            reading: 'いらっしゃいませ、たびのかた！',
            note: 'Shop greeting.',
            register: 'formal',
          },
        ],
        words: [],
        explain: '宿屋 is an old word for an inn, common in games.',
      },
    };
    // The page opens the library as it starts; opened here too, the rows cannot come before it.
    await window.__VORN__.invoke('plugin:sql|load', { db: 'sqlite:vorn.db' });
    await window.__VORN__.invoke('plugin:sql|execute', {
      db: 'sqlite:vorn.db',
      query: "INSERT OR REPLACE INTO kv (key, value) VALUES ('translator.history', $1)",
      values: [JSON.stringify([entry])],
    });
    window.location.hash = '#/translator';
  });
  await control('task', {
    task: 'translate',
    match: 'Pick up to 8 words',
    reply: JSON.stringify({ words: [{ t: '宿屋', r: 'やどや', g: 'inn' }] }),
  });
  await eventually(() => has_text('Recent translations'), { what: 'history' });
  await click('[role="button"][tabindex="0"]', 'Welcome to the inn!');
  await eventually(() => main.evaluate(() => !!document.querySelector('ruby rt')), { what: 'ruby' }).catch(
    async (error) => {
      await shot('gtk-translator-failed');
      throw error;
    },
  );
  await shot('gtk-translator-ruby');

  // The copy button writes through the web view's clipboard (or the shell's).
  await click('button[aria-label="Copy"]');
  await eventually(() => main.evaluate(() => !!document.querySelector('button[aria-label="Copied"]')), {
    what: 'Copied',
  });
  console.log('copy button pasted back:', JSON.stringify(await paste_into_translator()));

  // Grammar notebook and its drawer.
  await control('task', {
    task: 'grammar',
    pieces: [
      '## 〜てから\n\n',
      'Use **てから** for *after doing*.\n\n',
      '| Form | Example |\n|---|---|\n| V-て + から | 食べてから |\n',
    ].map((text) => ({ text, delay: 300 })),
  });
  await main.evaluate(async () => {
    const run = (query, values) =>
      window.__VORN__.invoke('plugin:sql|execute', { db: 'sqlite:vorn.db', query, values });
    const now = Date.now();
    await run(
      `INSERT INTO grammar (id, lang, key, pattern, name, explanation, level, examples, seen, status, created_at, updated_at)
       VALUES ('g1', 'ja', '〜てから', '〜てから', 'After doing', NULL, 'N3', $1, 2, 'learning', $2, $2)`,
      [
        JSON.stringify([
          { text: 'ご飯を食べてから、出かけよう。', translation: "Let's go out after we eat.", source: 'Dragon Tale' },
        ]),
        now,
      ],
    );
    window.location.hash = '#/grammar';
  });
  await eventually(() => has_text('After doing'), { what: 'grammar card' });
  await click('[role="button"][tabindex="0"]', '〜てから');
  await eventually(() => has_text('V-て + から'), { what: 'lesson streamed', timeout: 20_000 });
  await shot('gtk-grammar-drawer');
  await server.x('xdotool', ['key', 'Escape']);

  // Journal: a recap being written, then the open entry and "Copy story".
  const recap = {
    title: 'A night at the inn',
    summary: '勇者は宿屋に泊まった。一晩10ゴールドだった。',
    summaryTr: 'The hero stayed at the inn. It cost ten gold a night.',
    highlights: [
      { t: '宿屋', r: 'やどや', g: 'inn' },
      { t: '一晩', r: 'ひとばん', g: 'one night' },
    ],
    grammar: [{ pattern: '〜だった', explain: 'Past of だ.' }],
    quiz: [{ q: 'Where did the hero stay?', options: ['At the inn', 'In a cave'], answer: 0 }],
  };
  await control('task', {
    task: 'journal',
    pieces: JSON.stringify(recap)
      .match(/.{1,12}/gsu)
      .map((text) => ({ text, delay: 120 })),
  });
  await main.evaluate(async () => {
    const run = (query, values) =>
      window.__VORN__.invoke('plugin:sql|execute', { db: 'sqlite:vorn.db', query, values });
    const now = Date.now();
    await run(
      "INSERT INTO captures (id, lang, source, kind, text, created_at) VALUES ('m1', 'ja', 'Dragon Tale', 'screen', '宿屋へようこそ！一晩10ゴールドだよ。', $1)",
      [now - 60_000],
    );
    window.location.hash = '#/journal';
  });
  await eventually(() => has_text('ready to become today'), { what: 'today card' });
  await click('button', "Write today's recap");
  await eventually(async () => (await has_text('Writing your recap')) && (await has_text('勇者')), {
    what: 'recap in progress',
    timeout: 20_000,
  });
  await shot('gtk-journal-writing');
  await eventually(() => has_text('Words & phrases'), { what: 'entry open', timeout: 30_000 });
  await shot('gtk-journal-entry');
  await click('button[aria-label="Entry actions"]');
  await eventually(
    () =>
      main.evaluate(() =>
        [...document.querySelectorAll('[role="menuitem"]')].some((e) => e.textContent === 'Copy story'),
      ),
    { what: 'menu' },
  );
  await click('[role="menuitem"]', 'Copy story');
  await eventually(async () => (await has_text('Story copied')) || (await has_text("Couldn't copy")), {
    what: 'copy toast',
  });
  console.log('copy story toast:', (await has_text('Story copied')) ? 'Story copied' : "Couldn't copy");
  console.log('copy story pasted back:', JSON.stringify(await paste_into_translator()));
  console.log(`screenshots in ${shots}`);
} finally {
  await desktop.stop();
  await server.stop?.();
  double.child.kill('SIGTERM');
}
