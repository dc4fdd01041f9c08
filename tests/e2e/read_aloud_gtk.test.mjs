// Read-aloud in the desktop program: Home's Listen button, pressed with the mouse on Xvfb, speaks with
// the web view's own speech synthesis (or stays silent when it has no voice) and plays the cloud voice's
// MP3 from the disk cache through the asset protocol and GStreamer. No sound device is needed: every
// real audio sink is ranked out, so GStreamer's automatic sink plays into a null sink in real time.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';
import { promisify } from 'node:util';
import { silent_mp3 } from '../fixtures/silent_mp3.mjs';
import { START_TIMEOUT_MS, desktop_fixture, eventually } from './gtk_harness.mjs';
import { start_double } from './harness.mjs';
import { SEED_WORD, SPEECH_PATH, WORD, speech_double, speech_requests } from './read_aloud_common.mjs';

const run_file = promisify(execFile);
const NULL_AUDIO = 'pulsesink:NONE,alsasink:NONE,jackaudiosink:NONE,oss4sink:NONE,osssink:NONE,pipewiresink:NONE';

const desktop = await desktop_fixture({ needs: ['xdotool', 'xwininfo', '/usr/bin/import', '/usr/bin/convert'] });
const { server, app } = desktop;
let double = null;

const invoke = (command, args) =>
  app.evaluate('main', ([command, args]) => window.__VORN__.invoke(command, args), [command, args]);

/**
 * Reloads the main page (it reads its settings and Home's word afresh), waits for the Listen button
 * and records from then on what the page speaks and plays, and any error it raises.
 */
async function reload_and_record() {
  await app.evaluate('main', () => {
    window.__old_page = true;
    setTimeout(() => location.reload(), 0);
    return true;
  });
  await eventually(
    () =>
      app.evaluate(
        'main',
        () => !window.__old_page && document.readyState === 'complete' && !!document.querySelector('[title="Listen (Space)"]'),
      ),
    // A reload compiles the page afresh: on a busy machine that takes longer than a usual wait.
    { what: 'the Listen button on the reloaded Home', timeout: START_TIMEOUT_MS },
  );
  await app.evaluate('main', () => {
    window.__spoken = [];
    window.__played = [];
    window.__fetched = [];
    window.__errors = [];
    const fetch = window.fetch;
    window.fetch = (url, ...rest) => {
      window.__fetched.push(String(url));
      return fetch(url, ...rest);
    };
    window.addEventListener('error', (e) => window.__errors.push(String(e.message)));
    window.addEventListener('unhandledrejection', (e) => window.__errors.push(String(e.reason)));
    if (window.speechSynthesis) {
      const speak = window.speechSynthesis.speak.bind(window.speechSynthesis);
      window.speechSynthesis.speak = (utterance) => {
        window.__spoken.push({ text: utterance.text, lang: utterance.lang, rate: utterance.rate });
        return speak(utterance);
      };
    }
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      const entry = { src: this.src, playing: false, ended: false, error: null };
      window.__played.push(entry);
      this.addEventListener('playing', () => (entry.playing = true));
      this.addEventListener('ended', () => (entry.ended = true));
      this.addEventListener('error', () => (entry.error = this.error?.message || String(this.error?.code)));
      return play.call(this);
    };
    return true;
  });
}

/** The middle of the Listen button, in the page and on the screen. */
async function listen_button_at() {
  const box = await server.geometry((await app.window('main')).xid);
  const at = await app.evaluate('main', () => {
    const r = document.querySelector('[title="Listen (Space)"]').getBoundingClientRect();
    return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };
  });
  return { page: at, screen: { x: box.x + at.x, y: box.y + at.y } };
}

/** Presses the Listen button with the mouse, as a person would. */
async function press_listen() {
  const { screen } = await listen_button_at();
  await server.x('xdotool', ['mousemove', '--sync', String(screen.x), String(screen.y), 'click', '1']);
}

/** A screenshot of the main window once the word beside the button is painted (light text on the dark card). */
async function screenshot_with_word(file) {
  const { page } = await listen_button_at();
  // Away from the button, so that its tooltip does not cover the word.
  await server.x('xdotool', ['mousemove', '--sync', '5', '5']);
  await eventually(async () => {
    await server.screenshot(file, (await app.window('main')).xid);
    const { stdout } = await run_file('/usr/bin/convert', [
      file, '-crop', `120x60+${page.x - 140}+${page.y - 30}`, '-colorspace', 'gray', '-threshold', '60%', '-format', '%[fx:mean]', 'info:',
    ]);
    return Number(stdout) > 0.02;
  }, { what: 'the word painted beside its Listen button', timeout: START_TIMEOUT_MS });
}

const recorded = () =>
  app.evaluate('main', () => ({
    spoken: window.__spoken,
    played: window.__played,
    fetched: window.__fetched,
    errors: window.__errors,
  }));

describe('read-aloud in the desktop program', { skip: desktop.skip }, () => {
  desktop.hooks({
    before_start: async () => {
      double = await start_double();
    },
    start: () => ({
      env: {
        VORN_LOOPBACK_ONLY: '1',
        VORN_ELEVENLABS_BASE: `http://127.0.0.1:${double.ports.elevenlabs}`,
        ELEVENLABS_API_KEY: 'ek-gtk-read-aloud',
        GST_PLUGIN_FEATURE_RANK: NULL_AUDIO,
      },
      settings: { onboarded: true, targetLang: 'ja', userName: 'Kai', tts: { provider: 'system' } },
    }),
    after_start: async () => {
      await invoke('plugin:sql|load', { db: 'sqlite:vorn.db' });
      await invoke('plugin:sql|execute', { db: 'sqlite:vorn.db', query: SEED_WORD.query, values: SEED_WORD.values() });
    },
    after_stop: () => double?.child.kill('SIGTERM'),
  });

  it('the system voice speaks the word, or stays silent, without an error', async (t) => {
    await reload_and_record();
    const has_synthesis = await app.evaluate('main', () => !!window.speechSynthesis);
    const voices = await app.evaluate('main', () => window.speechSynthesis?.getVoices().map((v) => v.lang) ?? []);
    t.diagnostic(`speech synthesis: ${has_synthesis}, voices: ${JSON.stringify(voices)}`);
    await press_listen();
    await eventually(
      () => app.evaluate('main', () => document.querySelector('[title="Listen (Space)"]').ariaPressed === 'true'),
      { what: 'the button marked' },
    );
    if (has_synthesis) {
      // The web view's speech engine loads its voices on first use, slowly on a busy machine.
      await eventually(async () => (await recorded()).spoken.length === 1, { what: 'the word spoken', timeout: START_TIMEOUT_MS });
      assert.deepEqual((await recorded()).spoken, [{ text: WORD, lang: 'ja-JP', rate: Math.fround(0.95) }]);
    }
    // Whether speech ends or never reports it, the mark clears.
    await eventually(
      () => app.evaluate('main', () => document.querySelector('[title="Listen (Space)"]').ariaPressed === 'false'),
      { what: 'the mark cleared' },
    );
    const { played, errors } = await recorded();
    assert.deepEqual([played, errors], [[], []]);
    const file = path.join(tmpdir(), `talvenix-listen-${process.pid}.png`);
    await screenshot_with_word(file);
    t.diagnostic(`screenshot of Home with its Listen button: ${file}`);
  });

  it('the cloud voice plays its MP3 from the disk cache', async () => {
    await speech_double(double, 'reset', {});
    await speech_double(double, 'script', {
      method: 'POST',
      path: SPEECH_PATH,
      headers: { 'content-type': 'audio/mpeg' },
      raw: silent_mp3().toString('base64'),
    });
    await invoke('settings_set', { patch: { tts: { provider: 'elevenlabs' } } });
    await reload_and_record();
    await press_listen();
    await eventually(async () => (await recorded()).played.some((p) => p.playing || p.error), {
      what: 'the audio playing',
    }).catch(async (e) => {
      throw new Error(`${e.message}\n${await app.log()}`);
    });
    const { spoken, played, fetched, errors } = await recorded();
    assert.deepEqual(played.map((p) => [p.playing, p.error]), [[true, null]], JSON.stringify(played.map((p) => p.error)));
    assert.deepEqual([spoken, errors], [[], []]);
    // Read over the asset protocol, played from the bytes.
    const tts_folder = path.join(app.folders.cache, 'gg.vorn.desktop', 'tts');
    const [cached] = await readdir(tts_folder);
    const assets = fetched.filter((url) => url.includes('__asset'));
    assert.deepEqual(assets.map((url) => decodeURIComponent(url).endsWith(path.join(tts_folder, cached))), [true], JSON.stringify(assets));
    assert.match(played[0].src, /^data:audio\/mpeg;base64,/);
    assert.equal((await speech_requests(double)).length, 1);
    // It plays to its end, which clears the mark, and the page lives on.
    await eventually(
      () => app.evaluate('main', () => window.__played?.[0]?.ended === true && document.querySelector('[title="Listen (Space)"]').ariaPressed === 'false'),
      { what: 'the audio played to its end' },
    );
    assert.doesNotMatch(await app.log(), /web process of main ended/);
  });
});
