// A private speech service for the desktop program's tests (tests/support/speech-service: PulseAudio with a
// null sink as the sound card and speech-dispatcher with its espeak-ng voices speaking into it), in a
// temporary folder of its own. The program reaches it through SPEECHD_ADDRESS. The espeak-ng module's log tells, for every text it
// spoke, the language and voice it set and the text itself.
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { START_TIMEOUT_MS, eventually, repo_root } from './gtk_harness.mjs';

/** The one script that runs the tests' speech service (the native tests run it too). */
const SPEECH_SERVICE = path.join(repo_root, 'tests/support/speech-service');

/** Whether a UNIX socket takes connections. */
function accepts(socket) {
  return new Promise((resolve) => {
    const connection = net.createConnection(socket);
    connection.on('connect', () => {
      connection.end();
      resolve(true);
    });
    connection.on('error', () => resolve(false));
  });
}

function ended(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => child.once('exit', resolve));
}

/**
 * The texts the module has started to speak, in order: each with the language, voice and rate it set for
 * it. A text counts once the module logged all of that (the log is read while it is being written).
 */
export function spoken_texts(log) {
  const texts = [];
  let rate = null;
  let open = null;
  for (const line of log.split('\n')) {
    const requested = /Requested data: \|<speak>(.*)<\/speak>\|/.exec(line);
    if (requested) open = { text: requested[1], lang: null, voice: null, rate };
    if (!open) continue;
    if (/Leaving module_speak\(\)/.test(line)) {
      texts.push(open);
      open = null;
      continue;
    }
    const language = /set_language_and_voice (\S+)/.exec(line);
    if (language) open.lang = language[1];
    const voice = /Successfully set synthesis voice to (.*)\.$/.exec(line);
    if (voice) open.voice = voice[1];
    // Reported when it changes only: a text keeps the rate of the one before.
    const words = /Rate set to (\d+)\./.exec(line);
    if (words) open.rate = rate = Number(words[1]);
  }
  return texts;
}

export class SpeechService {
  root = null;
  #children = [];

  get socket() {
    return path.join(this.root, 'speechd.sock');
  }

  /** As speech-dispatcher's clients read it from SPEECHD_ADDRESS. */
  get address() {
    return `unix_socket:${this.socket}`;
  }

  async start() {
    this.root = await mkdtemp(path.join(tmpdir(), 'talvenix-speech-'));
    this.#children.push(spawn(SPEECH_SERVICE, [this.root], { stdio: 'ignore' }));
    // The socket opens once the module has listed its voices, which takes a while on a busy machine.
    await eventually(() => accepts(this.socket), { timeout: START_TIMEOUT_MS, what: 'speech-dispatcher listening' });
  }

  /** What the module spoke so far. */
  async spoken() {
    return spoken_texts(await readFile(path.join(this.root, 'logs', 'espeak-ng.log'), 'utf8').catch(() => ''));
  }

  async stop() {
    for (const child of this.#children.reverse()) {
      child.kill('SIGTERM');
      await ended(child);
    }
    if (this.root) await rm(this.root, { recursive: true, force: true });
  }
}
