// Runs the real program with its loopback HTTP backend in throw-away XDG folders and drives its pages
// in Debian's headless Chromium. Each test file gets one program and one browser:
//
//   const app = use_talvenix();
//   it('…', async () => { const page = await app.open('index.html'); … });
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import http from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { control_request, program_path, repo_root } from './gtk_harness.mjs';

export { program_path, repo_root };
// The pages exactly as that build embedded them (each build folder builds its own copy).
export const web_dist = process.env.TALVENIX_WEB_DIST ?? path.join(path.dirname(program_path), 'generated/dist');

const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];
const READY_LINE = /^http backend listening on http:\/\/127\.0\.0\.1:(\d+) key=(\S+)$/;
// Start-up takes about a second on a quiet machine and far longer while other builds run: this
// limit only catches a program that never gets ready.
const START_TIMEOUT_MS = 120_000;
const STOP_TIMEOUT_MS = 5_000;
const REQUEST_TIMEOUT_MS = 10_000;

const AUTOMATIC_UPDATE_CHECK = `/__ipc/${encodeURIComponent('plugin:updater|check')}`;

/** Which page each window loads. */
export const PAGES = { main: 'index.html', overlay: 'overlay.html', popup: 'popup.html' };

/** Folders for one run: config, data, cache, state, runtime and home, all under one temp root. */
async function make_folders() {
  const root = await mkdtemp(path.join(tmpdir(), 'talvenix-e2e-'));
  const folders = {
    root,
    config: path.join(root, 'config'),
    data: path.join(root, 'data'),
    cache: path.join(root, 'cache'),
    state: path.join(root, 'state'),
    // The single-instance socket lives here: a shared one would make parallel runs hand over to each other.
    runtime: path.join(root, 'runtime'),
    home: path.join(root, 'home'),
    browser: path.join(root, 'browser'),
  };
  for (const [name, folder] of Object.entries(folders)) {
    if (name !== 'root') await mkdir(folder, { mode: 0o700 });
  }
  folders.control = path.join(root, 'control.sock');
  return folders;
}

function wait_for_exit(child, timeout_ms) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), timeout_ms);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve(true);
    });
  });
}

/** Starts the program and resolves once it printed the line with its port and key. */
function start_program(folders, extra_env, program = program_path) {
  const child = spawn(program, [], {
    cwd: folders.home,
    stdio: ['ignore', 'pipe', 'pipe'],
    env: {
      ...process.env,
      XDG_CONFIG_HOME: folders.config,
      XDG_DATA_HOME: folders.data,
      XDG_CACHE_HOME: folders.cache,
      XDG_STATE_HOME: folders.state,
      XDG_RUNTIME_DIR: folders.runtime,
      HOME: folders.home,
      VORN_SHELL: 'http',
      VORN_HTTP_PORT: '0',
      VORN_TEST_CONTROL: folders.control,
      ...extra_env,
    },
  });
  const output = [];
  readline.createInterface({ input: child.stderr }).on('line', (line) => output.push(`[err] ${line}`));
  const stdout = readline.createInterface({ input: child.stdout });

  const ready = new Promise((resolve, reject) => {
    const fail = (why) => {
      clearTimeout(timer);
      reject(new Error(`${why}\n--- program output ---\n${output.slice(-60).join('\n')}`));
    };
    const timer = setTimeout(() => fail(`no ready line within ${START_TIMEOUT_MS} ms`), START_TIMEOUT_MS);
    child.once('error', (e) => fail(`cannot start ${program}: ${e.message}`));
    child.once('exit', (code, signal) =>
      fail(`the program ended before it was ready (code ${code}, signal ${signal})`),
    );
    stdout.on('line', (line) => {
      output.push(line);
      const found = READY_LINE.exec(line);
      if (found) {
        clearTimeout(timer);
        resolve({ port: Number(found[1]), key: found[2] });
      }
    });
  });
  return { child, output, ready };
}

/**
 * One HTTP request to the program. `headers` values of null leave a header out; a `host` header
 * replaces the one Node would send.
 */
export function http_request(port, method, target, { headers = {}, body } = {}) {
  const sent = Object.fromEntries(Object.entries(headers).filter(([, v]) => v !== null && v !== undefined));
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port, method, path: target, headers: sent, timeout: REQUEST_TIMEOUT_MS },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          const bytes = Buffer.concat(chunks);
          resolve({ status: res.statusCode, headers: res.headers, bytes, body: bytes.toString('utf8') });
        });
        res.on('error', reject);
      },
    );
    req.on('timeout', () => req.destroy(new Error(`${method} ${target}: no answer in ${REQUEST_TIMEOUT_MS} ms`)));
    req.on('error', reject);
    req.end(body);
  });
}

export class Talvenix {
  port = 0;
  key = '';
  base = '';
  folders = null;
  #program = null;
  #context = null;
  #errors = new WeakMap();
  #on_exit = () => this.#program?.child.kill('SIGKILL');

  /**
   * `browser_args` are added to Chromium's launch arguments (a fake microphone, for one); `locale` is
   * the language the browser prefers (a tag such as "ja-JP"), unset Chromium's own; `program` runs
   * another copy of the program than the build's.
   */
  async start(extra_env = {}, { browser_args = [], locale, program } = {}) {
    this.folders = await make_folders();
    this.#program = start_program(this.folders, extra_env, program);
    process.once('exit', this.#on_exit);
    const { port, key } = await this.#program.ready;
    this.port = port;
    this.key = key;
    this.base = `http://127.0.0.1:${port}`;
    this.#context = await chromium.launchPersistentContext(this.folders.browser, {
      executablePath: CHROMIUM,
      headless: true,
      args: [...CHROMIUM_ARGS, ...browser_args],
      ...(locale ? { locale } : {}),
    });
  }

  async stop() {
    await this.#context?.close().catch(() => {});
    this.#context = null;
    const child = this.#program?.child;
    if (child && (child.exitCode !== null || child.signalCode !== null) && this.port) {
      // What it printed (a crash's stack) and the end of its log (what it was doing).
      const log = (await this.log()).split('\n').slice(-40).join('\n');
      console.error(
        `the program ended during the tests (code ${child.exitCode}, signal ${child.signalCode})\n` +
          this.#program.output.slice(-80).join('\n') +
          `\nthe end of its log:\n${log}`,
      );
    }
    if (child) {
      child.kill('SIGTERM');
      if (!(await wait_for_exit(child, STOP_TIMEOUT_MS))) {
        child.kill('SIGKILL');
        await wait_for_exit(child, STOP_TIMEOUT_MS);
      }
    }
    process.removeListener('exit', this.#on_exit);
    if (this.folders) await rm(this.folders.root, { recursive: true, force: true });
  }

  /** The path of a page with the key (whose alphabet has "?", "&" and "#"). */
  page_path(page_name) {
    return `/${page_name}?key=${encodeURIComponent(this.key)}`;
  }

  /** What the program printed so far, for failure messages. */
  output() {
    return this.#program?.output.join('\n') ?? '';
  }

  /** The program's log file so far, for failure messages. */
  async log() {
    return readFile(path.join(this.folders.state, 'Talvenix', 'logs', 'talvenix.log'), 'utf8').catch((e) => String(e));
  }

  request(method, target, options) {
    return http_request(this.port, method, target, options);
  }

  /**
   * Calls a command the way a page of `window` does (the window is known from the page's address,
   * sent as the referrer). `key: null` sends no key; `headers` add to or replace (null: remove) the
   * usual headers.
   */
  ipc(command, args = {}, { window = 'main', key = this.key, headers = {} } = {}) {
    return this.request('POST', `/__ipc/${encodeURIComponent(command)}`, {
      headers: {
        'x-vorn-key': key,
        referer: `${this.base}/${PAGES[window]}`,
        'x-vorn-page': `harness-${window}`,
        'content-type': 'application/json',
        ...headers,
      },
      body: JSON.stringify(args),
    });
  }

  /**
   * Sends an event as the program does (only a declared one), to every window or to the pages of
   * `window`; resolves once it is on its way to them.
   */
  emit(event, payload = null, window) {
    return control_request(this.folders.control, { op: 'emit', event, payload, ...(window ? { window } : {}) });
  }

  /**
   * A global hotkey grab refused, reported as the program's registration reports one: kept for the pages
   * that ask later, then announced with app://hotkey-error (this backend grabs no hotkeys of its own).
   */
  refuse_hotkey(action, combo, error = 'already registered') {
    return control_request(this.folders.control, { op: 'hotkey-refused', failure: { action, combo, error } });
  }

  /**
   * Runs one statement on the program's database as a page of `window` would: "select" answers the
   * rows, "execute" {rowsAffected, lastInsertId}. A refused statement fails the caller.
   */
  async sql(kind, query, values = [], window = 'main') {
    const reply = await this.ipc(`plugin:sql|${kind}`, { db: 'sqlite:vorn.db', query, values }, { window });
    if (reply.status !== 200) throw new Error(`plugin:sql|${kind} answered ${reply.status}: ${reply.body}`);
    return JSON.parse(reply.body);
  }

  /** Marks the learner onboarded with these settings and opens the main page at the given size. */
  async open_onboarded(settings = {}, viewport = { width: 1280, height: 900 }) {
    const set = await this.ipc('settings_set', { patch: { onboarded: true, ...settings } });
    if (set.status !== 200) throw new Error(`settings_set answered ${set.status}: ${set.body}`);
    const page = await this.open(PAGES.main);
    await page.setViewportSize(viewport);
    return page;
  }

  /**
   * Opens a page ("index.html", "overlay.html", "popup.html") in a new tab, once it has loaded.
   * `prepare(page)` runs before the first navigation (init scripts, clock, viewport), and `route` is
   * the hash the page starts at: one navigation, so nothing of a first load can race a later one.
   */
  async open(page_name, { route, prepare } = {}) {
    const page = await this.#context.newPage();
    const errors = [];
    this.#errors.set(page, errors);
    page.on('console', (m) => {
      if (m.type() !== 'error') return;
      // The main page's automatic update check (20 s after start) finds no release server in a test
      // run: its refused request is not an error of the page under test.
      if (m.location().url?.endsWith(AUTOMATIC_UPDATE_CHECK)) return;
      errors.push(`console: ${m.text()} (${m.location().url})`);
    });
    page.on('pageerror', (e) => errors.push(`uncaught: ${e.message}`));
    page.on('requestfailed', (r) => errors.push(`request failed: ${r.url()} ${r.failure()?.errorText}`));
    if (prepare) await prepare(page);
    await page.goto(this.base + this.page_path(page_name) + (route ? `#${route}` : ''), { waitUntil: 'load' });
    return page;
  }

  /**
   * Opens a page with its test hook (`window.__vorn_test__`: the page's own database layer, settings
   * mirror and AI client), loaded because the harness flag is set before the page's scripts run.
   */
  async open_with_hook(page_name) {
    const page = await this.open(page_name, {
      prepare: (page) =>
        page.addInitScript(() => {
          window.__VORN_HARNESS__ = true;
        }),
    });
    await page.waitForFunction(() => window.__vorn_test__ !== undefined, null, { timeout: 30_000 });
    return page;
  }

  /** Console errors, uncaught exceptions and failed requests of a page opened by `open`. */
  errors_of(page) {
    return this.#errors.get(page) ?? [];
  }
}

/** A program and a browser for the tests of the calling file, stopped after them. */
export function use_talvenix(extra_env, options) {
  const app = new Talvenix();
  before(() => app.start(extra_env, options), { timeout: START_TIMEOUT_MS + 15_000 });
  after(() => app.stop(), { timeout: STOP_TIMEOUT_MS * 3 });
  return app;
}

/**
 * The usual start of a page test file: the service double, and a program whose AI goes through it for
 * the whole file. `control(route, body)` talks to the double; `sql` runs on the program's database.
 */
export async function use_talvenix_with_double(options) {
  const double = await start_double();
  const app = use_talvenix(service_double_env(double.ports), options);
  return {
    double,
    app,
    control: (route, body) => double_control(double.ports, route, body),
    sql: (kind, query, values, window) => app.sql(kind, query, values, window),
  };
}

/**
 * Keeps a picture of the page as SCREENSHOTS/{name}.png when the SCREENSHOTS folder is set (looked at
 * by hand); `options` go to Playwright's screenshot.
 */
export async function keep_screenshot(page, name, options = {}) {
  const folder = process.env.SCREENSHOTS;
  if (!folder) return;
  await mkdir(folder, { recursive: true });
  await page.screenshot({ path: path.join(folder, `${name}.png`), ...options });
}

/** Switches the program's theme ("light" or "dark") and waits until `page` is drawn in it. */
export async function show_theme(app, page, name) {
  await app.ipc('settings_set', { patch: { ui: { theme: name } } });
  await page.waitForFunction((dark) => document.documentElement.classList.contains('dark') === dark, name === 'dark');
}

/** Takes the main window's `page` to a route ("#/library"). */
export const go_to = (page, hash) => page.evaluate((hash) => (location.hash = hash), hash);

/**
 * Where `locator`'s middle sits in the page's paint order against its canvases (confetti's among them):
 * `{ canvases, over }`, `over` false when a canvas is painted on top of it there.
 */
export function painted_over_canvases(locator) {
  return locator.evaluate((element) => {
    const canvases = [...document.querySelectorAll('canvas')];
    const kept = canvases.map((c) => c.style.pointerEvents);
    // Hit testing passes through what ignores the pointer; let the canvases take it for the look.
    for (const c of canvases) c.style.pointerEvents = 'auto';
    try {
      const box = element.getBoundingClientRect();
      const stack = document.elementsFromPoint(box.x + box.width / 2, box.y + box.height / 2);
      const mine = stack.findIndex((e) => element.contains(e));
      const canvas = stack.findIndex((e) => e instanceof HTMLCanvasElement);
      return { canvases: canvases.length, over: mine >= 0 && (canvas < 0 || mine < canvas) };
    } finally {
      canvases.forEach((c, i) => (c.style.pointerEvents = kept[i]));
    }
  });
}

/** Signs `email` in from inside `page` with the service double's code, as the sign-in form does. */
export async function sign_in_from(page, email = 'learner@example.com') {
  const start = await invoke_in(page, 'account_start', { email });
  const verified = await invoke_in(page, 'account_verify', { email, code: start.value });
  if (verified.value?.signedIn !== true) throw new Error(`signing in ${email} failed: ${JSON.stringify(verified)}`);
}

/** Calls a command from inside a page; resolves to {value} or {error} (the rejection as it came). */
export function invoke_in(page, command, args) {
  return page.evaluate(
    ([command, args]) =>
      window.__VORN__.invoke(command, args).then(
        (value) => ({ value }),
        (error) => ({ error: error instanceof Error ? `Error: ${error.message}` : error }),
      ),
    [command, args],
  );
}

/** Starts tests/doubles/server.mjs (the loopback doubles of the service and the AI providers) and resolves
 *  to {child, ports} once it printed its ports. */
export async function start_double() {
  const child = spawn(process.execPath, [path.join(repo_root, 'tests/doubles/server.mjs'), '--cap', '600'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const line = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the double printed no ports')), 10_000);
    readline.createInterface({ input: child.stdout }).once('line', (l) => {
      clearTimeout(timer);
      resolve(l);
    });
    child.once('exit', () => reject(new Error('the double ended before printing its ports')));
  });
  return { child, ports: JSON.parse(line) };
}

/** The program's environment for the service double as the maker's service and no provider keys, so
 *  that signed in, the service is the only AI route. */
export function service_double_env(ports) {
  const base = (name) => `http://127.0.0.1:${ports[name]}`;
  return {
    VORN_LOOPBACK_ONLY: '1',
    VORN_API_BASE: base('service'),
    VORN_TENSORX_BASE: `${base('tensorx')}/v1`,
    VORN_CORTECS_BASE: `${base('cortecs')}/v1`,
    TENSORX_API_KEY: '',
    CORTECS_API_KEY: '',
  };
}

/** One control request to a listener of the double (GET without a body); resolves to its JSON answer. */
export async function double_control(ports, route, body, name = 'service') {
  const reply = await http_request(ports[name], body === undefined ? 'GET' : 'POST', `/__control/${route}`, {
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return JSON.parse(reply.body);
}

const axe_source = readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

/**
 * The serious and critical accessibility faults axe-core finds in the page as it is now, one line each:
 * the rule, its impact and the elements. `within` (a CSS selector) narrows the run to what it matches,
 * a modal dialog over a dimmed page for one. Loaded through the debugging protocol, which the page's
 * content policy does not govern.
 */
export async function serious_accessibility_faults(page, { within } = {}) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(await axe_source);
  const { violations } = await page.evaluate(
    (within) => window.axe.run(within ? { include: [within] } : document, { resultTypes: ['violations'] }),
    within,
  );
  return violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .flatMap((v) =>
      v.nodes.map((n) => `${v.id} (${v.impact}): ${n.target.join(' ')}: ${n.failureSummary.replace(/\s+/g, ' ')}`),
    );
}
