// Recording the voice in the desktop program, whose web view cannot record: the program records natively
// from the default source of a private PulseAudio server, whose null sink is played a sentence spoken by
// espeak-ng. The tutor's voice input and the item drawer's pronunciation practice record it, the service
// double receives the audio for transcription, and without a sound server both say the microphone is
// unavailable in words a learner reads: no sound server runs.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';
import { promisify } from 'node:util';
import { START_TIMEOUT_MS, desktop_fixture, eventually } from './gtk_harness.mjs';
import { double_control, service_double_env, start_double } from './harness.mjs';
import { SoundServer, ogg_opus_seconds, spoken_wav } from './sound_server.mjs';

const run_file = promisify(execFile);

const desktop = await desktop_fixture({ needs: ['pulseaudio', 'pactl', 'paplay', 'espeak-ng', '/usr/bin/import'] });
const { server, app } = desktop;
const sound = new SoundServer();
const main = app.page('main');
let double = null;
let speech = null;

/** The transcription uploads the service double received, each with its audio and form fields. */
async function uploads() {
  const requests = await double_control(double.ports, 'requests');
  return requests
    .filter((r) => r.path === '/v1/audio/transcriptions')
    .map((r) => {
      const file = r.parts.find((p) => p.name === 'file');
      return {
        type: file.contentType,
        audio: Buffer.from(file.body, 'base64'),
        language: r.parts.find((p) => p.name === 'language')?.text,
      };
    });
}

const click = (selector) =>
  main.evaluate((selector) => {
    const element = document.querySelector(selector);
    element?.click();
    return !!element;
  }, selector);

const click_button = (label) =>
  main.evaluate((label) => {
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === label);
    button?.click();
    return !!button;
  }, label);

const page_text = () => main.evaluate(() => document.body.textContent);

/** A picture of the main window in the temp folder, two frames after the page last changed; resolves to its file. */
async function screenshot(name) {
  await main.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)))),
  );
  return server.screenshot(
    path.join(tmpdir(), `talvenix-voice-${name}-${process.pid}.png`),
    (await app.window('main')).xid,
  );
}

/** The tallest bar of the tutor's level meter, as a share of the strip's height. */
const tallest_bar = () =>
  main.evaluate(() =>
    Math.max(
      0,
      ...[...document.querySelectorAll('[data-testid="voice-strip"] .rounded-full.bg-accent')].map(
        (b) => parseFloat(b.style.height) / 100,
      ),
    ),
  );

/** Plays the sentence into the microphone; resolves once it has played, with the seconds that took. */
async function speak_into_microphone() {
  const begun = Date.now();
  await sound.play(speech.file);
  return (Date.now() - begun) / 1000;
}

describe('voice recording in the desktop program', { skip: desktop.skip }, () => {
  desktop.hooks({
    before_start: async () => {
      double = await start_double();
      await sound.start();
      speech = await spoken_wav(sound.root, 'Good evening. I would like a room for one night, please.');
    },
    start: () => ({
      env: { ...service_double_env(double.ports), ...sound.env() },
      settings: { onboarded: true, targetLang: 'ja', nativeLang: 'en' },
    }),
    after_start: async () => {
      await eventually(
        () =>
          main.evaluate(() =>
            window.__VORN__.invoke('plugin:sql|select', { db: 'sqlite:vorn.db', query: 'SELECT 1', values: [] }).then(
              () => true,
              () => false,
            ),
          ),
        { what: 'the database loaded', timeout: START_TIMEOUT_MS },
      );
      await main.evaluate(async () => {
        const code = await window.__VORN__.invoke('account_start', { email: 'voice@example.com' });
        await window.__VORN__.invoke('account_verify', { email: 'voice@example.com', code });
        const run = (query, values) =>
          window.__VORN__.invoke('plugin:sql|execute', { db: 'sqlite:vorn.db', query, values });
        const now = Date.now();
        await run(
          `INSERT INTO chats (id, kind, title, lang, meta, created_at, updated_at) VALUES ('rp', 'roleplay', 'Marta', 'ja', $1, $2, $2)`,
          [JSON.stringify({ character: 'Marta, an innkeeper', scenario: 'I arrive at her inn.' }), now],
        );
        await run(
          `INSERT INTO items (id, lang, kind, term, term_norm, meaning, status, context, created_at, updated_at)
         VALUES ('room', 'ja', 'word', '部屋', '部屋', 'room', 'learning', '部屋をお願いします。', $1, $1)`,
          [now],
        );
      });
    },
    after_stop: async () => {
      await sound.remove();
      double?.child.kill('SIGTERM');
    },
  });

  it("the tutor's voice input records the sentence with a live meter and hands the transcription to the composer", async (t) => {
    await main.evaluate(() => (window.location.hash = '#/tutor?chat=rp'));
    await eventually(() => main.evaluate(() => !!document.querySelector('[aria-label="Speak Japanese"]')), {
      what: 'the microphone button',
      timeout: START_TIMEOUT_MS,
    });
    const pressed = Date.now();
    assert.ok(await click('[aria-label="Speak Japanese"]'));
    // Recording once the strip's clock runs: the microphone is open.
    await eventually(
      () =>
        main.evaluate(() => /0:0[1-9]/.test(document.querySelector('[data-testid="voice-strip"]')?.textContent ?? '')),
      {
        what: 'recording under way',
      },
    );
    const silent_meter = await tallest_bar();
    const speaking = speak_into_microphone();
    speaking.catch(() => {}); // awaited below, after the meter
    // The meter's bars keep the last two seconds or so: the voice shows there while it plays and a little after.
    const loud_meter = await eventually(
      async () => {
        const tallest = await tallest_bar();
        return tallest > 0.3 ? tallest : false;
      },
      { what: 'the meter showing the voice' },
    );
    t.diagnostic(`screenshot of the tutor recording: ${await screenshot('tutor')}`);
    const seconds = await speaking;
    assert.ok(silent_meter <= 0.14, `the meter moved before anything was said (${silent_meter})`);
    assert.ok(loud_meter > 0.3);
    assert.ok(await click('[aria-label="Stop recording"]'));
    const held = (Date.now() - pressed) / 1000;

    const composer = await eventually(
      () => main.evaluate(() => document.querySelector('textarea[aria-label="Message"]')?.value || null),
      { what: 'the transcription in the composer' },
    );
    const [upload] = await uploads();
    assert.equal(composer, `heard ${upload.audio.length} bytes`);
    assert.equal(upload.type, 'audio/ogg;codecs=opus');
    assert.equal(upload.language, 'ja');
    // The whole sentence and the moments around it, not a stream cut short, and nothing from before the press.
    const length = ogg_opus_seconds(upload.audio);
    assert.ok(
      length >= speech.seconds && length <= held,
      `${length} s recorded of a ${speech.seconds} s sentence played for ${seconds} s, the button held for ${held} s`,
    );
    assert.equal(await main.evaluate(() => document.querySelector('[data-sonner-toaster]')?.textContent ?? ''), '');
  });

  it("the drawer's pronunciation practice records the sentence, shows what was heard and scores it", async () => {
    await double_control(double.ports, 'task', {
      task: 'speaking',
      reply: JSON.stringify({ score: 72, verdict: 'Nearly there', issues: [], tip: 'Keep going.' }),
      times: 1,
    });
    await main.evaluate(() => (window.location.hash = '#/library'));
    await eventually(() => click('[data-testid="library-row"]'), {
      what: 'the word in the library',
      timeout: START_TIMEOUT_MS,
    });
    await eventually(() => click_button('Practice saying it'), { what: 'the practice button' });
    await eventually(() => click_button('Read it aloud'), { what: 'the practice' });
    await eventually(() => main.evaluate(() => !!document.querySelector('[data-testid="level-meter"]')), {
      what: 'the practice recording',
    });
    const before = (await uploads()).length;
    await speak_into_microphone();
    assert.ok(await click_button('Stop'));
    const heard = await eventually(async () => /Heard: heard (\d+) bytes/.exec(await page_text())?.[1], {
      what: 'the transcript shown',
    });
    const sent = (await uploads()).slice(before);
    assert.deepEqual(
      sent.map((u) => [u.audio.length, u.type, u.language]),
      [[Number(heard), 'audio/ogg;codecs=opus', 'ja']],
    );
    assert.ok(ogg_opus_seconds(sent[0].audio) >= speech.seconds);
    // Scored from what was heard.
    await eventually(
      () => main.evaluate(() => document.querySelector('[data-testid="practice-score"]')?.textContent === '72'),
      {
        what: 'the score',
      },
    );
  });

  it('without a sound server, the tutor and the practice say none is running, and offer no settings for it', async (t) => {
    // The practice's last result, painted by now.
    t.diagnostic(`screenshot of the practice: ${await screenshot('practice')}`);
    await sound.stop();
    assert.ok(await click_button('Try again'));
    const reason = 'no sound server (PulseAudio or PipeWire) is running';
    await eventually(async () => (await page_text()).includes(`Microphone unavailable: ${reason}`), {
      what: "the practice's message",
    });

    t.diagnostic(`screenshot of the practice without a microphone: ${await screenshot('practice-unavailable')}`);

    await main.evaluate(() => (window.location.hash = '#/tutor?chat=rp'));
    await eventually(() => click('[aria-label="Speak Japanese"]'), {
      what: 'the microphone button',
      timeout: START_TIMEOUT_MS,
    });
    const toast = await eventually(
      () => main.evaluate(() => document.querySelector('[data-sonner-toaster]')?.textContent || null),
      { what: "the tutor's message" },
    );
    assert.match(toast, /Microphone unavailable/);
    assert.ok(toast.includes(reason), toast);
    assert.doesNotMatch(toast, /Settings/);
    assert.equal(
      await main.evaluate(() => document.querySelector('[aria-label="Speak Japanese"]')?.getAttribute('aria-pressed')),
      'false',
    );
  });
});
