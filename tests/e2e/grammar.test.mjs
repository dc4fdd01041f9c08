// The grammar notebook in a real page of the program, signed in to the loopback double of the maker's
// service: the empty notebook and its sample scene, level and status filters, the drawer with its
// lesson streamed once and kept, arrow keys, the status switch, deleting a point, a regenerated lesson
// and a failed one tried again.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { eventually as until_true, until_passes as eventually } from './gtk_harness.mjs';
import { keep_screenshot, sign_in_from, use_talvenix_with_double } from './harness.mjs';

const SCREENSHOTS = process.env.SCREENSHOTS;

const { double, app, control, sql } = await use_talvenix_with_double();
const lesson_requests = async () =>
  (await control('requests')).filter(
    (r) => r.path === '/v1/chat/completions' && r.headers['x-talvenix-task'] === 'grammar',
  );

const screenshot = (page, name) => keep_screenshot(page, name);

const DAY = 86_400_000;
const now = Date.now();
const POINTS = [
  {
    id: 'g-tekara',
    pattern: '〜てから',
    name: 'After doing',
    explanation: 'Joins two actions: the second happens after the first.',
    level: 'JLPT N3',
    examples: [
      { text: 'ご飯を食べてから、出かけよう。', translation: "Let's go out after we eat.", source: 'Dragon Tale' },
    ],
    status: 'learning',
    at: now - 2 * DAY,
  },
  {
    id: 'g-masu',
    pattern: '〜ます',
    name: 'Polite verb ending',
    explanation: null,
    level: 'N5',
    examples: [],
    status: 'new',
    at: now - DAY,
  },
  {
    id: 'g-noni',
    pattern: '〜のに',
    name: 'Even though',
    explanation: null,
    level: 'N2',
    examples: [],
    status: 'known',
    at: now - 3 * DAY,
  },
];

const LESSON =
  '## 〜てから\n\nUse **てから** to say that one action happens *after* another.\n\n' +
  '| Form | Example |\n|---|---|\n| V-て + から | 食べてから |\n\n' +
  '1. 宿題をしてから遊ぶ。 — I play after doing homework.\n2. 手を洗ってから食べる。 — Wash your hands, then eat.\n\n' +
  'Common mistake: using the dictionary form before から.';

describe('the grammar notebook', () => {
  let page;
  const cards = () => page.locator('[role="button"]').filter({ hasText: 'seen ×' });

  before(async () => {
    await control('reset', {});
    page = await app.open_onboarded({ targetLang: 'ja', nativeLang: 'en' }, { width: 1280, height: 860 });
    await sign_in_from(page);
    await page.evaluate(() => (window.location.hash = '#/grammar'));
  });

  after(async () => {
    await page?.close();
    double.child.kill('SIGTERM');
  });

  it('explains an empty notebook with the three steps and a way to start', async () => {
    await page.getByText('while you play').waitFor({ timeout: 30_000 });
    await page.getByText('together with the exact Japanese line you met it in.', { exact: false }).waitFor();
    await page.getByText('It lands here').waitFor();
    await page.getByRole('button', { name: 'Open Lens', exact: true }).waitFor();
    await page.getByRole('button', { name: 'Try a sample scene' }).waitFor();
    await screenshot(page, 'grammar-empty');
  });

  it('tries a sample scene from the empty notebook: the Lens in the window reads it', async () => {
    await control('clear', {});
    await page.getByRole('button', { name: 'Try a sample scene' }).click();
    const lens = page.getByTestId('lens-embedded');
    const failed = page.locator('[data-sonner-toast][data-type="error"]');
    // The Lens opens once the picture is read, and the first read loads the OCR engines: seconds on a
    // quiet machine, minutes on a busy one.
    await lens.or(failed).first().waitFor({ timeout: 300_000 });
    assert.deepEqual(await failed.allTextContents(), []);
    await page.waitForSelector('[data-testid="lens-embedded"] [data-word]', { timeout: 180_000 });
    const texts = await page.$$eval('[data-testid="lens-embedded"] [data-word]', (all) =>
      all.map((b) => b.dataset.text).join(''),
    );
    for (const word of ['遺跡', '長老']) assert.ok(texts.includes(word), `${word} in ${texts}`);
    // The Japanese scene is built in: no model was asked to write it.
    assert.deepEqual(
      (await control('requests')).filter((r) => r.headers['x-talvenix-task'] === 'sample'),
      [],
    );
    await page.getByTestId('lens-topbar').getByRole('button', { name: 'Close', exact: true }).click();
    await lens.waitFor({ state: 'detached' });
    await page.getByText('while you play').waitFor();
  });

  it('lists the points with counts, and an N3 point is found under B1–B2', async () => {
    for (const p of POINTS) {
      await sql(
        'execute',
        `INSERT INTO grammar (id, lang, key, pattern, name, explanation, level, examples, seen, status, created_at, updated_at)
         VALUES ($1, 'ja', $2, $3, $4, $5, $6, $7, 2, $8, $9, $9)`,
        [p.id, p.pattern, p.pattern, p.name, p.explanation, p.level, JSON.stringify(p.examples), p.status, p.at],
      );
    }
    await page.evaluate(() => (window.location.hash = '#/'));
    await page.evaluate(() => (window.location.hash = '#/grammar'));
    await eventually(async () => assert.equal(await cards().count(), 3));
    await page.getByText('3 patterns', { exact: true }).waitFor();
    await page.getByText('3 new patterns this week', { exact: true }).waitFor();
    await page.locator('mark', { hasText: 'てから' }).waitFor();
    await screenshot(page, 'grammar-list');

    await page.getByRole('button', { name: 'B1–B2' }).click();
    await eventually(async () =>
      assert.deepEqual(await cards().locator('[lang="ja"]').first().allTextContents(), ['〜てから']),
    );
    await eventually(async () => assert.equal(await cards().count(), 2));
    await page.getByText('2 of 3').waitFor();
    await page.getByRole('button', { name: 'All levels' }).click();

    await page.getByRole('textbox', { name: 'Search patterns or examples' }).fill('dragon');
    await eventually(async () => assert.equal(await cards().count(), 1));
    await page.getByRole('textbox', { name: 'Search patterns or examples' }).fill('nothing like this');
    await page.getByText('No patterns match').waitFor();
    await page.getByRole('button', { name: 'Clear filters' }).click();
    await eventually(async () => assert.equal(await cards().count(), 3));
  });

  it('streams a lesson once when a point is opened, keeps it, and asks nothing when it is opened again', async () => {
    await control('task', { task: 'grammar', reply: LESSON, times: 1 });
    await cards().filter({ hasText: '〜てから' }).click();
    const drawer = page.getByRole('dialog');
    await drawer.getByText('Grammar point').waitFor();
    await drawer.getByText('Common mistake').waitFor({ timeout: 15_000 });
    await drawer.locator('table').waitFor();
    await eventually(async () => {
      const [row] = await sql('select', "SELECT explanation FROM grammar WHERE id = 'g-tekara'");
      assert.equal(row.explanation, LESSON);
    });
    assert.equal((await lesson_requests()).length, 1);
    assert.match((await lesson_requests())[0].text, /They met it in: «ご飯を食べてから、出かけよう。»/);
    await screenshot(page, 'grammar-drawer');

    await page.keyboard.press('Escape');
    await drawer.waitFor({ state: 'hidden' });
    await page.reload();
    await page.evaluate(() => (window.location.hash = '#/grammar'));
    await cards().filter({ hasText: '〜てから' }).click();
    await drawer.getByText('Common mistake').waitFor();
  });

  it('switches the status, pages with the arrow keys and deletes a point after asking', async () => {
    const drawer = page.getByRole('dialog');
    await drawer.getByRole('button', { name: /^Known/ }).click();
    await eventually(async () => {
      const [row] = await sql('select', "SELECT status FROM grammar WHERE id = 'g-tekara'");
      assert.equal(row.status, 'known');
    });
    // the reopened point had its lesson: it asked for none
    assert.equal((await lesson_requests()).length, 1);

    await control('task', { task: 'grammar', reply: 'Short.', delay: 60_000 });
    await drawer.getByText('2 / 3').waitFor();
    await page.keyboard.press('ArrowLeft');
    await drawer.getByText('1 / 3').waitFor();
    await drawer.getByText('Polite verb ending').waitFor();
    await drawer.getByText('Writing a full lesson').waitFor();
    await drawer.getByRole('button', { name: 'Writing…' }).waitFor();

    await drawer.getByRole('button', { name: 'Delete' }).click();
    await page
      .getByRole('dialog', { name: 'Delete this grammar point and its examples?' })
      .getByRole('button', { name: 'Delete' })
      .click();
    await page.getByText('Grammar point deleted').waitFor();
    await eventually(async () =>
      assert.deepEqual(await sql('select', "SELECT id FROM grammar WHERE id = 'g-masu'"), []),
    );
    await eventually(async () => assert.equal(await cards().count(), 2));
  });

  it('regenerates a lesson: the new one streams in, replaces the stored one and is kept', async () => {
    await control('clear', {});
    const NEW_LESSON =
      '## 〜てから, once more\n\nてから links two actions in order: the first is finished before the second starts.\n\n' +
      '- 起きてから顔を洗う。 — I wash my face after getting up.\n- 着いてから電話する。 — I will call after I arrive.\n\n' +
      'Contrast with 〜たあとで, which stresses the time after an action rather than the order of two steps.';
    const words = NEW_LESSON.match(/\S+\s*/g);
    const half = Math.floor(words.length / 2);
    // Half the lesson at once, the rest a moment later: the half is seen while it is written.
    const pieces = [
      ...words.slice(0, half).map((text) => ({ text })),
      { text: words.slice(half).join(''), delay: 5_000 },
    ];
    await control('task', { task: 'grammar', pieces, times: 1 });
    await cards().filter({ hasText: '〜てから' }).click();
    const drawer = page.getByRole('dialog');
    await drawer.getByText('Common mistake').waitFor();

    await drawer.getByRole('button', { name: 'Regenerate' }).click();
    await drawer.getByText('links two actions in order').waitFor();
    assert.equal(await drawer.getByRole('button', { name: 'Writing…' }).isDisabled(), true);
    assert.equal(await drawer.getByText('Common mistake').count(), 0);
    await drawer.getByText('Contrast with', { exact: false }).waitFor({ timeout: 30_000 });
    await drawer.getByRole('button', { name: 'Regenerate' }).waitFor();
    await eventually(async () => {
      const [row] = await sql('select', "SELECT explanation FROM grammar WHERE id = 'g-tekara'");
      assert.equal(row.explanation, NEW_LESSON);
    });
    assert.equal((await lesson_requests()).length, 1);
    await page.keyboard.press('Escape');
    await drawer.waitFor({ state: 'hidden' });
  });

  it("shows a lesson's error with Retry, and the retried lesson is kept", async () => {
    await control('clear', {});
    await control('task', { task: 'grammar', status: 500, detail: 'The model is resting.' });
    await cards().filter({ hasText: '〜のに' }).click();
    const drawer = page.getByRole('dialog');
    await drawer.getByText('The model is resting.').waitFor({ timeout: 30_000 });
    await drawer.getByText('No lesson yet.').waitFor();
    await screenshot(page, 'grammar-drawer-error');

    const NONI =
      '## 〜のに\n\nのに means "even though": the result goes against what the first part leads you to expect.\n\n' +
      '1. 勉強したのに、忘れた。 — I studied, yet I forgot.\n2. 呼んだのに、来なかった。 — I called, but they did not come.\n\n' +
      'It often carries surprise or regret; use けど for a neutral "but".';
    await control('task', { task: 'grammar', reply: NONI, times: 1 });
    await drawer.getByRole('button', { name: 'Retry' }).click();
    await drawer.getByText('carries surprise or regret', { exact: false }).waitFor({ timeout: 30_000 });
    assert.equal(await drawer.getByText('The model is resting.').count(), 0);
    await eventually(async () => {
      const [row] = await sql('select', "SELECT explanation FROM grammar WHERE id = 'g-noni'");
      assert.equal(row.explanation, NONI);
    });
    assert.equal((await lesson_requests()).length, 2);
    await page.keyboard.press('Escape');
    await drawer.waitFor({ state: 'hidden' });
    await cards().filter({ hasText: '〜のに' }).getByText('Full lesson saved').waitFor();
  });
});
