// Read-aloud in the desktop program: Home's Listen button, pressed with the mouse on Xvfb, speaks through
// the system's speech service (speech-dispatcher with espeak-ng, started by the test and speaking into a
// null sink) with a voice of the word's language, and plays the cloud voice's MP3 from the disk cache
// through the asset protocol and GStreamer. No sound device is needed: every real audio sink is ranked
// out, so GStreamer's automatic sink plays into a null sink in real time.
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
import { SpeechService } from './speech_service.mjs';

const run_file = promisify(execFile);
const NULL_AUDIO = 'pulsesink:NONE,alsasink:NONE,jackaudiosink:NONE,oss4sink:NONE,osssink:NONE,pipewiresink:NONE';

const desktop = await desktop_fixture({
  needs: ['xdotool', 'xwininfo', 'pulseaudio', 'speech-dispatcher', '/usr/bin/import', '/usr/bin/convert'],
});
const { server, app } = desktop;
const speech = new SpeechService();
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
        () =>
          !window.__old_page &&
          document.readyState === 'complete' &&
          !!document.querySelector('[title="Listen (Space)"]'),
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
  await eventually(
    async () => {
      await server.screenshot(file, (await app.window('main')).xid);
      const { stdout } = await run_file('/usr/bin/convert', [
        file,
        '-crop',
        `120x60+${page.x - 140}+${page.y - 30}`,
        '-colorspace',
        'gray',
        '-threshold',
        '60%',
        '-format',
        '%[fx:mean]',
        'info:',
      ]);
      return Number(stdout) > 0.02;
    },
    { what: 'the word painted beside its Listen button', timeout: START_TIMEOUT_MS },
  );
}

const recorded = () =>
  app.evaluate('main', () => ({
    spoken: window.__spoken,
    played: window.__played,
    fetched: window.__fetched,
    errors: window.__errors,
  }));

/** A learning word of another language, for Home's word of the day once that language is the target. */
const seed_word = (lang, term) => ({
  query: `INSERT INTO items (id, lang, term, term_norm, meaning, status, created_at, updated_at)
          VALUES ($1, $2, $3, $3, 'a word', 'learning', $4, $4)`,
  values: [`word-${lang}`, lang, term, Date.now()],
});

const mark = () => app.evaluate('main', () => document.querySelector('[title="Listen (Space)"]').ariaPressed);

/** With `lang` as the target language, presses Home's Listen and waits for the service to speak `term`. */
async function listen_to(lang, term) {
  await invoke('settings_set', { patch: { targetLang: lang } });
  await reload_and_record();
  const before = (await speech.spoken()).length;
  await press_listen();
  await eventually(async () => (await mark()) === 'true', { what: 'the button marked' });
  // The service speaks at its own pace, slowly on a loaded machine; its module logs each text it starts.
  const said = await eventually(async () => (await speech.spoken()).slice(before).find((t) => t.text === term), {
    what: `${term} spoken by the speech service`,
    timeout: START_TIMEOUT_MS,
  });
  // Its end, or the button's own time limit, clears the mark.
  await eventually(async () => (await mark()) === 'false', { what: 'the mark cleared', timeout: START_TIMEOUT_MS });
  const { spoken, played, errors } = await recorded();
  // Nothing through the web view's own synthesis, no audio element, no error.
  assert.deepEqual([spoken, played, errors], [[], [], []]);
  return said;
}

describe('read-aloud in the desktop program', { skip: desktop.skip }, () => {
  desktop.hooks({
    before_start: async () => {
      double = await start_double();
      await speech.start();
    },
    start: () => ({
      env: {
        SPEECHD_ADDRESS: speech.address,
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
      for (const [lang, term] of [
        ['de', 'Reisender'],
        ['tl', 'manlalakbay'],
      ]) {
        const { query, values } = seed_word(lang, term);
        await invoke('plugin:sql|execute', { db: 'sqlite:vorn.db', query, values });
      }
    },
    after_stop: async () => {
      await speech.stop();
      double?.child.kill('SIGTERM');
    },
  });

  it('a Japanese and a German word are spoken with a voice of their language, at the configured rate', async (t) => {
    // espeak-ng's language and voice, and its words a minute for the rate 0.95.
    const cases = [
      ['ja', WORD, { lang: 'ja-jp', voice: 'Japanese', rate: 162 }],
      ['de', 'Reisender', { lang: 'de-de', voice: 'German', rate: 162 }],
    ];
    for (const [lang, term, expected] of cases) {
      const { text, ...said } = await listen_to(lang, term);
      assert.deepEqual(said, expected, term);
    }
    const file = path.join(tmpdir(), `talvenix-listen-${process.pid}.png`);
    await screenshot_with_word(file);
    t.diagnostic(`screenshot of Home with its Listen button: ${file}`);
  });

  it("a language without a voice is read with the service's choice for its tag", async () => {
    const { text, ...said } = await listen_to('tl', 'manlalakbay');
    assert.deepEqual(said, { lang: 'fil-ph', voice: null, rate: 162 });
  });

  it('the service reports the end of a text to the page, and a stopped text closes without it', async () => {
    const heard = await app.evaluate('main', async () => {
      // Each text's channel messages, once the service closed it.
      const speak = (text) => {
        const messages = [];
        let closed;
        const done = new Promise((resolve) => (closed = resolve));
        const channel = new window.__VORN__.Channel((packet) =>
          packet.end ? closed(messages) : messages.push(packet.message),
        );
        const sent = window.__VORN__.invoke('speech_speak', {
          text,
          lang: 'de-DE',
          voice: 'German',
          rate: 1,
          onEvent: channel,
        });
        return { sent, done };
      };
      const short = speak('Guten Tag');
      await short.sent;
      const ended = await short.done;
      const long = speak('Dies ist ein langer Satz, der lange dauert. '.repeat(20));
      await long.sent;
      await window.__VORN__.invoke('speech_stop', {});
      return { short: ended, long: await long.done };
    });
    assert.deepEqual(heard, { short: [{ type: 'end' }], long: [] });
  });

  it('the cloud voice plays its MP3 from the disk cache', async () => {
    await speech_double(double, 'reset', {});
    await speech_double(double, 'script', {
      method: 'POST',
      path: SPEECH_PATH,
      headers: { 'content-type': 'audio/mpeg' },
      raw: silent_mp3().toString('base64'),
    });
    await invoke('settings_set', { patch: { targetLang: 'ja', tts: { provider: 'elevenlabs' } } });
    await reload_and_record();
    await press_listen();
    await eventually(
      async () => {
        const { played } = await recorded();
        // Its recorders gone: the page was loaded anew under the test (its web process ended, say).
        if (!played) throw new Error('the page was loaded again after the Listen button was pressed');
        return played.some((p) => p.playing || p.error);
      },
      { what: 'the audio playing' },
    ).catch(async (e) => {
      // The log's warnings and errors first (a failure's excerpt may keep only its start), then the whole
      // log and what the web processes printed themselves (a media pipeline's last words).
      const log = await app.log();
      const notable = log.split('\n').filter((line) => /\b(WARN|ERROR)\b/.test(line));
      throw new Error(
        `${e.message}\nwarnings and errors:\n${notable.join('\n')}\n${log}\nprinted:\n${app.output.join('')}`,
      );
    });
    const { spoken, played, fetched, errors } = await recorded();
    assert.deepEqual(
      played.map((p) => [p.playing, p.error]),
      [[true, null]],
      JSON.stringify(played.map((p) => p.error)),
    );
    assert.deepEqual([spoken, errors], [[], []]);
    // Read over the asset protocol, played from the bytes.
    const tts_folder = path.join(app.folders.cache, 'gg.vorn.desktop', 'tts');
    const [cached] = await readdir(tts_folder);
    const assets = fetched.filter((url) => url.includes('__asset'));
    assert.deepEqual(
      assets.map((url) => decodeURIComponent(url).endsWith(path.join(tts_folder, cached))),
      [true],
      JSON.stringify(assets),
    );
    assert.match(played[0].src, /^data:audio\/mpeg;base64,/);
    assert.equal((await speech_requests(double)).length, 1);
    // It plays to its end, which clears the mark, and the page lives on.
    await eventually(
      () =>
        app.evaluate(
          'main',
          () =>
            window.__played?.[0]?.ended === true &&
            document.querySelector('[title="Listen (Space)"]').ariaPressed === 'false',
        ),
      { what: 'the audio played to its end' },
    );
    assert.doesNotMatch(await app.log(), /web process of main ended/);
  });
});
