// The lesson player through the real program on its loopback backend, signed in to the service double:
// the route's messages, a whole lesson answered screen by screen, a missed question coming back, the AI
// grader with its cache and its time limit, Replay, leaving mid-lesson, and the sounds setting.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { PAGES, invoke_in, keep_screenshot, painted_over_canvases, use_talvenix_with_double } from './harness.mjs';
import { init_page, learner } from './lesson_common.mjs';

// Set SCREENSHOTS to a folder to keep pictures of every screen.
const SCREENSHOTS = process.env.SCREENSHOTS;
const DECK = 'animals';

const { double, app, control, sql } = await use_talvenix_with_double();
const chat_requests = async (task) =>
  (await control('requests')).filter((r) => r.path === '/v1/chat/completions' && r.headers['x-talvenix-task'] === task);

const rows = (query, values) => sql('select', query, values);

// Sixteen Spanish words: two lessons of eight.
const WORDS = [
  ['perro', 'dog'],
  ['gato', 'cat'],
  ['caballo', 'horse'],
  ['vaca', 'cow'],
  ['oveja', 'sheep'],
  ['cerdo', 'pig'],
  ['conejo', 'rabbit'],
  ['pato', 'duck'],
  ['raton', 'mouse'],
  ['tigre', 'tiger'],
  ['leon', 'lion'],
  ['oso', 'bear'],
  ['lobo', 'wolf'],
  ['zorro', 'fox'],
  ['ciervo', 'deer'],
  ['mono', 'monkey'],
];
const sentence = (term) => `Veo ${term} aquí.`;
const translation = (meaning) => `I see the ${meaning} here.`;
const LESSON_REPLY = JSON.stringify({
  sentences: WORDS.slice(0, 8).map(([term, meaning]) => ({
    term,
    sentence: sentence(term),
    translation: translation(meaning),
  })),
});
// A meaning said in other words: the local rules cannot accept it.
const PARAPHRASE = 'a loyal canine friend';
const GRADE_NOTE = 'Close in spirit, but the word simply means "dog".';

async function seed() {
  await sql('load');
  await sql(
    'execute',
    "INSERT INTO decks (id, name, color, icon, lang, created_at, updated_at) VALUES ($1, 'Animals', 'emerald', NULL, 'es', 1, 1)",
    [DECK],
  );
  const later = Date.now() + 30 * 86_400_000;
  for (const [i, [term, meaning]] of WORDS.entries()) {
    await sql(
      'execute',
      `INSERT INTO items (id, lang, term, term_norm, meaning, status, created_at, updated_at) VALUES ($1, 'es', $2, $2, $3, 'learning', 1, 1)`,
      [term, term, meaning],
    );
    await sql('execute', 'INSERT INTO deck_items (deck_id, item_id, added_at) VALUES ($1, $2, $3)', [
      DECK,
      term,
      1000 + i,
    ]);
    // A recognition card that is not due: right lesson answers are logged without moving it.
    await sql(
      'execute',
      `INSERT INTO cards (id, item_id, template, due, stability, difficulty, elapsed_days, scheduled_days,
         learning_steps, reps, lapses, state, last_review, suspended)
       VALUES ($1, $2, 'recognition', $3, 20, 5, 0, 30, 0, 3, 0, 2, 1, 0)`,
      [`card-${term}`, term, later],
    );
  }
}

async function open_lesson(route, { seed = 7, times, clock = false } = {}) {
  return app.open(PAGES.main, {
    route,
    prepare: async (page) => {
      await page.addInitScript(init_page, { seed, times });
      if (clock) await page.clock.install();
      await page.setViewportSize({ width: 1280, height: 860 });
    },
  });
}

// Entry animations are finished first so the picture shows the screen as it settles.
const screenshot = (page, name) => keep_screenshot(page, name, { animations: 'disabled' });

const shot_taken = new Set();
/** One picture of each kind of screen. */
async function first_shot(page, name) {
  if (shot_taken.has(name)) return;
  shot_taken.add(name);
  await screenshot(page, name);
}

const { next_screen, answer, play, bar } = learner(WORDS, {
  lang: 'es',
  sentence,
  meaning_in: (text) => text.match(/I see the (.+) here\./)[1],
  shot: first_shot,
});
const text_of = (locator) => locator.innerText().then((t) => t.trim());

describe('the lesson player', () => {
  before(async () => {
    await control('reset', {});
    await seed();
    const set = await app.ipc('settings_set', {
      patch: { onboarded: true, targetLang: 'es', nativeLang: 'en', ui: { sound: true, reduceMotion: false } },
    });
    assert.equal(set.status, 200, set.body);
    const main = await app.open(PAGES.main);
    const start = await invoke_in(main, 'account_start', { email: 'learner@example.com' });
    const verified = await invoke_in(main, 'account_verify', { email: 'learner@example.com', code: start.value });
    assert.equal(verified.value?.signedIn, true, JSON.stringify(verified));
    await main.close();
    await control('task', { task: 'lesson', reply: LESSON_REPLY });
  });

  after(() => double.child.kill('SIGTERM'));

  it('says why a lesson cannot be played, and leads back to the path', async () => {
    const cases = [
      [
        `/lesson/${DECK}/1`,
        'This lesson is still locked',
        'Finish Lesson 1 first — each lesson unlocks the next.',
        `/paths?deck=${DECK}`,
      ],
      ['/lesson/nowhere/0', 'Deck not found', 'It may have been deleted.', '/paths'],
      [`/lesson/${DECK}/5`, 'Lesson not found', 'This path has 2 lessons right now.', `/paths?deck=${DECK}`],
    ];
    for (const [route, title, body, back] of cases) {
      const page = await open_lesson(route);
      const message = page.getByTestId('lesson-message');
      await message.getByRole('heading', { name: title }).waitFor();
      await message.getByText(body, { exact: true }).waitFor();
      await screenshot(page, `message-${title.split(' ')[0].toLowerCase()}`);
      await message.getByRole('button', { name: 'Back to path' }).click();
      await page.waitForFunction((back) => decodeURIComponent(location.hash) === `#${back}`, back);
      assert.deepEqual(app.errors_of(page), []);
      await page.close();
    }
  });

  it('leaves at once before anything was done, and asks once something was', async () => {
    const page = await open_lesson(`/lesson/${DECK}/0`);
    await next_screen(page, null);
    await page.keyboard.press('Escape');
    await page.waitForFunction((deck) => location.hash === `#/paths?deck=${deck}`, DECK);

    await page.goto(`${app.base}${app.page_path(PAGES.main)}#/lesson/${DECK}/0`);
    const first = await next_screen(page, null);
    assert.equal(first.kind, 'intro');
    await page.keyboard.press('Enter');
    await next_screen(page, first.id);
    await page.keyboard.press('Escape');
    const dialog = page.getByRole('dialog', { name: 'Leave this lesson?' });
    await dialog.getByText("Your answers so far won't complete the lesson.").waitFor();
    await dialog.getByText(/^You're \d+% through\. The XP you've earned is kept/).waitFor();
    await screenshot(page, 'quit-dialog');
    await dialog.getByRole('button', { name: 'Keep learning' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByTitle('Quit lesson (Esc)').click();
    await page.getByRole('dialog').getByRole('button', { name: 'Quit lesson' }).click();
    await page.waitForFunction((deck) => location.hash === `#/paths?deck=${deck}`, DECK);
    assert.deepEqual(await rows('SELECT * FROM lesson_progress'), []);
    assert.deepEqual(app.errors_of(page), []);
    await page.close();
  });

  it('plays lesson 1 to the end: misses come back, typed answers go to the grader once, and the result is saved', async () => {
    await control('task', {
      task: 'grade',
      reply: JSON.stringify({ correct: false, score: 0.3, feedback: GRADE_NOTE }),
    });
    await control('clear', {});
    const page = await open_lesson(`/lesson/${DECK}/0`, { clock: true });
    let paraphrased = 0;
    let chosen = null;
    const log = await play(page, {
      // The meaning of the first word typed as its meaning is written in other words each time it is asked.
      write: (term, to_native) => {
        if (!to_native || (chosen && chosen !== term)) return undefined;
        chosen = term;
        paraphrased++;
        return PARAPHRASE;
      },
    });

    const intros = log.filter((s) => s.kind === 'intro');
    assert.equal(intros.length, 8);
    const kinds = new Set(log.map((s) => s.kind));
    for (const kind of ['listen', 'translate', 'write', 'match', 'speed'])
      assert.ok(kinds.has(kind), `${kind} in ${[...kinds]}`);

    // Each miss comes back three to five screens later, marked as a review.
    const misses = log.map((s, i) => [s, i]).filter(([s]) => s.feedback?.startsWith('Not quite'));
    assert.ok(misses.length >= 1, 'the paraphrase was missed');
    for (const [missed, at] of misses) {
      const back = log.findIndex((s, i) => i > at && s.retry && s.term === missed.term);
      assert.ok(back - at >= 3 && back - at <= 5, `came back ${back - at} screens later`);
    }
    // The grader saw the paraphrase once; the second time the cached verdict answered, note and all.
    assert.ok(paraphrased >= 2, `paraphrased ${paraphrased} times`);
    const grades = await chat_requests('grade');
    assert.equal(grades.length, 1);
    const graded = log.filter((s) => s.typed === PARAPHRASE);
    for (const s of graded) assert.ok(s.feedback.includes(GRADE_NOTE), s.feedback);
    // Asked at most once: an earlier lesson of these words may have filled the AI cache already.
    const lesson_asks = (await chat_requests('lesson')).length;
    assert.ok(lesson_asks <= 1, `${lesson_asks} lesson requests`);

    // What the end screen shows is what was saved.
    const end = page.getByTestId('lesson-end');
    const saved = await rows('SELECT * FROM lesson_progress');
    assert.equal(saved.length, 1);
    assert.deepEqual([saved[0].deck_id, saved[0].lesson, saved[0].attempts], [DECK, 0, 1]);
    assert.ok(saved[0].best_score < 100);
    await end.getByTestId('lesson-score').getByText(`${saved[0].best_score}%`, { exact: true }).waitFor();
    // Past the XP's count-up.
    await page.clock.runFor(1_500);
    await screenshot(page, 'end-screen');
    const look = await painted_over_canvases(end.getByTestId('lesson-score'));
    assert.ok(look.canvases > 0, 'confetti was thrown');
    assert.ok(look.over, 'the score shows above the confetti');
    await end.getByText('Animals · Lesson 1').waitFor();
    await end.getByText('1 to keep an eye on').waitFor();
    const xp = Number((await text_of(end.getByText(/^\+\d+$/))).slice(1));
    const reviewed = await rows("SELECT DISTINCT item_id FROM reviews WHERE mode = 'lesson' ORDER BY item_id");
    assert.deepEqual(
      reviewed.map((r) => r.item_id),
      WORDS.slice(0, 8)
        .map(([t]) => t)
        .sort(),
    );
    const [activity] = await rows('SELECT lessons, xp FROM activity');
    assert.equal(activity.lessons, 1);
    // The lesson's XP plus the real reviews the misses caused.
    assert.ok(activity.xp >= xp, `${activity.xp} >= ${xp}`);
    assert.ok((await page.evaluate(() => window.__audioContexts)) === 1, 'one audio context for the page');
    assert.deepEqual(app.errors_of(page), []);

    // Replay: a new attempt without intro cards, sentences from the cache.
    await end.getByRole('button', { name: 'Replay' }).click();
    const again = await next_screen(page, null);
    assert.notEqual(again.kind, 'intro');
    assert.notEqual(again.kind, 'end');
    await page.getByTestId('lesson-progress').waitFor();
    assert.equal((await chat_requests('lesson')).length, lesson_asks);
    await page.close();
  });

  it('opens lesson 2 once lesson 1 is done', async () => {
    const page = await open_lesson(`/lesson/${DECK}/1`);
    const screen = await next_screen(page, null);
    assert.equal(screen.kind, 'intro');
    await page.getByText('1 / 8').waitFor();
    await page.close();
  });

  it('counts a typed answer wrong, without a note, when the grader is slower than its limit', async () => {
    await control('task', { task: 'grade', delay: 8_000, reply: JSON.stringify({ correct: true, feedback: 'Fine.' }) });
    const page = await open_lesson(`/lesson/${DECK}/1`, { times: { grade: 2_000 }, seed: 21 });
    let previous = null;
    for (let guard = 0; guard < 40; guard++) {
      const screen = await next_screen(page, previous);
      previous = screen.id;
      if (screen.kind !== 'write') {
        // Anything else is answered right until a typing question shows.
        await answer(page, screen, {});
        if (screen.kind !== 'intro') {
          await bar(page).waitFor();
          await page.keyboard.press('Enter');
          await bar(page).waitFor({ state: 'detached' });
        }
        continue;
      }
      const field = page.getByTestId('exercise-write').getByRole('textbox');
      await field.fill('something else entirely');
      await field.press('Enter');
      await page.getByText('Checking').waitFor();
      await first_shot(page, 'write-checking');
      await bar(page).waitFor();
      assert.equal(await bar(page).getAttribute('data-correct'), 'false');
      assert.equal(await text_of(bar(page)).then((t) => t.includes('Fine.')), false);
      await page.close();
      return;
    }
    assert.fail('no typing question came up');
  });

  it('makes no audio context with sounds off', async () => {
    const set = await app.ipc('settings_set', { patch: { ui: { sound: false } } });
    assert.equal(set.status, 200, set.body);
    const page = await open_lesson(`/lesson/${DECK}/0`);
    let previous = null;
    for (let answered = 0; answered < 3;) {
      const screen = await next_screen(page, previous);
      previous = screen.id;
      await answer(page, screen, {});
      if (screen.kind !== 'intro') {
        answered++;
        await bar(page).waitFor();
        await page.keyboard.press('Enter');
        await bar(page).waitFor({ state: 'detached' });
      }
    }
    assert.equal(await page.evaluate(() => window.__audioContexts), 0);
    await page.close();
    await app.ipc('settings_set', { patch: { ui: { sound: true } } });
  });
});
