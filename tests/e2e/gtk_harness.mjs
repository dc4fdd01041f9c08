// Runs the real desktop program (the gtk backend) on a private Xvfb with openbox, in throw-away XDG
// folders, and drives it through its test control socket (VORN_TEST_CONTROL): scripts evaluated in a
// window's page, the tray's items, window ids. X tools (xprop, xwininfo, xdotool, import) look at
// what the window manager sees.
import { execFile, spawn, spawnSync } from 'node:child_process';
import { access, mkdir, mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import net from 'node:net';
import { after, before } from 'node:test';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { start_xvfb } from './x_screen.mjs';

export const repo_root = path.resolve(import.meta.dirname, '../..');
// A relative TALVENIX_BIN is taken from the folder the command was run in: the program is started from
// its throw-away home, where the same relative path names nothing.
export const program_path = path.resolve(process.env.TALVENIX_BIN ?? path.join(repo_root, 'build/native/talvenix'));

const run_file = promisify(execFile);
export const START_TIMEOUT_MS = 120_000; // only catches a program that never starts; busy machines are slow
const STOP_TIMEOUT_MS = 5_000;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Generous: a machine busy with other builds can be many times slower than a quiet one.
export async function eventually(condition, { timeout = 30_000, every = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      last = await condition();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await sleep(every);
  }
  throw new Error(
    `${what} not met within ${timeout} ms (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`,
  );
}

/** Waits until `check` stops throwing: its assertions hold. */
export const until_passes = (check, options) =>
  eventually(async () => {
    await check();
    return true;
  }, options);

function wait_for_exit(child, timeout_ms) {
  if (child.exitCode !== null || child.signalCode !== null)
    return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), timeout_ms);
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal });
    });
  });
}

/** The stacks of a process's threads, for a failure message (when gdb is installed). */
export function threads_of(pid) {
  const run = spawnSync('gdb', ['-p', String(pid), '-batch', '-ex', 'thread apply all bt'], {
    encoding: 'utf8',
    timeout: 60_000,
  });
  return run.error ? `(no stacks: ${run.error.message})` : run.stdout;
}

/**
 * Ends the processes whose command line names a path under `root`: the speech service the program's
 * speech library starts on demand listens in the run's runtime folder and would outlive the run.
 */
export async function end_processes_under(root) {
  const inside = `${root}/`;
  const ids = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    const command = await readFile(`/proc/${entry}/cmdline`, 'utf8').catch(() => '');
    if (command.includes(inside)) ids.push(Number(entry));
  }
  const signal = (pid, name) => {
    try {
      process.kill(pid, name);
      return true;
    } catch {
      return false; // gone already
    }
  };
  for (const pid of ids) signal(pid, 'SIGTERM');
  const ended = () => !ids.some((pid) => signal(pid, 0));
  await eventually(ended, { timeout: STOP_TIMEOUT_MS, what: `processes under ${root} ended` }).catch(() =>
    ids.forEach((pid) => signal(pid, 'SIGKILL')),
  );
}

/** A private X server (it picks a free display) with openbox managing its windows. */
export class XServer {
  display = '';
  #server = null;
  #manager = null;
  #compositor = null;

  async start() {
    const { server, display } = start_xvfb();
    this.#server = server;
    this.display = await display;
    this.#manager = spawn('openbox', ['--sm-disable'], {
      stdio: 'ignore',
      env: { ...process.env, DISPLAY: this.display },
    });
    // Transparent windows (the Lens over the screen) need a compositing manager, as on a desktop.
    this.#compositor = spawn('xcompmgr', [], { stdio: 'ignore', env: { ...process.env, DISPLAY: this.display } });
    // A failed hook must not leave the test process waiting on them: they do not hold it, and go with it.
    for (const child of [this.#server, this.#manager, this.#compositor]) child.unref();
    process.once('exit', () => {
      for (const child of [this.#compositor, this.#manager, this.#server]) child?.kill('SIGKILL');
    });
    await eventually(async () => (await this.x('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])).includes('window id'), {
      what: 'openbox running',
    });
  }

  async stop() {
    for (const child of [this.#compositor, this.#manager, this.#server]) {
      if (!child) continue;
      child.kill('SIGTERM');
      if (!(await wait_for_exit(child, STOP_TIMEOUT_MS))) child.kill('SIGKILL');
    }
  }

  /** Runs an X tool on this display; resolves to its standard output. */
  async x(tool, args) {
    const { stdout } = await run_file(tool, args, { env: { ...process.env, DISPLAY: this.display } });
    return stdout;
  }

  async active_window() {
    return Number((await this.x('xdotool', ['getactivewindow'])).trim());
  }

  async map_state(xid) {
    return /Map State: (\w+)/.exec(await this.x('xwininfo', ['-id', String(xid)]))?.[1];
  }

  async geometry(xid) {
    const info = await this.x('xwininfo', ['-id', String(xid)]);
    const read = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)?.[1]);
    return {
      x: read('Absolute upper-left X'),
      y: read('Absolute upper-left Y'),
      width: read('Width'),
      height: read('Height'),
    };
  }

  /**
   * Shows a picture in a window of its own titled `title` at the top left, as a game would be; resolves
   * to its `display` process and X window id once the window is mapped.
   */
  async open_picture_window(title, picture) {
    const child = spawn('/usr/bin/display', ['-title', title, '-geometry', '+0+0', picture], {
      stdio: 'ignore',
      env: { ...process.env, DISPLAY: this.display },
    });
    const xid = await eventually(
      async () => {
        const found = (
          await this.x('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).catch(() => '')
        ).trim();
        return found ? Number(found.split('\n')[0]) : 0;
      },
      { what: `the window ${title} shown` },
    );
    return { child, xid };
  }

  /**
   * Stands in for an XEmbed system tray: a client that owns the tray selection of screen 0 until it is
   * killed (it embeds nothing). Resolves to its process once it owns it.
   */
  async own_xembed_tray() {
    const script = [
      'import ctypes, sys',
      "x = ctypes.CDLL('libX11.so.6')",
      'x.XOpenDisplay.restype = ctypes.c_void_p',
      'x.XOpenDisplay.argtypes = [ctypes.c_char_p]',
      'for f in (x.XDefaultRootWindow, x.XCreateSimpleWindow, x.XInternAtom): f.restype = ctypes.c_ulong',
      'd = x.XOpenDisplay(None)',
      'x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]',
      'x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 4 + [ctypes.c_uint] + [ctypes.c_ulong] * 2',
      'x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]',
      'x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]',
      'w = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0)',
      "x.XSetSelectionOwner(d, x.XInternAtom(d, b'_NET_SYSTEM_TRAY_S0', 0), w, 0)",
      'x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]',
      'x.XSync(d, 0)',
      "print('owned', flush=True)",
      'sys.stdin.read()',
    ].join('\n');
    const child = spawn('python3', ['-c', script], {
      stdio: ['pipe', 'pipe', 'inherit'],
      env: { ...process.env, DISPLAY: this.display },
    });
    await new Promise((resolve, reject) => {
      child.stdout.once('data', resolve);
      child.once('exit', (code) => reject(new Error(`the tray stand-in ended (${code})`)));
    });
    return child;
  }

  /** A PNG of one window (or the whole screen with 'root'). */
  async screenshot(file, xid = 'root') {
    await this.x('/usr/bin/import', ['-window', String(xid), file]);
    return file;
  }

  /** The colour of one pixel of a PNG as [r, g, b]. */
  static async pixel(file, x, y) {
    const { stdout } = await run_file('/usr/bin/convert', [
      file,
      '-format',
      `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`,
      'info:',
    ]);
    return stdout.trim().split(',').map(Number);
  }
}

/**
 * One request to the program's test control socket (VORN_TEST_CONTROL) at `socket_path`; resolves to
 * its value or rejects with its error.
 */
export function control_request(socket_path, request) {
  return new Promise((resolve, reject) => {
    const socket = net.createConnection(socket_path);
    let text = '';
    // Only catches a program that stopped answering: a page loading on a busy machine takes its time.
    socket.setTimeout(START_TIMEOUT_MS, () => socket.destroy(new Error(`control ${request.op}: no answer`)));
    socket.on('connect', () => socket.write(JSON.stringify(request) + '\n'));
    socket.on('data', (chunk) => {
      text += chunk;
      if (!text.includes('\n')) return;
      socket.end();
      const reply = JSON.parse(text);
      if (reply.ok) resolve(reply.value);
      else reject(new Error(reply.error));
    });
    socket.on('error', reject);
    // Quit may end the program before its answer leaves: a closed connection is an answer too.
    socket.on('close', () => reject(new Error(`control ${request.op}: the connection closed without an answer`)));
  });
}

/** Folders for one run, all under one temp root. */
export async function make_folders(prefix = 'talvenix-gtk-') {
  const root = await mkdtemp(path.join(tmpdir(), prefix));
  const folders = { root };
  for (const name of ['config', 'data', 'cache', 'state', 'runtime', 'home']) {
    folders[name] = path.join(root, name);
    await mkdir(folders[name], { mode: 0o700 });
  }
  folders.control = path.join(root, 'control.sock');
  folders.settings = path.join(folders.config, 'gg.vorn.desktop', 'settings.json');
  folders.log = path.join(folders.state, 'Talvenix', 'logs', 'talvenix.log');
  return folders;
}

/** One run of the program on `server`. */
export class Desktop {
  folders = null;
  child = null;
  output = [];
  started_at = 0;

  constructor(server) {
    this.server = server;
  }

  env(extra = {}) {
    const f = this.folders;
    return {
      ...process.env,
      DISPLAY: this.server.display,
      XDG_CONFIG_HOME: f.config,
      XDG_DATA_HOME: f.data,
      XDG_CACHE_HOME: f.cache,
      XDG_STATE_HOME: f.state,
      XDG_RUNTIME_DIR: f.runtime,
      HOME: f.home,
      VORN_SHELL: 'gtk',
      VORN_TEST_CONTROL: f.control,
      VORN_LOG: 'info,vorn_lib=debug',
      ...extra,
    };
  }

  /** Starts the program and waits until its main page has shown the main window. */
  async start({ folders, env = {}, settings } = {}) {
    this.folders = folders ?? (await make_folders());
    if (settings) {
      await mkdir(path.dirname(this.folders.settings), { recursive: true });
      const { writeFile } = await import('node:fs/promises');
      await writeFile(this.folders.settings, JSON.stringify(settings));
    }
    this.started_at = Date.now();
    this.child = this.launch(env);
    this.child.stdout.on('data', (c) => this.output.push(String(c)));
    this.child.stderr.on('data', (c) => this.output.push(String(c)));
    const ended = wait_for_exit(this.child, START_TIMEOUT_MS).then((r) => {
      if (r) throw new Error(`the program ended while starting (${JSON.stringify(r)})\n${this.output.join('')}`);
    });
    await Promise.race([
      ended,
      (async () => {
        await eventually(async () => (await this.window('main')).visible, {
          timeout: START_TIMEOUT_MS,
          every: 100,
          what: 'main window shown',
        });
        // Shown is not loaded: the page's bridge arrives with the page.
        await eventually(() => this.evaluate('main', () => typeof window.__VORN__?.listen === 'function'), {
          timeout: START_TIMEOUT_MS,
          every: 100,
          what: 'main page loaded',
        });
      })(),
    ]);
  }

  /** Starts another process with the same environment (a second launch); resolves to its exit. */
  launch(env = {}) {
    return spawn(program_path, [], { cwd: this.folders.home, env: this.env(env), stdio: ['ignore', 'pipe', 'pipe'] });
  }

  async stop() {
    if (this.child && this.child.exitCode === null && this.child.signalCode === null) {
      await this.control({ op: 'tray', id: 'quit' }).catch(() => {});
      if (!(await wait_for_exit(this.child, STOP_TIMEOUT_MS))) {
        console.log(
          `the program did not quit within ${STOP_TIMEOUT_MS} ms; its threads:\n${threads_of(this.child.pid)}`,
        );
        this.child.kill('SIGKILL');
        await wait_for_exit(this.child, STOP_TIMEOUT_MS);
      }
    }
    if (this.folders) await end_processes_under(this.folders.root);
    // The web processes may still be writing their caches for a moment.
    if (this.folders) await rm(this.folders.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }

  wait_for_exit(timeout_ms = STOP_TIMEOUT_MS) {
    return wait_for_exit(this.child, timeout_ms);
  }

  /** One request to the test control; resolves to its value or rejects with its error. */
  control(request) {
    return control_request(this.folders.control, request);
  }

  window(label) {
    return this.control({ op: 'window', label });
  }

  /** Runs `fn(arg)` in the page of window `label` (awaiting a promise it returns); JSON in and out. */
  evaluate(label, fn, arg) {
    return this.control({ op: 'eval', window: label, body: `return await (${fn})(${JSON.stringify(arg ?? null)});` });
  }

  /** Clicks the button whose text is `text` in the page of window `label`; false when there is none. */
  click_button(label, text) {
    return this.evaluate(
      label,
      (wanted) => {
        const found = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === wanted);
        found?.click();
        return !!found;
      },
      text,
    );
  }

  /** A page handle shaped like the browser tests' pages: `evaluate(fn, arg)`. */
  page(label) {
    return { evaluate: (fn, arg) => this.evaluate(label, fn, arg) };
  }

  async log() {
    return readFile(this.folders.log, 'utf8').catch(() => '');
  }

  async settings() {
    return JSON.parse(await readFile(this.folders.settings, 'utf8'));
  }
}

/**
 * What a desktop test needs and this machine lacks: Xvfb, openbox and the program always, plus `needs`
 * (tool names looked up on PATH, absolute paths checked as files).
 */
export async function missing_tools(needs = []) {
  const missing = [];
  for (const need of ['Xvfb', 'openbox', program_path, ...needs]) {
    const found = need.startsWith('/') ? access(need) : run_file('sh', ['-c', `command -v ${need}`]);
    await found.catch(() => missing.push(need));
  }
  return missing;
}

/**
 * One X server and one run of the program for a `describe`: `skip` (its option) says what is missing;
 * `hooks` registers its before and after. `Program` is the Desktop class to run.
 */
export async function desktop_fixture({ needs = [], Program = Desktop } = {}) {
  const missing = await missing_tools(needs);
  const server = new XServer();
  const app = new Program(server);
  return {
    server,
    app,
    skip: missing.length ? `missing: ${missing.join(', ')}` : false,
    /**
     * Before: the server, `before_start`, the program with `start` (its options, or a function giving
     * them; false leaves starting to the tests), `after_start`. After: `before_stop`, the program, the
     * server, `after_stop`.
     */
    hooks({ start = {}, before_start, after_start, before_stop, after_stop, timeout = 300_000 } = {}) {
      before(
        async () => {
          await server.start();
          await before_start?.();
          if (start !== false) await app.start(typeof start === 'function' ? await start() : start);
          await after_start?.();
        },
        { timeout },
      );
      after(
        async () => {
          await before_stop?.();
          await app.stop();
          await server.stop();
          await after_stop?.();
        },
        { timeout },
      );
    },
  };
}
