// What the lesson tests and the lesson benchmark share: the page's init script (seeded random source, speech
// recorder, audio-context counter) and a learner who answers each lesson screen from a word list.
import assert from 'node:assert/strict';

/** What each page gets before its scripts: a seeded random source, a speech recorder, an audio-context counter. */
export function init_page({ seed, times }) {
  window.__talvenixRandomSeed = seed;
  if (times) window.__talvenixLessonTimes = times;
  window.__spoken = [];
  const synth = {
    speaking: false,
    pending: false,
    paused: false,
    speak(u) {
      window.__spoken.push({ text: u.text, rate: u.rate });
      setTimeout(() => u.dispatchEvent(new Event('end')), 30);
    },
    cancel() {},
    pause() {},
    resume() {},
    getVoices: () => [],
    addEventListener() {},
    removeEventListener() {},
  };
  Object.defineProperty(window, 'speechSynthesis', { value: synth, configurable: true });
  window.__audioContexts = 0;
  const Real = window.AudioContext;
  window.AudioContext = class extends Real {
    constructor(...args) {
      super(...args);
      window.__audioContexts += 1;
    }
  };
}

/**
 * A learner who knows the words: `words` is a list of [term, meaning] in language `lang`; `sentence(term)`
 * is the AI's example sentence of a term and `meaning_in(translation)` the meaning its translation names;
 * `shot(page, name)` is called on each kind of screen.
 */
export function learner(words, { lang, sentence, meaning_in, shot = async () => {} }) {
  const TERM_OF = new Map(words.map(([t, m]) => [m, t]));
  const MEANING_OF = new Map(words);
  const bar = (page) => page.getByTestId('feedback-bar');

  /** The screen now showing: its exercise id and kind, once it differs from `previous`. */
  async function next_screen(page, previous) {
    const handle = await page.waitForFunction(
      (prev) => {
        if (document.querySelector('[data-testid="lesson-end"]')) return { kind: 'end' };
        const box = document.querySelector('[data-exercise-id]');
        const view = box?.querySelector('[data-testid^="exercise-"]');
        if (!box || !view || document.querySelector('[data-testid="feedback-bar"]')) return null;
        const id = `${box.dataset.exerciseId}:${view.dataset.testid}`;
        return id === prev ? null : { id, kind: view.dataset.testid.replace('exercise-', '') };
      },
      previous,
      { timeout: 20_000 },
    );
    return handle.jsonValue();
  }

  const text_of = (locator) => locator.innerText().then((t) => t.trim());
  /** The meaning inside curly quotes on a screen. */
  const quoted = async (view) => (await text_of(view)).match(/“(.+?)”/)[1];

  async function pick(page, view, wanted) {
    const choices = await view.getByRole('group', { name: 'Choices' }).getByRole('button').allInnerTexts();
    const index = choices.findIndex(
      (c) => c.split('\n').slice(1).join(' ').trim() === wanted || c.includes(`\n${wanted}`),
    );
    assert.ok(index >= 0, `${wanted} in ${JSON.stringify(choices)}`);
    await page.keyboard.press(String(index + 1));
  }

  /** The lesson word shown as the screen's big term. */
  async function shown_term(view) {
    const text = await text_of(view.locator(`[lang="${lang}"]`).first());
    return text.split('\n')[0];
  }

  /**
   * Answers the screen as a learner who knows every word would, except where `plan` says otherwise.
   * Returns what it did, for the checks.
   */
  async function answer(page, screen, plan) {
    const view = page.getByTestId(`exercise-${screen.kind}`);
    await shot(page, screen.kind);
    const retry = await view.getByText('Mistake review').isVisible();
    switch (screen.kind) {
      case 'intro':
        await page.keyboard.press('Enter');
        return { retry };
      case 'listen': {
        // Ask for the word again and take what is said now.
        const before = await page.evaluate(() => window.__spoken.length);
        await page.keyboard.press('Space');
        await page.waitForFunction((n) => window.__spoken.length > n, before);
        const said = await page.evaluate(() => window.__spoken.at(-1).text);
        await pick(page, view, said);
        return { retry, term: said };
      }
      case 'translate': {
        const to_native = await view.getByText('What does this mean?').isVisible();
        if (to_native) {
          const term = await shown_term(view);
          await pick(page, view, MEANING_OF.get(term));
          return { retry, term };
        }
        const term = TERM_OF.get(await quoted(view));
        await pick(page, view, term);
        return { retry, term };
      }
      case 'cloze': {
        const meaning = meaning_in(await text_of(view.locator('p.italic')));
        await pick(page, view, TERM_OF.get(meaning));
        return { retry, term: TERM_OF.get(meaning) };
      }
      case 'build': {
        const meaning = meaning_in(await text_of(view.getByTestId('build-prompt')));
        const term = TERM_OF.get(meaning);
        for (const tile of sentence(term).split(' '))
          await view
            .getByRole('group', { name: 'Word tiles' })
            .getByRole('button', { name: tile, exact: true })
            .click();
        await page.keyboard.press('Enter');
        return { retry, term };
      }
      case 'write': {
        const to_native = (await view.getByText('Type the meaning').count()) > 0;
        const term = to_native ? await shown_term(view) : TERM_OF.get(await quoted(view));
        const field = view.getByRole('textbox');
        assert.equal(
          await field.evaluate((el) => el === document.activeElement),
          true,
          'the typing field has the focus',
        );
        const typed = plan.write?.(term, to_native, retry) ?? (to_native ? MEANING_OF.get(term) : term);
        await field.fill(typed);
        await field.press('Enter');
        return { retry, term, typed, to_native };
      }
      case 'match': {
        const left = await view.locator('.grid > div:first-child button').allInnerTexts();
        const right = await view.locator('.grid > div:last-child button').allInnerTexts();
        const clean = (t) => t.split('\n').slice(1).join(' ').trim();
        const keys = (t) => t.split('\n')[0].trim();
        for (const cell of left) {
          const meaning = MEANING_OF.get(clean(cell));
          const partner = right.find((r) => clean(r) === meaning);
          await page.keyboard.press(keys(cell));
          await page.keyboard.press(keys(partner));
        }
        return { retry };
      }
      case 'speed': {
        await view.getByTestId('speed-card').waitFor({ timeout: 10_000 });
        await shot(page, 'speed-card');
        for (let n = 0; n < 6; n++) {
          const card = await text_of(view.getByTestId('speed-card'));
          const [term, , meaning] = card
            .split('\n')
            .map((s) => s.trim())
            .filter(Boolean);
          await page.keyboard.press(MEANING_OF.get(term) === meaning ? 'ArrowRight' : 'ArrowLeft');
          // The next card never shows the same word.
          await page.waitForFunction(
            (term) => !document.querySelector('[data-testid="speed-card"]')?.innerText.startsWith(term),
            term,
          );
        }
        await view.getByTestId('speed-right').getByText('✓ 6').waitFor();
        await page.clock.runFor(31_000);
        await view.getByText("Time's up!").waitFor();
        await shot(page, 'speed-over');
        await page.clock.runFor(700);
        return { retry };
      }
      case 'waiting':
        await view.getByRole('button', { name: 'Skip this one' }).click();
        return { retry };
    }
    throw new Error(`unknown screen ${screen.kind}`);
  }

  /** Plays until the end screen; returns every screen with what was done on it. */
  async function play(page, plan = {}) {
    const log = [];
    let previous = null;
    for (let guard = 0; guard < 80; guard++) {
      const screen = await next_screen(page, previous);
      if (screen.kind === 'end') return log;
      previous = screen.id;
      const did = await answer(page, screen, plan);
      log.push({ ...screen, ...did });
      if (screen.kind !== 'intro' && screen.kind !== 'waiting') {
        await bar(page).waitFor();
        did.feedback = await text_of(bar(page));
        log.at(-1).feedback = did.feedback;
        await shot(page, `feedback-${(await bar(page).getAttribute('data-correct')) === 'true' ? 'right' : 'wrong'}`);
        await plan.on_feedback?.(log.at(-1));
        await page.keyboard.press('Enter');
        await bar(page).waitFor({ state: 'detached' });
      }
    }
    throw new Error('the lesson did not end');
  }

  return { next_screen, answer, play, bar, TERM_OF, MEANING_OF };
}
