import { afterEach, describe, expect, it, vi } from 'vitest';
import { fake_shell, install_shell, settle, type FakeShell } from '../bridge/fake_shell';
import { browser_microphone, microphone, microphone_reason, native_microphone, type BrowserMedia } from './microphone';

/** A browser recorder that records the given chunks, and a log of what happened in which order. */
function fake_browser(options: { supported?: string[]; chunks?: Blob[]; refuse?: Error } = {}) {
  const log: string[] = [];
  const stream = { getTracks: () => [{ stop: () => log.push('track stopped') }] } as unknown as MediaStream;
  class FakeRecorder {
    static isTypeSupported = (type: string) => (options.supported ?? []).includes(type);
    state: 'inactive' | 'recording' = 'inactive';
    mimeType: string;
    ondataavailable: ((event: { data: Blob }) => void) | null = null;
    onstop: (() => void) | null = null;
    constructor(_stream: MediaStream, init?: { mimeType?: string }) {
      if (options.refuse) throw options.refuse;
      this.mimeType = init?.mimeType ?? '';
    }
    start() {
      this.state = 'recording';
    }
    stop() {
      this.state = 'inactive';
      log.push('recorder stopped');
      for (const data of options.chunks ?? []) this.ondataavailable?.({ data });
      this.onstop?.();
    }
  }
  const media: BrowserMedia = {
    getUserMedia: async () => stream,
    MediaRecorder: FakeRecorder as unknown as BrowserMedia['MediaRecorder'],
  };
  return { media, log };
}

describe('the browser microphone', () => {
  it.each([
    ['the first supported type', ['audio/mp4', 'audio/webm'], 'audio/mp4'],
    ["the recorder's default when none is supported", [], 'audio/webm'],
  ])('records in %s, and lets the microphone go after the recorder', async (_, supported, type) => {
    const { media, log } = fake_browser({ supported, chunks: [new Blob(['a']), new Blob([]), new Blob(['b'])] });
    const recording = await browser_microphone(media)!.open();
    const audio = await recording.finish();
    expect(audio?.type).toBe(type);
    expect(await audio?.text()).toBe('ab');
    expect(log).toEqual(['recorder stopped', 'track stopped']);
  });

  it('gives nothing for a recording without data, and drops a discarded one', async () => {
    const empty = fake_browser({ chunks: [] });
    expect(await (await browser_microphone(empty.media)!.open()).finish()).toBeNull();

    const dropped = fake_browser({ chunks: [new Blob(['a'])] });
    const recording = await browser_microphone(dropped.media)!.open();
    recording.discard();
    expect(dropped.log).toContain('track stopped');
  });

  it('lets the microphone go when the recorder cannot record here', async () => {
    const refuse = new DOMException('The MediaRecorder is unsupported on this platform', 'NotSupportedError');
    const { media, log } = fake_browser({ refuse });
    await expect(browser_microphone(media)!.open()).rejects.toBe(refuse);
    expect(log).toEqual(['track stopped']);
  });

  it('is missing where the page has no recorder or no microphone access', () => {
    const { media } = fake_browser();
    expect(browser_microphone({ ...media, MediaRecorder: undefined })).toBeUndefined();
    expect(browser_microphone({ ...media, getUserMedia: undefined })).toBeUndefined();
  });
});

describe("the desktop program's microphone", () => {
  let fake: FakeShell;
  const begin = (answer: FakeShell['answer']) => {
    fake = fake_shell('main', 'gtk');
    fake.answer = answer;
    install_shell(fake);
  };
  afterEach(() => install_shell());

  const recording_reply = { mime: 'audio/ogg;codecs=opus', audio: btoa('OggS\u0000\u00ff'), durationMs: 900 };

  it('records natively, shows the levels it streams, and gives the audio with its type', async () => {
    begin(async (cmd) => (cmd === 'voice_start' ? 7 : cmd === 'voice_stop' ? recording_reply : null));
    const recording = await native_microphone().open();
    expect(fake.calls[0].cmd).toBe('voice_start');
    expect(JSON.stringify(fake.calls[0].args)).toBe(`{"onLevel":"__CHANNEL__:${fake.channels[0].id}"}`);
    fake.channels[0].deliver({ index: 0, message: 0.25 });
    expect(recording.peak()).toBe(0.25);

    const audio = await recording.finish();
    expect(fake.calls[1]).toMatchObject({ cmd: 'voice_stop', args: { id: 7 } });
    expect(audio?.type).toBe('audio/ogg;codecs=opus');
    expect([...new Uint8Array(await audio!.arrayBuffer())]).toEqual([0x4f, 0x67, 0x67, 0x53, 0x00, 0xff]);
    expect(fake.channels[0].closed).toBe(true);
  });

  it('gives nothing when the program has no recording for it, and cancels a discarded one', async () => {
    begin(async (cmd) => (cmd === 'voice_start' ? 3 : null));
    expect(await (await native_microphone().open()).finish()).toBeNull();

    const dropped = await native_microphone().open();
    dropped.discard();
    await settle();
    expect(fake.calls.at(-1)).toMatchObject({ cmd: 'voice_cancel', args: { id: 3 } });
  });

  it('tells the page when the recording ended by itself, not after the page ended it', async () => {
    begin(async (cmd) => (cmd === 'voice_start' ? 1 : null));
    const running = await native_microphone().open();
    running.onended = vi.fn();
    fake.channels[0].deliver({ index: 0, end: true });
    expect(running.onended).toHaveBeenCalledTimes(1);

    const finished = await native_microphone().open();
    finished.onended = vi.fn();
    await finished.finish();
    fake.channels[1].deliver({ index: 0, end: true });
    expect(finished.onended).not.toHaveBeenCalled();
  });

  it('passes on why the microphone cannot be had, and forgets its level channel', async () => {
    begin(async () => {
      throw 'no microphone was found';
    });
    await expect(native_microphone().open()).rejects.toMatchObject({ text: 'no microphone was found' });
    expect(fake.channels[0].closed).toBe(true);
  });

  it.each([
    ['gtk', 'voice_start'],
    ['http', undefined],
  ] as const)('is the way to record over the %s shell', async (transport, command) => {
    fake = fake_shell('main', transport);
    install_shell(fake);
    vi.stubGlobal('navigator', { mediaDevices: { getUserMedia: async () => ({ getTracks: () => [] }) } });
    vi.stubGlobal('MediaRecorder', class {});
    await microphone()!
      .open()
      .catch(() => {});
    vi.unstubAllGlobals();
    expect(fake.calls[0]?.cmd).toBe(command);
  });
});

describe('why the microphone is unavailable', () => {
  it.each([
    [new DOMException('Requested device not found', 'NotFoundError'), 'no microphone was found'],
    [new DOMException('Invalid constraint', 'OverconstrainedError'), 'no microphone was found'],
    [
      new DOMException('Could not start audio source', 'NotReadableError'),
      'the microphone is in use by another program',
    ],
    [new DOMException('Permission denied', 'NotAllowedError'), 'access to the microphone was refused'],
    ['the microphone is in use by another program', 'the microphone is in use by another program'],
    [new Error('something else'), 'something else'],
  ])('%s reads as "%s"', (error, reason) => {
    expect(microphone_reason(error)).toBe(reason);
  });
});
