// The Encounter popup through the real program on its loopback backend: previews of seeded words shown
// in the popup page, answers by digit and by typing (the grader behind the service double), what they
// write, and when the virtual popup hides again.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { eventually, until_passes } from './gtk_harness.mjs';
import {
  PAGES,
  double_control,
  invoke_in,
  keep_screenshot,
  service_double_env,
  start_double,
  use_talvenix,
} from './harness.mjs';
import { start_xvfb } from './x_screen.mjs';

// Set SCREENSHOTS to a folder to keep pictures of the popup.
const SCREENSHOTS = process.env.SCREENSHOTS;

const double = await start_double();
// A screen for the popup's placement.
const xvfb = start_xvfb();
const app = use_talvenix({ DISPLAY: await xvfb.display, ...service_double_env(double.ports) });
const control = (route, body) => double_control(double.ports, route, body);
const chat_requests = async () => (await control('requests')).filter((r) => r.path === '/v1/chat/completions');

const sql = (kind, query, values, window) => app.sql(kind, query, values, window);
const one = async (query, values) => (await sql('select', query, values))[0];
const visible = async () => JSON.parse((await app.ipc('plugin:window|is_visible', {}, { window: 'popup' })).body);

async function seed() {
  await sql('load');
  const now = Date.now();
  const items = [
    ['eat', 'eat', 'to eat', 'learning'],
    ['drink', 'drink', 'to drink', 'new'],
    ['sleep', 'sleep', 'to sleep', 'new'],
    ['walk', 'walk', 'to walk', 'new'],
    ['house', 'house', 'house', 'new'],
  ];
  for (const [id, term, meaning, status] of items) {
    await sql(
      'execute',
      `INSERT INTO items (id, lang, term, term_norm, meaning, status, created_at, updated_at)
       VALUES ($1, 'en', $2, $2, $3, $4, $5, $5)`,
      [id, term, meaning, status, now],
    );
  }
  // A New recognition card, due now.
  await sql(
    'execute',
    `INSERT INTO cards (id, item_id, template, due, stability, difficulty, elapsed_days, scheduled_days,
       learning_steps, reps, lapses, state, last_review, suspended)
     VALUES ('card-eat', 'eat', 'recognition', $1, 0, 0, 0, 0, 0, 0, 0, 0, NULL, 0)`,
    [now - 1000],
  );
}

const screenshot = (page, name) => keep_screenshot(page, name, { omitBackground: true });

describe('the Encounter popup', () => {
  let main;
  let popup;

  before(async () => {
    await control('reset', {});
    await seed();
    const set = await app.ipc('settings_set', { patch: { targetLang: 'en', nativeLang: 'en' } });
    assert.equal(set.status, 200, set.body);
    main = await app.open(PAGES.main);
    const start = await invoke_in(main, 'account_start', { email: 'learner@example.com' });
    const verified = await invoke_in(main, 'account_verify', { email: 'learner@example.com', code: start.value });
    assert.equal(verified.value?.signedIn, true, JSON.stringify(verified));
    popup = await app.open(PAGES.popup);
    await popup.setViewportSize({ width: 392, height: 300 });
    await popup.waitForFunction(() => document.documentElement.dataset.popupListening === 'true');
  });

  after(async () => {
    // The double and the screen go whatever the check finds: left running, they keep this file from ending.
    try {
      if (popup) assert.deepEqual(app.errors_of(popup), [], 'errors in the popup page');
    } finally {
      await popup?.close();
      await main?.close();
      double.child.kill('SIGTERM');
      xvfb.server.kill('SIGTERM');
    }
  });

  /** Previews an item from the main window and waits until the popup page shows its quiz. */
  async function preview(itemId, form = 'eat') {
    assert.deepEqual(await invoke_in(main, 'encounter_preview', { itemId, form }), { value: null });
    // A missing item closes the popup at once: it may already be hidden when the command returns.
    if (itemId === 'missing') return;
    assert.equal(await visible(), true);
    await popup.getByTestId('encounter-quiz').waitFor({ timeout: 10_000 });
  }

  async function right_digit(meaning = 'to eat') {
    const choices = popup.locator('[data-testid="encounter-quiz"] button:has(span.line-clamp-2)');
    // The quiz shows before its choices, which come once the other meanings are loaded.
    await choices.first().waitFor();
    const options = await choices.allTextContents();
    const index = options.findIndex((text) => text.endsWith(meaning));
    assert.ok(index >= 0, JSON.stringify(options));
    return String(index + 1);
  }

  async function hidden_after(started) {
    await eventually(async () => (await visible()) === false, { what: 'the popup hidden' });
    return Date.now() - started;
  }

  async function type_answer(text) {
    const field = popup.getByPlaceholder('What does it mean?');
    await field.waitFor();
    await field.fill(text);
    await field.press('Enter');
  }

  const banner = () => popup.getByRole('status');

  it('a right digit writes the encounter, its review and XP, then hides the popup about 1.5 s later', async () => {
    await preview('eat');
    assert.equal(await popup.getByText('Pick one').count(), 1);
    assert.equal(await popup.getByText('Preview').count(), 1);
    await screenshot(popup, 'encounter-mc');
    const digit = await right_digit();
    await popup.keyboard.press(digit);
    const answered = Date.now();
    await banner().filter({ hasText: 'Correct!' }).waitFor();
    assert.match(await banner().textContent(), /\+4 XP/);
    await screenshot(popup, 'encounter-mc-right');

    const waited = await hidden_after(answered);
    assert.ok(waited >= 1400, `hidden ${waited} ms after the answer`);
    assert.deepEqual(await sql('select', 'SELECT kind, correct, answer, source FROM encounters'), [
      { kind: 'mc', correct: 1, answer: 'to eat', source: null },
    ]);
    assert.deepEqual(await one('SELECT enc_stage, enc_streak, enc_count FROM items WHERE id = $1', ['eat']), {
      enc_stage: 0,
      enc_streak: 1,
      enc_count: 1,
    });
    // 4 XP for the answer, 3 for the New card's first review.
    assert.deepEqual(await one('SELECT encounters, xp, reviews FROM activity'), { encounters: 1, xp: 7, reviews: 1 });
  });

  it('a second right answer promotes the word to typed answers', async () => {
    await preview('eat');
    await popup.keyboard.press(await right_digit());
    await banner().filter({ hasText: "Nice — next time you'll type it" }).waitFor();
    await eventually(async () => (await one('SELECT enc_stage FROM items WHERE id = $1', ['eat'])).enc_stage === 1);
    await hidden_after(Date.now());
  });

  it('"To Eat!" is right without asking the grader', async () => {
    await control('clear', {});
    await preview('eat');
    assert.equal(await popup.getByText('Type it').count(), 1);
    await screenshot(popup, 'encounter-typed');
    await type_answer('To Eat!');
    await banner().filter({ hasText: 'Correct!' }).waitFor();
    assert.match(await banner().textContent(), /\+6 XP/);
    assert.deepEqual(await chat_requests(), []);
    await hidden_after(Date.now());
  });

  it('"food" goes to the grader, whose feedback is shown with the meaning', async () => {
    await control('task', {
      task: 'grade',
      reply: JSON.stringify({ correct: false, score: 0.1, feedback: '"Food" is a noun; the word is the verb.' }),
    });
    await control('clear', {});
    await preview('eat');
    await type_answer('food');
    await banner().filter({ hasText: '"Food" is a noun; the word is the verb.' }).waitFor();
    assert.equal(await popup.getByText('Answer:').count(), 1);
    await screenshot(popup, 'encounter-typed-wrong');
    const requests = await chat_requests();
    assert.equal(requests.length, 1);
    assert.equal(requests[0].headers['x-talvenix-task'], 'grade');
    assert.equal(JSON.parse(requests[0].text).temperature, 0);
    assert.match(requests[0].text, /food/);
    // The banner shows the grade as the answer is being written.
    await until_passes(async () =>
      assert.deepEqual(await one('SELECT enc_stage, enc_streak FROM items WHERE id = $1', ['eat']), {
        enc_stage: 0,
        enc_streak: 0,
      }),
    );
    await hidden_after(Date.now());
  });

  it('a graduating answer sets the word known, suspends its cards and empties the watch list', async () => {
    await sql('execute', 'UPDATE items SET enc_stage = 1, enc_streak = 1 WHERE id = $1', ['eat']);
    const listed = await app.ipc('watch_set_terms', { terms: [{ itemId: 'eat', forms: ['eat'] }] });
    assert.equal(JSON.parse(listed.body).terms, 1);
    await preview('eat');
    await type_answer('eat');
    await banner().filter({ hasText: 'Mastered! Moved to Known 🎉' }).waitFor();
    await screenshot(popup, 'encounter-graduated');
    await eventually(async () => (await one('SELECT status FROM items WHERE id = $1', ['eat'])).status === 'known');
    await eventually(async () => JSON.parse((await app.ipc('watch_status')).body).terms === 0, {
      what: 'the watch list emptied',
    });
    assert.deepEqual(await sql('select', 'SELECT suspended FROM cards WHERE item_id = $1', ['eat']), [
      { suspended: 1 },
    ]);
    assert.deepEqual(await one('SELECT enc_stage, enc_streak FROM items WHERE id = $1', ['eat']), {
      enc_stage: 0,
      enc_streak: 0,
    });
    await hidden_after(Date.now());
  });

  it('an untouched quiz closes after /encounters/autoDismissSec with nothing written', async () => {
    await app.ipc('settings_set', { patch: { encounters: { autoDismissSec: 2 } } });
    const before = await one('SELECT COUNT(*) AS n FROM encounters');
    await preview('house', 'house');
    const shown = Date.now();
    const waited = await hidden_after(shown);
    assert.ok(waited >= 1500, `closed after ${waited} ms`);
    assert.deepEqual(await one('SELECT COUNT(*) AS n FROM encounters'), before);
    await app.ipc('settings_set', { patch: { encounters: { autoDismissSec: 25 } } });
  });

  it('an item that does not exist closes the popup at once', async () => {
    await preview('missing');
    await hidden_after(Date.now());
    assert.equal(await popup.getByTestId('encounter-quiz').count(), 0);
  });

  it('a preview right after an answer is still showing 2 s later', async () => {
    await preview('house', 'house');
    await popup.keyboard.press(await right_digit('house'));
    await banner().filter({ hasText: 'Correct!' }).waitFor();
    await preview('house', 'house');
    const shown = Date.now();
    // The answer's close delay (1.5 s) passes while the new quiz shows.
    while (Date.now() - shown < 2000) {
      assert.equal(await visible(), true, `hidden ${Date.now() - shown} ms after the second preview`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.equal(await popup.getByRole('status').count(), 0, 'the new quiz is unanswered');
    await popup.keyboard.press('Escape');
    await hidden_after(Date.now());
  });

  it('the Encounters notice replaces a showing quiz and closes 1.8 s later', async () => {
    await preview('house', 'house');
    await app.emit('popup://toast', { kind: 'encounters', enabled: true, terms: 3 }, 'popup');
    const sent = Date.now();
    await popup.getByTestId('encounter-toast').waitFor();
    assert.match(
      await popup.getByTestId('encounter-toast').textContent(),
      /Encounters on.*Watching for 3 words you're learning/,
    );
    assert.equal(await popup.getByTestId('encounter-quiz').count(), 0);
    await screenshot(popup, 'encounter-toast');
    const waited = await hidden_after(sent);
    assert.ok(waited >= 1700, `hidden ${waited} ms after the notice`);
  });
});
