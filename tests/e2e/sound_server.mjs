// A private PulseAudio server for tests: one null sink whose monitor is the default source, so whatever is
// played into the sink is what a program records from "the microphone". Reached only through its own
// socket (PULSE_SERVER), never the user's session.
import { execFile, spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { eventually } from './gtk_harness.mjs';

const run_file = promisify(execFile);

export class SoundServer {
  root = '';
  socket = '';
  #daemon = null;

  /** The environment a client of this server runs with. */
  env() {
    return {
      PULSE_SERVER: `unix:${this.socket}`,
      PULSE_RUNTIME_PATH: path.join(this.root, 'pulse'),
      PULSE_COOKIE: path.join(this.root, 'cookie'),
    };
  }

  async start() {
    this.root = await mkdtemp(path.join(tmpdir(), 'talvenix-sound-'));
    this.socket = path.join(this.root, 'native');
    await mkdir(path.join(this.root, 'pulse'), { mode: 0o700 });
    this.#daemon = spawn(
      'pulseaudio',
      [
        '--daemonize=no',
        '--exit-idle-time=-1',
        '--use-pid-file=false',
        '-n',
        '--load=module-null-sink sink_name=voice sink_properties=device.description=Voice',
        `--load=module-native-protocol-unix socket=${this.socket} auth-anonymous=1`,
      ],
      {
        stdio: 'ignore',
        env: { ...process.env, HOME: this.root, XDG_RUNTIME_DIR: this.root, XDG_CONFIG_HOME: this.root, ...this.env() },
      },
    );
    this.#daemon.unref();
    process.once('exit', () => this.#daemon?.kill('SIGKILL'));
    await eventually(async () => (await this.pactl('info')).includes('Server Name'), { what: 'PulseAudio answering' });
    await this.pactl('set-default-source', 'voice.monitor');
  }

  pactl(...args) {
    return run_file('pactl', args, { env: { ...process.env, ...this.env() } }).then((r) => r.stdout);
  }

  /** Plays a sound file into the sink (the microphone's ear); resolves once it has played to its end. */
  play(file) {
    return run_file('paplay', ['--device=voice', file], { env: { ...process.env, ...this.env() } });
  }

  /** Ends the server: from then on there is no microphone. */
  async stop() {
    const daemon = this.#daemon;
    this.#daemon = null;
    if (daemon && daemon.exitCode === null && daemon.signalCode === null) {
      const ended = new Promise((resolve) => daemon.once('exit', resolve));
      daemon.kill('SIGTERM');
      await ended;
    }
  }

  async remove() {
    await this.stop();
    if (this.root) await rm(this.root, { recursive: true, force: true });
  }
}

/** Speaks `text` into a WAV file with espeak-ng; resolves to the file and its length in seconds. */
export async function spoken_wav(folder, text) {
  const file = path.join(folder, 'spoken.wav');
  await run_file('espeak-ng', ['-w', file, text]);
  const wav = await readFile(file);
  // The byte rate sits at 28 in the header; the "data" chunk's size follows its name.
  const byte_rate = wav.readUInt32LE(28);
  const data = wav.indexOf('data');
  return { file, seconds: wav.readUInt32LE(data + 4) / byte_rate };
}

/** The length in seconds of an Ogg/Opus stream: its last page's granule position at 48 kHz less the pre-skip. */
export function ogg_opus_seconds(ogg) {
  const head = ogg.indexOf('OpusHead');
  const last = ogg.lastIndexOf('OggS');
  if (head < 0 || last < 0) return -1;
  const pre_skip = ogg.readUInt16LE(head + 10);
  return Number(ogg.readBigUInt64LE(last + 6) - BigInt(pre_skip)) / 48_000;
}
