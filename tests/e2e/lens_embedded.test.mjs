// The Lens inside the main window through the real program on its loopback backend, with no screen to
// capture: a pasted picture and the sample scene open there, the top bar counts what the learner knows,
// closing keeps the moment, a moment reopened from Home uses its stored translations, and a language
// without text recognition names the package that adds it.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { eventually } from './gtk_harness.mjs';
import { SCENE_GLOSS, panel_view_of_word, use_lens_scene } from './lens_scene.mjs';
import { GAME_SCENE, render_scene } from './x_screen.mjs';

const scene = await use_lens_scene({ scene: null });
const { app, scratch, control, ipc } = scene;
const shots = process.env.SCREENSHOTS ?? scratch;
mkdirSync(shots, { recursive: true });
const PICTURE = readFileSync(render_scene(scratch, GAME_SCENE)).toString('base64');

const GLOSS = SCENE_GLOSS;
const ENGLISH_SCENE = {
  speaker: 'Village Elder',
  lines: [
    'Welcome, traveler! We have been expecting you.',
    'They say ancient ruins lie in the northern forest.',
    'Be careful on the road.',
  ],
  choices: ['Accept', 'Decline'],
  quest: 'Quest: The Forgotten Ruins',
  hud: 'Health',
};
const POLISH_SCENE = {
  speaker: 'Starszy wioski',
  lines: [
    'Witaj, wędrowcze! Czekaliśmy na ciebie.',
    'Mówią, że w północnym lesie leżą dawne ruiny.',
    'Uważaj na drodze.',
  ],
  choices: ['Przyjmij', 'Odmów'],
  quest: 'Zadanie: Zapomniane ruiny',
  hud: 'Zdrowie',
};

describe('the Lens in the main window', () => {
  let page;
  const select = (sql, params = []) =>
    page.evaluate(([sql, params]) => window.__vorn_test__.db.db_select(sql, params), [sql, params]);
  const calls = () => page.evaluate(() => window.__main_calls);
  const chat_requests = async (task) =>
    (await control('requests')).filter(
      (r) => r.path === '/v1/chat/completions' && r.headers['x-talvenix-task'] === task,
    );
  const lens = () => page.getByTestId('lens-embedded');
  const bar = () => page.getByTestId('lens-topbar');
  const shot = (name) => page.screenshot({ path: path.join(shots, name) });

  /** Pastes the picture onto the page `times` times in one go, as Ctrl+V on the window would. */
  const paste = (times = 1) =>
    page.evaluate(
      ([base64, times]) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        for (let i = 0; i < times; i++) {
          const data = new DataTransfer();
          data.items.add(new File([bytes], 'screenshot.png', { type: 'image/png' }));
          document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
        }
      },
      [PICTURE, times],
    );

  /** Waits until the embedded Lens shows the picture's word buttons. */
  async function lens_ready() {
    await lens().waitFor({ timeout: 60_000 });
    // The first read loads the OCR engines: seconds on a quiet machine, far longer on a busy one.
    await page.waitForSelector('[data-testid="lens-embedded"] [data-word]', { timeout: 180_000 });
  }

  async function close_lens() {
    await bar().getByRole('button', { name: 'Close', exact: true }).click();
    await lens().waitFor({ state: 'detached' });
  }

  /** Every read screen's bytes (as a hash), language and session, and every OCR support question. */
  async function record_calls() {
    await page.evaluate(() => {
      const calls = (window.__main_calls = { reads: [], sessions: [], supports: 0 });
      // The bridge is frozen; the page looks it up on every call, so a copy with a recording invoke stands in.
      const bridge = window.__VORN__;
      window.__VORN__ = Object.freeze({
        ...bridge,
        invoke: (cmd, args, options) => {
          const reply = bridge.invoke(cmd, args, options);
          if (cmd === 'ocr_support') calls.supports += 1;
          if (cmd !== 'lens_image_bytes') return reply;
          let hash = 2166136261;
          for (const b of args) hash = Math.imul(hash ^ b, 16777619) >>> 0;
          calls.reads.push({ hash, size: args.length, lang: options?.headers?.['x-lang'] });
          return reply.then((session) => {
            calls.sessions.push(session.capture.id);
            return session;
          });
        },
      });
    });
  }

  before(async () => {
    await ipc('settings_set', {
      patch: { onboarded: true, targetLang: 'ja', nativeLang: 'en', lens: { autoSaveCaptures: false } },
    });
    await scene.sign_in('learner@example.com');
    await control('task', { task: 'gloss', reply: JSON.stringify(GLOSS) });
    await control('task', {
      task: 'word',
      reply: JSON.stringify({ lemma: '開ける', reading: 'あけた', gloss: 'to open' }),
    });
    page = await app.open_with_hook('index.html');
    await page.setViewportSize({ width: 1360, height: 860 });
    await page.getByRole('button', { name: 'Try a sample scene' }).waitFor({ timeout: 30_000 });
    await record_calls();
  });

  after(async () => {
    if (page) assert.deepEqual(app.errors_of(page), [], 'errors in the main page');
    await page?.close();
  });

  it('a pasted picture opens the Lens in the window: "Image", its language, the tips, no Freeze frame', async () => {
    await paste();
    await lens_ready();
    assert.equal(await bar().getByTestId('lens-source').textContent(), 'Image');
    // Both blocks get their gloss; then the language line loses its " · translating…".
    await eventually(async () => (await bar().getByTestId('lens-language').textContent()) === '🇯🇵 Japanese', {
      what: 'the language without a phase',
    });
    for (const name of ['Translate everything', 'Ask Talvenix', 'Bookmark this moment']) {
      assert.equal(await bar().getByRole('button', { name }).count(), 1, name);
    }
    assert.equal(await bar().getByRole('button', { name: 'Freeze frame' }).count(), 0);

    const tips = page.getByTestId('lens-tips');
    await page.waitForFunction(
      () => getComputedStyle(document.querySelector('[data-testid="lens-tips"]')).opacity === '1',
    );
    assert.equal(
      await tips.textContent(),
      'Hover peekClick explainS saveDrag phrase↑ sentenceT translate allA askEsc back to game',
    );
    assert.equal((await calls()).reads[0].lang, 'ja');
    await shot('embedded-lens.png');
  });

  it('saving a word moves the ring to "1 learning" and its tooltip counts it', async () => {
    const ring = bar().getByTestId('lens-ring');
    assert.match(await ring.textContent(), /^0 *0 learning\d+ new$/);
    await page.locator('[data-testid="lens-embedded"] [data-text*="開け"]').first().click();
    await page.getByTestId('word-panel').getByText('to open').first().waitFor();
    await page.waitForFunction(
      () => getComputedStyle(document.querySelector('[data-testid="word-popover"]')).opacity === '1',
    );
    assert.deepEqual(await page.evaluate(panel_view_of_word, '開け'), {
      reading: true,
      word_seen: true,
      reading_seen: true,
    });
    await shot('embedded-word.png');
    await page.keyboard.press('s');
    await page.getByText('Saved “開ける”').waitFor();
    await ring.getByText('1 learning').waitFor();
    await page.keyboard.press('Escape');
    await ring.hover();
    const tooltip = page.getByRole('tooltip');
    await tooltip.getByText('You know ~0% of this screen').waitFor();
    assert.match(await tooltip.textContent(), /0 known · 1 learning · \d+ new/);
    await shot('embedded-ring.png');
  });

  it('Tab along the top bar shows one tooltip at a time, even when the last one is still fading in', async () => {
    // In the page, so the second button is focused while the first one's tooltip is still fading in.
    const shown = await bar().evaluate(
      (bar) =>
        new Promise((resolve) => {
          const tips = () => [...document.querySelectorAll('[role="tooltip"]')].map((t) => t.textContent);
          const once = (name, then) => {
            const check = () => (tips().some((t) => t.startsWith(name)) ? then() : requestAnimationFrame(check));
            check();
          };
          bar.querySelector('[aria-label="Ask Talvenix"]').focus();
          once('Ask Talvenix', () => {
            bar.querySelector('[aria-label="Bookmark this moment"]').focus();
            once('Bookmark this moment', () => resolve(tips()));
          });
        }),
    );
    assert.deepEqual(shown, ['Bookmark this moment B']);
  });

  it('closing keeps the moment, as an image, although auto-save is off', async () => {
    const [id] = (await calls()).sessions;
    assert.deepEqual(await select('SELECT id FROM captures'), [], 'a word saved keeps no moment by itself');
    await close_lens();
    const [moment] = await eventually(
      async () => {
        const rows = await select('SELECT id, kind, analysis FROM captures');
        return rows.length > 0 && rows;
      },
      { what: 'the moment' },
    );
    assert.equal(moment.id, id);
    assert.equal(moment.kind, 'image');
    const blocks = Object.values(JSON.parse(moment.analysis).blocks);
    assert.ok(
      blocks.some((b) => b.translation === GLOSS.translation),
      moment.analysis,
    );
  });

  it('a moment reopened from Home shows its stored translations and sends no gloss', async () => {
    await control('clear', {});
    const [id] = (await calls()).sessions;
    // Home's "Recent moments" shows the moment as a tile with its picture.
    await page
      .getByRole('button')
      .filter({ has: page.locator(`img[src*="${id}"]`) })
      .click();
    await lens_ready();
    assert.equal(await bar().getByTestId('lens-source').textContent(), 'Image');
    await page.keyboard.press('t');
    await page.waitForFunction(
      (translation) => [...document.querySelectorAll('[data-card]')].some((c) => c.textContent === translation),
      GLOSS.translation,
    );
    // No block is being glossed and none was asked for.
    assert.equal(await bar().getByTestId('lens-language').textContent(), '🇯🇵 Japanese');
    assert.deepEqual(await chat_requests('gloss'), []);
    await shot('embedded-reopened.png');
    await page.keyboard.press('t');
    await close_lens();
  });

  it('the same picture pasted twice is read twice, into two moments; a paste during a read is dropped', async () => {
    const before = await calls();
    await paste(2);
    await lens_ready();
    assert.equal((await calls()).reads.length, before.reads.length + 1);
    await close_lens();
    await paste();
    await lens_ready();
    await close_lens();

    const { reads, sessions } = await calls();
    assert.equal(reads.length, before.reads.length + 2);
    assert.equal(new Set(reads.map((r) => r.hash)).size, 1, 'the same picture each time');
    assert.equal(new Set(sessions).size, sessions.length, 'a new capture for every read');
    await eventually(
      async () => {
        const rows = await select("SELECT id, image_path FROM captures WHERE kind = 'image'");
        return rows.length === sessions.length && new Set(rows.map((r) => r.image_path)).size === rows.length;
      },
      { what: 'one moment with its own picture per read' },
    );
  });

  it('the Japanese sample scene is painted the same every time and read without asking the AI', async () => {
    await control('clear', {});
    const before = (await calls()).reads.length;
    for (let i = 0; i < 2; i++) {
      await page.getByRole('button', { name: 'Try a sample scene' }).click();
      await lens_ready();
      if (i === 0) {
        const texts = await page.$$eval('[data-testid="lens-embedded"] [data-word]', (all) =>
          all.map((b) => b.dataset.text).join(''),
        );
        for (const word of ['遺跡', '長老', '体力']) assert.ok(texts.includes(word), `${word} in ${texts}`);
        await page.waitForFunction(
          () => getComputedStyle(document.querySelector('[data-testid="lens-tips"]') ?? document.body).opacity === '1',
        );
        await shot('embedded-sample-ja.png');
      }
      await close_lens();
    }
    const reads = (await calls()).reads.slice(before);
    assert.equal(reads.length, 2);
    assert.deepEqual(reads[0], reads[1]);
    assert.deepEqual(await chat_requests('sample'), []);
  });

  it('for Polish the scene is translated by the sample task, asked once with its prompt', async () => {
    await control('clear', {});
    await control('task', { task: 'sample', reply: JSON.stringify(POLISH_SCENE) });
    await ipc('settings_set', { patch: { targetLang: 'pl' } });
    await page.waitForFunction(() => window.__vorn_test__.settings.now().targetLang === 'pl');
    await page.getByRole('button', { name: 'Try a sample scene' }).click();
    await lens_ready();

    const sent = await chat_requests('sample');
    assert.equal(sent.length, 1);
    const body = JSON.parse(sent[0].text);
    assert.deepEqual(body.messages, [
      { role: 'system', content: 'You translate short video game dialogue. Reply with JSON only.' },
      {
        role: 'user',
        content: `Translate this RPG scene into Polish, keep the same JSON shape and tone:\n${JSON.stringify(ENGLISH_SCENE)}`,
      },
    ]);
    assert.ok(Math.abs(body.temperature - 0.3) < 1e-6, String(body.temperature));
    assert.equal((await calls()).reads.at(-1).lang, 'pl');
    const texts = await page.$$eval('[data-testid="lens-embedded"] [data-word]', (all) =>
      all.map((b) => b.dataset.text).join(' '),
    );
    assert.match(texts, /Zdrowie|ruiny|Witaj/);
    await shot('embedded-sample-pl.png');
    await close_lens();
  });

  // Each language is one the program cannot read here: Russian's data is a package away, Thai's is not offered.
  const NOTICES = [
    {
      lang: 'ru',
      title: "Talvenix can't read Russian yet",
      body:
        'Install the tesseract-ocr-rus package to add it (for example: sudo apt install tesseract-ocr-rus). ' +
        'The Lens notices it by itself when you come back.',
      recheck: true,
    },
    {
      lang: 'th',
      title: "The Lens can't read Thai on screen yet",
      body: "Your computer's built-in text recognition doesn't support Thai. Meanings and translations still work for text you paste in.",
      recheck: false,
    },
  ];
  it('keys pressed on the Lens stay in it: Review under it is neither shown nor graded, the deck page keeps its search', async () => {
    const execute = (sql, params = []) =>
      page.evaluate(([sql, params]) => window.__vorn_test__.db.db_execute(sql, params), [sql, params]);
    if (await lens().count()) await close_lens();
    const DAY = 86_400_000;
    const now = Date.now();
    await ipc('settings_set', { patch: { targetLang: 'ja' } });
    await page.waitForFunction(() => window.__vorn_test__.settings.now().targetLang === 'ja');
    await execute(
      `INSERT INTO items (id, lang, term, term_norm, meaning, created_at, updated_at) VALUES ('keys-item', 'ja', '鍵', '鍵', 'key', $1, $1)`,
      [now - 10 * DAY],
    );
    await execute(
      `INSERT INTO cards (id, item_id, template, due, stability, difficulty, elapsed_days, scheduled_days, learning_steps,
         reps, lapses, state, last_review, suspended) VALUES ('keys-card', 'keys-item', 'recognition', $1, 4, 5, 3, 4, 0, 3, 0, 2, $2, 0)`,
      [now - DAY, now - 5 * DAY],
    );
    await execute(
      `INSERT INTO decks (id, name, lang, created_at, updated_at) VALUES ('keys-deck', 'Keys', 'ja', $1, $1)`,
      [now],
    );
    await execute(`INSERT INTO deck_items (deck_id, item_id, added_at) VALUES ('keys-deck', 'keys-item', $1)`, [now]);
    const reviews = async () => (await select('SELECT COUNT(*) AS n FROM reviews'))[0].n;
    const graded = await reviews();

    await page.evaluate(() => (location.hash = '#/review'));
    await page.getByRole('button', { name: 'Start review' }).click();
    const show_answer = page.getByRole('button', { name: /Show answer/ });
    await show_answer.waitFor();
    await paste();
    await lens_ready();
    // Nothing selected in the Lens: none of these is the Lens's, and none may reach the card under it.
    for (const key of ['Space', 'Enter', '1', '4', 'e']) await page.keyboard.press(key);
    await bar().getByRole('button', { name: 'Close', exact: true }).waitFor();
    await close_lens();
    assert.equal(await page.getByTestId('review-meaning').count(), 0, 'the card was shown under the Lens');
    assert.equal(await page.getByRole('dialog').count(), 0, 'the item drawer opened under the Lens');
    assert.equal(await reviews(), graded);
    // The page's own keys work again once the Lens is closed.
    await page.keyboard.press('Space');
    await page.getByTestId('review-meaning').waitFor();

    await page.evaluate(() => (location.hash = '#/decks/keys-deck'));
    const search = page.getByRole('textbox', { name: 'Search this deck' });
    await search.waitFor({ timeout: 15_000 });
    await search.evaluate((input) => {
      window.__deck_search_focused = 0;
      input.addEventListener('focus', () => (window.__deck_search_focused += 1));
    });
    await paste();
    await lens_ready();
    await page.keyboard.press('/');
    await page.getByTestId('ask-panel').waitFor();
    assert.equal(await page.evaluate(() => window.__deck_search_focused), 0, 'the deck search took "/" from the Lens');
    await close_lens();
    await page.keyboard.press('/');
    await page.waitForFunction(() => window.__deck_search_focused === 1);
  });

  for (const c of NOTICES) {
    it(`a ${c.lang} Lens shows the notice: ${c.recheck ? 'the package to install and Check again' : 'no package, no Check again'}`, async () => {
      await ipc('settings_set', { patch: { targetLang: c.lang } });
      await page.waitForFunction((lang) => window.__vorn_test__.settings.now().targetLang === lang, c.lang);
      await paste();
      await lens_ready();
      const notice = page.getByTestId('ocr-notice');
      await notice.waitFor();
      const [title, body] = await notice.locator('p').allTextContents();
      assert.deepEqual({ title, body }, { title: c.title, body: c.body });
      const recheck = notice.getByRole('button', { name: 'Check again' });
      assert.equal(await recheck.count(), c.recheck ? 1 : 0);
      if (c.recheck) {
        const asked = (await calls()).supports;
        await recheck.click();
        await eventually(async () => (await calls()).supports === asked + 1, { what: 'a second support question' });
        await notice.waitFor();
      }
      await shot(`embedded-notice-${c.lang}.png`);
      await close_lens();
    });
  }
});
