// The tutor page in the desktop program under Xvfb, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix SHOTS=/tmp/shots node bench/looks/tutor_gtk_look.mjs
// Prints which recording types the web view's recorder supports, records a sentence spoken into the
// microphone of a private sound server into the composer, and saves screenshots of a roleplay with
// Japanese text and Markdown, of the New chat dialog and of the recording.
import { execFileSync } from 'node:child_process';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { Desktop, XServer, eventually } from '../../tests/e2e/gtk_harness.mjs';
import { service_double_env, start_double } from '../../tests/e2e/harness.mjs';
import { SoundServer, spoken_wav } from '../../tests/e2e/sound_server.mjs';

const shots = process.env.SHOTS ?? '/tmp/talvenix-tutor-shots';
await mkdir(shots, { recursive: true });
const double = await start_double();
const base = (name) => `http://127.0.0.1:${double.ports[name]}`;
const server = new XServer();
await server.start();
// The program records natively from the default source: a private server's, never the user's session.
const sound = new SoundServer();
await sound.start();
const speech = await spoken_wav(sound.root, 'Good evening. I would like a room for one night, please.');
const desktop = new Desktop(server);
// Whether two pictures differ in more than a few pixels (`compare` answers 1 and the count when they differ).
const differs = (a, b) => {
  try {
    execFileSync('/usr/bin/compare', ['-metric', 'AE', a, b, 'null:'], { stdio: 'pipe' });
    return false;
  } catch (error) {
    return Number(String(error.stderr).trim()) > 500;
  }
};
// Waits for the view to have painted some light text (a dialog over its dimmed page has little), and
// something other than the picture `unlike` when given (the web view paints a newly opened dialog a few
// frames after it is in the page), before keeping the picture.
const shot = async (name, { unlike } = {}) => {
  const file = path.join(shots, `${name}.png`);
  await eventually(
    async () => {
      await server.screenshot(file, (await desktop.window('main')).xid);
      const mean = execFileSync('/usr/bin/convert', [
        file,
        '-colorspace',
        'gray',
        '-threshold',
        '60%',
        '-format',
        '%[fx:mean]',
        'info:',
      ]);
      return Number(String(mean)) > 0.003 && (!unlike || differs(file, path.join(shots, `${unlike}.png`)));
    },
    { what: `${name} painted`, every: 500 },
  );
};
// Resolves once no animation runs in the page (a dialog's opening one included), two frames on.
const animations_done = (page) =>
  eventually(
    () =>
      page.evaluate(
        () =>
          new Promise((resolve) =>
            requestAnimationFrame(() =>
              requestAnimationFrame(() => resolve(document.getAnimations().every((a) => a.playState !== 'running'))),
            ),
          ),
      ),
    { what: 'animations finished' },
  );

try {
  await desktop.start({
    settings: { onboarded: true, targetLang: 'ja', nativeLang: 'en' },
    env: { ...service_double_env(double.ports), ...sound.env() },
  });
  const main = desktop.page('main');
  // The page loads the database as it starts; the rows below go in once it has.
  await eventually(
    () =>
      main.evaluate(() =>
        window.__VORN__.invoke('plugin:sql|select', { db: 'sqlite:vorn.db', query: 'SELECT 1', values: [] }).then(
          () => true,
          () => false,
        ),
      ),
    { what: 'the database loaded' },
  );
  await main.evaluate(async () => {
    const code = await window.__VORN__.invoke('account_start', { email: 'look@example.com' });
    await window.__VORN__.invoke('account_verify', { email: 'look@example.com', code });
    const run = (query, values) =>
      window.__VORN__.invoke('plugin:sql|execute', { db: 'sqlite:vorn.db', query, values });
    const now = Date.now();
    await run(
      `INSERT INTO chats (id, kind, title, lang, meta, created_at, updated_at) VALUES ('rp', 'roleplay', 'Marta, a cheerful innkeeper', 'ja', $1, $2, $2)`,
      [
        JSON.stringify({ character: 'Marta, a cheerful innkeeper', scenario: 'I arrive at her inn late at night.' }),
        now,
      ],
    );
    const add = (id, role, content, at) =>
      run('INSERT INTO chat_messages (id, chat_id, role, content, created_at) VALUES ($1, $2, $3, $4, $5)', [
        id,
        'rp',
        role,
        content,
        at,
      ]);
    await add('m1', 'assistant', 'いらっしゃい、旅の方！*笑顔で*\n~~~\nWelcome, traveller!', now - 3000);
    await add('m2', 'user', '部屋ください', now - 2000);
    await add(
      'm3',
      'assistant',
      '**一泊**で銀貨五枚だよ。\n\n- 朝ごはん付き\n- お風呂は`二階`\n~~~\nOne night is five silver coins.\n✎ 部屋をお願いします。',
      now - 1000,
    );
    window.location.hash = '#/tutor?chat=rp';
  });
  await eventually(() => main.evaluate(() => document.body.textContent.includes('More natural')), {
    what: 'the roleplay shown',
  });
  await animations_done(main);
  await shot('gtk-roleplay');

  await main.evaluate(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', ctrlKey: true })));
  await eventually(() => main.evaluate(() => !!document.querySelector('[role="dialog"]')), { what: 'dialog' });
  await animations_done(main);
  await shot('gtk-new-chat', { unlike: 'gtk-roleplay' });
  await main.evaluate(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
  await eventually(() => main.evaluate(() => !document.querySelector('[role="dialog"]')), { what: 'dialog closed' });
  const types = await main.evaluate(() => ({
    recorder: typeof MediaRecorder,
    media: typeof navigator.mediaDevices?.getUserMedia,
    types:
      typeof MediaRecorder === 'undefined'
        ? []
        : ['audio/webm;codecs=opus', 'audio/mp4', 'audio/webm', 'audio/ogg;codecs=opus'].map((t) => [
            t,
            MediaRecorder.isTypeSupported(t),
          ]),
  }));
  console.log('recorder in the web view:', JSON.stringify(types));
  await main.evaluate(() => {
    document.querySelector('[aria-label="Speak Japanese"]').click();
  });
  await eventually(
    () => main.evaluate(() => document.querySelector('[data-testid="voice-strip"]')?.textContent.includes('0:02')),
    {
      what: 'recording for two seconds',
    },
  ).catch(async (error) => {
    console.log(
      'toasts:',
      await main.evaluate(() => document.querySelector('[data-sonner-toaster]')?.textContent ?? ''),
    );
    await shot('gtk-recording-failed');
    throw error;
  });
  const speaking = sound.play(speech.file);
  // The meter's bars show the voice while it plays.
  await eventually(
    () =>
      main.evaluate(() =>
        [...document.querySelectorAll('[data-testid="voice-strip"] .rounded-full.bg-accent')].some(
          (bar) => parseFloat(bar.style.height) > 30,
        ),
      ),
    { what: 'the meter showing the voice' },
  );
  await shot('gtk-recording');
  await speaking;
  await main.evaluate(() => document.querySelector('[aria-label="Stop recording"]').click());
  const heard = await eventually(
    () => main.evaluate(() => document.querySelector('textarea[aria-label="Message"]')?.value || null),
    { what: 'text in the composer', timeout: 30_000 },
  ).catch((e) => `nothing: ${e.message}`);
  console.log('composer after recording:', heard);
  const uploads = JSON.parse((await fetch(`${base('service')}/__control/requests`).then((r) => r.text())) ?? '[]')
    .filter((r) => r.path === '/v1/audio/transcriptions')
    .map((r) => r.parts?.find((p) => p.name === 'file')?.contentType);
  console.log('uploaded types:', JSON.stringify(uploads));

  const probe = await main.evaluate(async () => {
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      const recorder = new MediaRecorder(stream);
      const chunks = [];
      recorder.ondataavailable = (e) => chunks.push(e.data);
      const stopped = new Promise((resolve) => (recorder.onstop = resolve));
      recorder.start(500);
      await new Promise((resolve) => setTimeout(resolve, 3000));
      recorder.stop();
      await stopped;
      for (const track of stream.getTracks()) track.stop();
      return {
        mime: recorder.mimeType,
        chunks: chunks.length,
        bytes: chunks.reduce((n, c) => n + c.size, 0),
        type: chunks[0]?.type,
        track: stream.getAudioTracks()[0]?.label,
      };
    } catch (error) {
      return { error: `${error.name}: ${error.message}` };
    }
  });
  console.log('a plain recording:', JSON.stringify(probe));

  console.log(`screenshots in ${shots}`);
} finally {
  await desktop.stop();
  await server.stop?.();
  await sound.remove();
  double.child.kill('SIGTERM');
}
