// Sending words to Anki from the main window, against the AnkiConnect double: the settings' Anki section
// (address, connection test, target deck) and a deck sent through the page's own export, with the
// exact requests AnkiConnect receives and the toasts the user sees.
// Set SCREENSHOTS to a folder to keep pictures of the section.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { until_passes } from './gtk_harness.mjs';
import { PAGES, double_control, use_talvenix_with_double } from './harness.mjs';

const SCREENSHOTS = process.env.SCREENSHOTS;
const UNREACHABLE = "Can't reach Anki. Is Anki open with the AnkiConnect add-on installed?";
const { double, app } = await use_talvenix_with_double();
const anki_url = `http://127.0.0.1:${double.ports.anki}`;

const anki = (route, body) => double_control(double.ports, route, body, 'anki');
const bodies = async () => (await anki('requests')).map((r) => r.text);

// Where nothing listens: a port below 1024, which no test's own listener can be given. A port a test
// freed for it could be handed to another file's listener at the same time, which then answers.
const CLOSED_ADDRESS = 'http://127.0.0.1:1';

function saved() {
  return JSON.parse(readFileSync(path.join(app.folders.config, 'gg.vorn.desktop', 'settings.json'), 'utf8'));
}

/** Waits until `check` holds for the settings file (which may not be written yet). */
const saved_when = (check) =>
  until_passes(() => {
    const doc = saved();
    assert.ok(check(doc), `the settings file never matched: ${JSON.stringify(doc.anki)}`);
  });

describe('sending words to Anki', () => {
  let page;
  let seen_toasts = 0;

  /** Records every text a toast shows, in order, also the ones a later message replaces in place. */
  function record_toasts() {
    return page.evaluate(() => {
      window.__toasts = [];
      const shown = new WeakMap();
      new MutationObserver(() => {
        for (const toast of document.querySelectorAll('[data-sonner-toast]')) {
          const text = ['title', 'description'].map((part) => toast.querySelector(`[data-${part}]`)?.textContent ?? '');
          if (shown.get(toast) === text.join('\n')) continue;
          shown.set(toast, text.join('\n'));
          window.__toasts.push(text);
        }
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
  }

  /** Waits for a toast text after the ones already expected: the title, and the description when given. */
  async function expect_toast(title, description) {
    const found = await page
      .waitForFunction(
        ([from, title, description]) => {
          const at = window.__toasts.findIndex(
            (t, i) => i >= from && t[0] === title && (description === null || t[1] === description),
          );
          return at >= 0 && at + 1;
        },
        [seen_toasts, title, description ?? null],
        { timeout: 30_000 },
      )
      .catch(async (error) => {
        const shown = await page.evaluate((from) => window.__toasts.slice(from), seen_toasts);
        throw new Error(`no toast "${title}" came: ${JSON.stringify(shown)} (${error.message})`);
      });
    seen_toasts = await found.jsonValue();
  }

  /** A library deck with these words, oldest first, made through the page's own code. */
  function make_deck(name, words) {
    return page.evaluate(
      async ([name, words]) => {
        const { decks, items } = window.__vorn_test__;
        const id = await decks.create_deck({ name, lang: 'ja' });
        const ids = [];
        for (const word of words) ids.push((await items.save_item({ lang: 'ja', ...word })).item.id);
        await decks.add_to_deck(id, ids);
        return { id, name };
      },
      [name, words],
    );
  }

  const send = (deck) => page.evaluate((deck) => window.__vorn_test__.anki.send_deck_to_anki(deck), deck);

  before(async () => {
    const set = await app.ipc('settings_set', { patch: { onboarded: true, anki: { url: anki_url } } });
    assert.equal(set.status, 200, set.body);
    page = await app.open_with_hook(PAGES.main);
    await page.setViewportSize({ width: 1280, height: 860 });
    await record_toasts();
  });
  // Each test begins at the double's address and the default deck, whatever the one before left.
  beforeEach(async () => {
    await anki('reset', {});
    const set = await app.ipc('settings_set', { patch: { anki: { url: anki_url, deck: 'Talvenix' } } });
    assert.equal(set.status, 200, set.body);
    await page.waitForFunction((url) => window.__vorn_test__.settings.now().anki.url === url, anki_url);
  });
  after(async () => {
    // The browser logs each refused AnkiConnect call the tests provoke; the page itself says nothing.
    const refused = /Failed to load resource: .* 400 .*\/__ipc\/anki_connect\)$/;
    // The double goes whatever the check finds: left running, it keeps this file from ending.
    try {
      if (page)
        assert.deepEqual(
          app.errors_of(page).filter((e) => !refused.test(e)),
          [],
          'errors in the page',
        );
    } finally {
      await page?.close();
      double.child.kill('SIGTERM');
    }
  });

  it('the settings section tests the address and saves both fields exactly as typed', async () => {
    await page.evaluate(() => (location.hash = '#/settings#anki'));
    const section = page.locator('section#anki');
    await section
      .getByText('Send your words to Anki Desktop through the AnkiConnect add-on.')
      .waitFor({ timeout: 30_000 });
    const address = section.getByRole('textbox', { name: 'AnkiConnect address' });
    const deck = section.getByRole('textbox', { name: 'Target deck' });
    assert.equal(await address.inputValue(), anki_url);
    assert.equal(await deck.inputValue(), 'Talvenix');
    await section.getByText('Created automatically if missing').waitFor();

    await section.getByRole('button', { name: 'Test' }).click();
    await expect_toast('Connected to AnkiConnect v6');
    assert.deepEqual(await bodies(), ['{"action":"version","params":{},"version":6}']);
    if (SCREENSHOTS) await section.screenshot({ path: path.join(SCREENSHOTS, 'anki-section.png') });

    await address.fill(CLOSED_ADDRESS);
    await deck.fill('  My words ');
    await saved_when((s) => s.anki.url === CLOSED_ADDRESS && s.anki.deck === '  My words ');
    await section.getByRole('button', { name: 'Test' }).click();
    await expect_toast('Anki not reachable', UNREACHABLE);

    await address.fill('');
    await saved_when((s) => s.anki.url === '');
    await section.getByRole('button', { name: 'Test' }).click();
    await expect_toast('Anki not reachable', UNREACHABLE);
    if (SCREENSHOTS) await page.screenshot({ path: path.join(SCREENSHOTS, 'anki-section-page.png') });

    await address.fill(anki_url);
    await deck.fill('Talvenix');
    await saved_when((s) => s.anki.url === anki_url && s.anki.deck === 'Talvenix');
  });

  it('the deck page sends every word of its deck once, escaped, and a second send finds them all in Anki', async () => {
    const deck = await make_deck('deck-name', [
      { term: '食べる', reading: 'たべる', meaning: 'to eat', context: 'ご飯を<食べる> & 寝る' },
      { term: '犬', reading: '犬', meaning: 'dog "inu"' },
      { term: '猫', meaning: 'a <b>cat</b>' },
    ]);
    // The first send as a user makes it: the deck page's menu.
    await page.evaluate((id) => (location.hash = `#/decks/${id}`), deck.id);
    await page.getByRole('button', { name: 'More actions' }).click({ timeout: 30_000 });
    await page.getByRole('menuitem', { name: 'Send to Anki' }).click();
    await expect_toast('Added 3 cards to Anki', 'Deck “Talvenix::deck-name”');
    if (SCREENSHOTS) await page.screenshot({ path: path.join(SCREENSHOTS, 'anki-sent.png') });

    const sent = await bodies();
    assert.equal(sent[0], '{"action":"createDeck","params":{"deck":"Talvenix::deck-name"},"version":6}');
    assert.deepEqual(
      sent.map((b) => JSON.parse(b).action),
      ['createDeck', 'modelFieldNames', 'canAddNotes', 'addNotes'],
    );
    const { decks } = await anki('anki');
    assert.deepEqual(
      decks['Talvenix::deck-name'].map((n) => n.fields),
      [
        { Front: '食べる (たべる)', Back: 'to eat<br><i>ご飯を&lt;食べる&gt; &amp; 寝る</i>' },
        { Front: '犬', Back: 'dog "inu"' },
        { Front: '猫', Back: 'a &lt;b&gt;cat&lt;/b&gt;' },
      ],
    );
    const note = JSON.parse(sent[3]).params.notes[0];
    assert.deepEqual(
      [note.modelName, note.tags, note.options],
      ['Basic', ['vorn'], { allowDuplicate: false, duplicateScope: 'deck' }],
    );

    await send(deck);
    await expect_toast('Anki already has every word', '3 skipped as duplicates · Deck “Talvenix::deck-name”');
    assert.equal((await anki('anki')).decks['Talvenix::deck-name'].length, 3);
  });

  it('says so when Anki is closed, lacks the note type or refuses the deck', async () => {
    const deck = await make_deck('Verbs', [{ term: '走る', meaning: 'to run' }]);

    await page.evaluate((url) => window.__vorn_test__.settings.update({ anki: { url } }), CLOSED_ADDRESS);
    await send(deck);
    await expect_toast(
      "Anki isn't running",
      'Open Anki with the AnkiConnect add-on (code 5327243610), then try again.',
    );
    await page.evaluate((url) => window.__vorn_test__.settings.update({ anki: { url } }), anki_url);

    await anki('anki', { models: {} });
    await send(deck);
    await expect_toast(
      "Couldn't send to Anki",
      'Anki has no “Basic” note type. Add it under Tools → Manage Note Types.',
    );

    await anki('anki', { fail: { action: 'createDeck', error: 'deck name is invalid' } });
    await send(deck);
    await expect_toast("Couldn't send to Anki", 'AnkiConnect: deck name is invalid');
  });
});
