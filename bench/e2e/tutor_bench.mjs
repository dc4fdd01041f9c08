// Timings of the tutor page in Chromium against the service double, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/tutor_bench.mjs [replies]
// 1. the double's first content write -> that text painted in the thread, over `replies` replies;
// 2. a 3,000-piece reply at 100 pieces/s: long tasks (over 50 ms) and thread updates per frame;
// 3. a chat of 1,000 messages opened from the list -> its newest message painted;
// 4. /tutor with 200 chats entered from Home -> the list painted (the list holds the newest 200).
import { summary } from '../stats.mjs';
import {
  PAGES,
  Talvenix,
  double_control,
  invoke_in,
  service_double_env,
  start_double,
} from '../../tests/e2e/harness.mjs';

const replies = Number(process.argv[2] ?? 20);
const double = await start_double();
const app = new Talvenix();
await app.start(service_double_env(double.ports));

const control = (route, body) => double_control(double.ports, route, body);
const sql = (kind, query, values, window) => app.sql(kind, query, values, window);

try {
  await app.ipc('settings_set', { patch: { onboarded: true, targetLang: 'ja', nativeLang: 'en' } });
  const page = await app.open(PAGES.main);
  await page.setViewportSize({ width: 1360, height: 860 });
  const start = await invoke_in(page, 'account_start', { email: 'bench@example.com' });
  await invoke_in(page, 'account_verify', { email: 'bench@example.com', code: start.value });
  await page.evaluate(() => (window.location.hash = '#/tutor'));
  await page.getByText('What shall we work on?').waitFor({ timeout: 30_000 });
  await control('task', { task: 'tutor_suggest', reply: '{"words":[],"grammar":[]}' });
  const composer = page.getByRole('textbox', { name: 'Message' });

  // 1. First content byte to paint.
  const latencies = [];
  for (let i = 0; i < replies; i++) {
    const marker = `marker${i}x`;
    await control('clear', {});
    await control('task', {
      task: 'tutor',
      pieces: [
        { text: marker, delay: 150 },
        { text: ' done', delay: 20 },
      ],
      times: 1,
    });
    await page.evaluate((marker) => {
      window.__painted = new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          if (!document.querySelector('[data-testid="streaming"]')?.textContent?.includes(marker)) return;
          observer.disconnect();
          requestAnimationFrame(() => resolve(performance.timeOrigin + performance.now()));
        });
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
      });
    }, marker);
    await composer.fill(`question ${i}`);
    await composer.press('Enter');
    const painted = await page.evaluate(() => window.__painted);
    await page.getByRole('button', { name: 'Send', exact: true }).waitFor();
    const [request] = (await control('requests')).filter((r) => r.headers['x-talvenix-task'] === 'tutor');
    // Task replies record no write times: the first piece leaves 150 ms after the request arrived.
    latencies.push(painted - (request.writes?.[0] ?? request.time + 150));
  }
  console.log(`1. first content write -> painted: ${summary(latencies)}`);

  // 2. A long fast reply.
  await control('task', {
    task: 'tutor',
    pieces: Array.from({ length: 3000 }, (_, i) => ({ text: `w${i} `, delay: 10 })),
    times: 1,
  });
  await page.evaluate(() => {
    window.__long = [];
    new PerformanceObserver((list) => window.__long.push(...list.getEntries().map((e) => e.duration))).observe({
      type: 'longtask',
      buffered: false,
    });
    window.__frames = { frames: 0, updates: 0, worst: 0 };
    let in_frame = 0;
    const tick = () => {
      window.__frames.frames++;
      window.__frames.worst = Math.max(window.__frames.worst, in_frame);
      in_frame = 0;
      window.__tick = requestAnimationFrame(tick);
    };
    window.__tick = requestAnimationFrame(tick);
    const observer = new MutationObserver(() => {
      if (!document.querySelector('[data-testid="streaming"]')) return;
      window.__frames.updates++;
      in_frame++;
    });
    observer.observe(document.querySelector('[data-testid="thread"]') ?? document.body, {
      subtree: true,
      childList: true,
      characterData: true,
    });
  });
  await composer.fill('a long one');
  await composer.press('Enter');
  await page.getByTestId('streaming').waitFor({ timeout: 30_000 });
  await page.getByTestId('streaming').waitFor({ state: 'detached', timeout: 120_000 });
  const long = await page.evaluate(() => window.__long);
  const frames = await page.evaluate(() => window.__frames);
  console.log(
    `2. 3,000 pieces at 100/s: long tasks ${long.length} (longest ${Math.max(0, ...long).toFixed(0)} ms); ` +
      `${frames.frames} frames, thread mutation batches ${frames.updates}, most batches in one frame ${frames.worst}`,
  );

  // 3. A chat of 1,000 messages.
  const now = Date.now();
  await sql(
    'execute',
    `INSERT INTO chats (id, kind, title, lang, meta, created_at, updated_at) VALUES ('big', 'tutor', 'Big chat', 'ja', '{}', $1, $1)`,
    [now + 1_000_000],
  );
  for (let i = 0; i < 1000; i += 100) {
    const rows = Array.from({ length: 100 }, (_, j) => i + j);
    await sql(
      'execute',
      `INSERT INTO chat_messages (id, chat_id, role, content, created_at) VALUES ${rows
        .map(
          (n) =>
            `('m${n}', 'big', '${n % 2 ? 'assistant' : 'user'}', 'Message number ${n} with **some** text.', ${now + n})`,
        )
        .join(', ')}`,
    );
  }
  // Rows written from outside the page announce no change: enter the page again to list them.
  await page.evaluate(() => (window.location.hash = '#/'));
  await page.getByTestId('chat-list').waitFor({ state: 'detached' });
  await page.evaluate(() => (window.location.hash = '#/tutor'));
  await page.getByRole('button', { name: 'Big chat' }).waitFor({ timeout: 30_000 });
  const opened = await page.evaluate(async () => {
    const started = performance.now();
    [...document.querySelectorAll('button')].find((b) => b.textContent?.includes('Big chat')).click();
    await new Promise((resolve) => {
      const check = () =>
        document.querySelector('[data-testid="thread"]')?.textContent?.includes('Message number 999')
          ? resolve()
          : requestAnimationFrame(check);
      check();
    });
    await new Promise((resolve) => requestAnimationFrame(resolve));
    return performance.now() - started;
  });
  console.log(`3. 1,000-message chat opened -> painted: ${opened.toFixed(1)} ms`);

  // 4. /tutor with 200 chats.
  for (let i = 0; i < 200; i += 50) {
    const rows = Array.from({ length: 50 }, (_, j) => i + j);
    await sql(
      'execute',
      `INSERT INTO chats (id, kind, title, lang, meta, created_at, updated_at) VALUES ${rows
        .map(
          (n) =>
            `('c${n}', '${['tutor', 'roleplay', 'scene'][n % 3]}', 'Chat ${n}', 'ja', '{}', ${now - n * 1000}, ${now - n * 1000})`,
        )
        .join(', ')}`,
    );
  }
  const entered = [];
  for (let i = 0; i < 5; i++) {
    await page.evaluate(() => (window.location.hash = '#/'));
    await page.getByTestId('chat-list').waitFor({ state: 'detached' });
    entered.push(
      await page.evaluate(async () => {
        const started = performance.now();
        window.location.hash = '#/tutor';
        await new Promise((resolve) => {
          const check = () =>
            [...document.querySelectorAll('[data-testid="chat-list"] button')].some((b) =>
              b.textContent?.includes('Chat 150'),
            )
              ? resolve()
              : requestAnimationFrame(check);
          check();
        });
        await new Promise((resolve) => requestAnimationFrame(resolve));
        return performance.now() - started;
      }),
    );
  }
  console.log(`4. /tutor with 200 chats entered -> list painted: ${summary(entered)}`);
} finally {
  await app.stop();
  double.child.kill('SIGTERM');
}
