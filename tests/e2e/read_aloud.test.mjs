// Read-aloud through the real program and Home's word of the day: the Listen button speaks with a
// system voice in the language's tag and rate, or plays the cloud voice that the native side fetched
// from the ElevenLabs double once and keeps on disk. The page's speech synthesis and audio elements are
// recorded by a script that runs before the page's own.
import assert from 'node:assert/strict';
import { mkdir, readdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { silent_mp3 } from '../fixtures/silent_mp3.mjs';
import { eventually } from './gtk_harness.mjs';
import { PAGES, start_double, use_talvenix } from './harness.mjs';
import { SEED_WORD, SPEECH_PATH, WORD, speech_double, speech_requests } from './read_aloud_common.mjs';

const double = await start_double();
const app = use_talvenix({
  VORN_LOOPBACK_ONLY: '1',
  VORN_ELEVENLABS_BASE: `http://127.0.0.1:${double.ports.elevenlabs}`,
  ELEVENLABS_API_KEY: 'ek-e2e-read-aloud',
});
const DB = 'sqlite:vorn.db';
// The speech synthesis keeps its rate as a 32-bit float.
const RATE = Math.fround(0.95);
// Set SCREENSHOTS to a folder to keep a picture of the word of the day with its Listen button.
const SCREENSHOTS = process.env.SCREENSHOTS;

async function ipc(command, args) {
  const reply = await app.ipc(command, args);
  assert.equal(reply.status, 200, reply.body);
  return JSON.parse(reply.body);
}

// Runs before the page's scripts: every utterance handed to the speech synthesis, every audio element
// asked to play and every address fetched land in window.__spoken, __played and __fetched; the page
// loads its test hook.
function record_speech() {
  window.__VORN_HARNESS__ = true;
  window.__spoken = [];
  window.__played = [];
  window.__fetched = [];
  const fetch = window.fetch;
  window.fetch = (url, ...rest) => {
    window.__fetched.push(String(url));
    return fetch(url, ...rest);
  };
  const speak = SpeechSynthesis.prototype.speak;
  SpeechSynthesis.prototype.speak = function (utterance) {
    window.__spoken.push({ text: utterance.text, lang: utterance.lang, rate: utterance.rate });
    return speak.call(this, utterance);
  };
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    const entry = { src: this.src, rate: this.playbackRate, playing: false };
    window.__played.push(entry);
    this.addEventListener('playing', () => (entry.playing = true));
    return play.call(this);
  };
}

const recorded = (page) => page.evaluate(() => ({ spoken: window.__spoken, played: window.__played }));
const forget_recorded = (page) =>
  page.evaluate(() => {
    window.__spoken.length = 0;
    window.__played.length = 0;
  });
/** Waits until the button gives up its mark: speech ended, or its time ran out. */
const until_unmarked = (page) =>
  page.waitForFunction(() => document.querySelector('[title="Listen (Space)"]').ariaPressed === 'false', null, {
    timeout: 30_000,
  });
/** Changes a setting and waits until the page's copy has it. */
async function set_tts(page, tts) {
  await ipc('settings_set', { patch: { tts } });
  await page.waitForFunction((tts) => window.__vorn_test__.settings.now().tts.provider === tts.provider, tts, {
    timeout: 10_000,
  });
}

describe('read-aloud from a Listen button', () => {
  let page;
  let listen;

  before(async () => {
    await ipc('plugin:sql|load', { db: DB });
    await ipc('plugin:sql|execute', { db: DB, query: SEED_WORD.query, values: SEED_WORD.values() });
    await ipc('settings_set', { patch: { onboarded: true, targetLang: 'ja', userName: 'Kai' } });
    page = await app.open(PAGES.main, { prepare: (page) => page.addInitScript(record_speech) });
    await page.setViewportSize({ width: 1360, height: 860 });
    await page.waitForFunction(() => window.__vorn_test__ !== undefined, null, { timeout: 30_000 });
    listen = page.getByTitle('Listen (Space)');
    await listen.waitFor({ timeout: 30_000 });
  });

  after(async () => {
    // The browser logs the refused speech request of the test without a key; the page itself says nothing.
    const refused = /Failed to load resource: .* 400 .*\/__ipc\/ai_tts\)$/;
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

  it('speaks the word with a system voice in its language tag at rate 0.95, from the keyboard', async () => {
    await listen.focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__spoken.length === 1, null, { timeout: 10_000 });
    assert.deepEqual(await recorded(page), { spoken: [{ text: WORD, lang: 'ja-JP', rate: RATE }], played: [] });
    assert.equal(await listen.getAttribute('aria-pressed'), 'true');
    if (SCREENSHOTS) {
      await mkdir(SCREENSHOTS, { recursive: true });
      await page.screenshot({ path: path.join(SCREENSHOTS, 'listen-button.png') });
    }
    await until_unmarked(page);
  });

  it('with the cloud voice, two quick presses fetch the audio once and play nothing; the next press plays it from disk', async () => {
    await forget_recorded(page);
    await speech_double(double, 'reset', {});
    // The audio arrives only after a while, so that the second press lands while it is on its way.
    await speech_double(double, 'script', {
      method: 'POST',
      path: SPEECH_PATH,
      headers: { 'content-type': 'audio/mpeg' },
      chunks: [{ raw: silent_mp3().toString('base64'), delay: 3_000 }],
    });
    await set_tts(page, { provider: 'elevenlabs' });

    await listen.click();
    await eventually(async () => (await speech_requests(double)).length === 1, { what: 'the audio requested' });
    const pressed_again_at = Date.now();
    await listen.click();
    assert.equal(await listen.getAttribute('aria-pressed'), 'false');

    // The fetch completes natively and lands in the cache; the page drops it.
    const tts_folder = path.join(app.folders.cache, 'gg.vorn.desktop', 'tts');
    // The file is written to a temporary name first: only the finished .mp3 counts.
    const finished = async () => (await readdir(tts_folder).catch(() => [])).filter((name) => name.endsWith('.mp3'));
    await eventually(async () => (await finished()).length === 1, { what: 'the audio cached' });
    const [fetched] = await speech_requests(double);
    assert.ok(fetched.writes[0] > pressed_again_at, 'the second press came while the audio was on its way');
    assert.deepEqual(JSON.parse(fetched.text), { language_code: 'ja', model_id: 'eleven_flash_v2_5', text: WORD });

    await listen.click();
    await page.waitForFunction(() => window.__played.some((p) => p.playing), null, { timeout: 30_000 });
    const { spoken, played } = await recorded(page);
    assert.deepEqual(spoken, []);
    assert.equal(played.length, 1);
    assert.equal(played[0].rate, 0.95);
    assert.match(played[0].src, /^data:audio\/mpeg;base64,/);
    const [cached] = await finished();
    const assets = await page.evaluate(() => window.__fetched.filter((url) => url.includes('__asset')));
    assert.deepEqual(
      assets.map((url) => decodeURIComponent(url).endsWith(path.join(tts_folder, cached))),
      [true],
    );
    assert.equal((await speech_requests(double)).length, 1);
  });

  it('falls back to a system voice without a word when there is no cloud key', async () => {
    await until_unmarked(page);
    await forget_recorded(page);
    await ipc('ai_set_key', { provider: 'elevenlabs', key: null });
    await listen.click();
    await page.waitForFunction(() => window.__spoken.length === 1, null, { timeout: 30_000 });
    assert.deepEqual(await recorded(page), { spoken: [{ text: WORD, lang: 'ja-JP', rate: RATE }], played: [] });
    assert.equal((await speech_requests(double)).length, 1);
  });
});
