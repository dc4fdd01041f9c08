import { afterEach, describe, expect, it, vi } from 'vitest';
import { fake_shell, install_shell, settle, type FakeShell } from '../bridge/fake_shell';
import { FakeAudio, fake_files, install_speech, voice, type FakeSpeechSynthesis } from './fake_speech';
import type { SystemVoice } from './speech';

interface Page {
  speech: typeof import('./speech');
  engine: FakeSpeechSynthesis;
  fake?: FakeShell;
  tts(patch: Record<string, unknown>): void;
}

/**
 * A fresh page (read-aloud keeps its voice list per window): in the shell or not, with these system
 * voices (null: no speech synthesis at all). `service` stands for the system's speech service of the
 * desktop program: its voices, which it lists by language base as the native side does; without it the
 * shell answers null for them, as one without the service does.
 */
async function page({
  shell = true,
  voices = [] as SystemVoice[] | null,
  service = undefined as SystemVoice[] | undefined,
} = {}): Promise<Page> {
  vi.resetModules();
  const fake = shell ? fake_shell() : undefined;
  if (fake && service) fake.answer = service_answers(service);
  install_shell(fake);
  const engine = install_speech(window, voices);
  const speech = await import('./speech');
  const { SettingsMirror, merge_settings } = await import('../stores/settings');
  const tts = (patch: Record<string, unknown>) =>
    SettingsMirror.setState((m) => ({ s: merge_settings(m.s, { tts: patch }) as typeof m.s }));
  return { speech, engine, fake, tts };
}

/** Holds each `ai_tts` reply until the test answers it. */
function pending_tts(fake: FakeShell) {
  const waiting: { text: string; answer(path: string): void; fail(error: string): void }[] = [];
  fake.answer = (cmd, args) =>
    cmd === 'ai_tts'
      ? new Promise((resolve, reject) =>
          waiting.push({ text: (args as { text: string }).text, answer: resolve, fail: reject }),
        )
      : Promise.resolve(null);
  return waiting;
}

/** The desktop program's speech service: its voices by language base, and null for every other command. */
function service_answers(voices: SystemVoice[]) {
  return (cmd: string, args: unknown) => {
    if (cmd !== 'speech_voices') return Promise.resolve(null);
    const base = (args as { lang: string }).lang.toLowerCase().split('-')[0];
    return Promise.resolve(voices.filter((v) => v.lang.toLowerCase().startsWith(base)));
  };
}

const tts_calls = (fake: FakeShell) => fake.calls.filter((c) => c.cmd === 'ai_tts').map((c) => c.args);

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('voice ranking', () => {
  it.each([
    ['a plain local voice', 'Kyoko', true, 1],
    ['online natural, not local', 'Microsoft Nanami Online (Natural) - Japanese', false, 11],
    ['the good words add up', 'Premium Enhanced Neural', true, 27],
    ['a novelty voice loses 8 whatever else it has', 'Bubbles Premium', false, 2],
    ['case is ignored, a novelty word inside a name counts', 'GRANDMA (enhanced)', true, 2],
    ['a name with no known word, not local', 'espeak-ng', false, 0],
  ])('%s', async (_, name, local, score) => {
    const { speech } = await page();
    expect(speech.voice_quality_score(voice(name, 'ja-JP', local))).toBe(score);
  });

  const A = voice('A', 'ja-JP');
  const B = voice('B Online (Natural)', 'ja-JP', false);
  const C = voice('C', 'ja_JP');
  const bare = voice('Premium bare', 'ja');
  const english = voice('Premium English', 'en-US');
  const javanese = voice('Javanese', 'jv-ID');
  const hk = voice('Sin-ji', 'zh-HK');
  const cn = voice('Tingting Premium', 'zh-CN');
  const tw = voice('Meijia', 'zh_TW');
  it.each([
    ['exact tags first, then by rank, ties in list order', 'ja', [A, B, C, english], [B, A, C]],
    ['another region of the language after every exact one', 'ja', [bare, A, javanese], [A, bare]],
    ['Cantonese takes Hong Kong voices first, then other Chinese', 'yue', [cn, tw, hk], [hk, cn, tw]],
    ['a language without voices gets none', 'ko', [A, english], []],
    ['an unknown code reads as English', 'xx', [A, english], [english]],
  ])('%s', async (_, code, voices, expected) => {
    const { speech } = await page({ voices });
    expect((await speech.voices_for_language(code)).map((v) => v.name)).toEqual(expected.map((v) => v.name));
  });

  it('waits for a late voice list, and at most 800 ms for one that never comes', async () => {
    vi.useFakeTimers();
    const late = await page({ voices: [] });
    const asked = late.speech.voices_for_language('ja');
    late.engine.publish([A, english]);
    expect((await asked).map((v) => v.name)).toEqual(['A']);

    const never = await page({ voices: [] });
    const waiting = never.speech.load_system_voices();
    let answer: unknown;
    void waiting.then((voices) => (answer = voices));
    await vi.advanceTimersByTimeAsync(799);
    expect(answer).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(answer).toEqual([]);
  });
});

describe('can_speak_language', () => {
  it.each([
    ['a matching voice', 'system', [voice('x', 'ja_JP')], 'ja', true],
    ['only voices of other languages', 'system', [voice('x', 'en-US')], 'ja', false],
    ['Cantonese served by any Chinese voice', 'system', [voice('x', 'zh-CN')], 'yue', true],
    ['voices not published yet', 'system', [], 'ja', true],
    ['no speech synthesis at all', 'system', null, 'ja', false],
    ['the cloud voice speaks everything', 'elevenlabs', null, 'ko', true],
  ])('%s: %s', async (_, provider, voices, code, able) => {
    const { speech, tts } = await page({ voices: voices as SystemVoice[] | null, shell: false });
    tts({ provider });
    expect(speech.can_speak_language(code)).toBe(able);
  });
});

describe('speaking with a system voice', () => {
  const ja = voice('Kyoko', 'ja-JP');
  const ja_better = voice('Nanami Online (Natural)', 'ja-JP', false);

  it('reads the text with white space collapsed, in the language tag, at the configured rate', async () => {
    const { speech, engine } = await page({ voices: [ja, ja_better] });
    await speech.speak('  猫が\n\t好き\u3000です ', 'ja');
    const [said] = engine.spoken;
    expect([said.text, said.lang, said.rate, said.voice?.name]).toEqual([
      '猫が 好き です',
      'ja-JP',
      0.95,
      ja_better.name,
    ]);
  });

  it.each([
    ['the chosen voice', { voices: { ja: ja.voiceURI }, rate: 0.8 }, {}, ja.name, 0.8],
    ['the best voice when the chosen one is gone', { voices: { ja: 'gone' } }, { rate: 0.55 }, ja_better.name, 0.55],
    ['0.95 when no rate is stored', { rate: null }, {}, ja_better.name, 0.95],
  ])('%s', async (_, settings, options, name, rate) => {
    const { speech, engine, tts } = await page({ voices: [ja, ja_better] });
    tts(settings);
    await speech.speak('猫', 'ja', options);
    expect([engine.spoken[0].voice?.name, engine.spoken[0].rate]).toEqual([name, rate]);
  });

  it('blank text says nothing and stops nothing', async () => {
    const { speech, engine } = await page({ voices: [ja] });
    await speech.speak(' \n\t\u3000', 'ja');
    expect([engine.spoken.length, engine.cancels]).toEqual([0, 0]);
  });

  it('calls onEnd when speech runs its course, not when it was stopped or overtaken', async () => {
    const { speech, engine } = await page({ voices: [ja] });
    const ended: string[] = [];
    for (const word of ['stopped', 'overtaken', 'finished']) {
      await speech.speak(word, 'ja', { onEnd: () => ended.push(word) });
    }
    const [stopped, overtaken, finished] = engine.spoken;
    stopped.fire('end'); // an engine reports the cancelled one as ended
    overtaken.fire('end');
    finished.fire('end');
    expect(ended).toEqual(['finished']);
    await speech.speak('again', 'ja', { onEnd: () => ended.push('again') });
    speech.stop_speaking();
    engine.spoken.at(-1)!.fire('end');
    expect(ended).toEqual(['finished']);
  });
});

describe('the cloud voice', () => {
  const ja = voice('Kyoko', 'ja-JP');

  it('plays the cached file of the language tag at the configured rate, without a system voice', async () => {
    const { speech, engine, fake, tts } = await page({ voices: [ja] });
    tts({ provider: 'elevenlabs', rate: 0.8 });
    fake!.answer = () => Promise.resolve('/cache/tts/ab.mp3');
    const ended: string[] = [];
    await speech.speak(' 旅の者よ ', 'yue', { onEnd: () => ended.push('end') });
    expect(tts_calls(fake!)).toEqual([{ text: '旅の者よ', lang: 'zh-HK' }]);
    expect(fake_files.fetched).toEqual([fake!.file_url('/cache/tts/ab.mp3')]);
    const [audio] = FakeAudio.made;
    // The fake file's four bytes FF FB 90 C0.
    expect([audio.src, audio.playbackRate, audio.playing]).toEqual(['data:audio/mpeg;base64,//uQwA==', 0.8, true]);
    expect(engine.spoken).toEqual([]);
    audio.fire('ended');
    expect(ended).toEqual(['end']);
  });

  it.each([
    ['an option rate wins', { rate: 0.8 }, { rate: 0.55 }, 0.55],
    ['1 when no rate is stored', { rate: null }, {}, 1],
  ])('rate: %s', async (_, settings, options, rate) => {
    const { speech, fake, tts } = await page();
    tts({ provider: 'elevenlabs', ...settings });
    fake!.answer = () => Promise.resolve('/a.mp3');
    await speech.speak('猫', 'ja', options);
    expect(FakeAudio.made[0].playbackRate).toBe(rate);
  });

  it.each([
    ['no key', () => Promise.reject('no-cloud-tts'), 200, () => Promise.resolve()],
    ['a file the asset protocol refuses', () => Promise.resolve('/elsewhere.mp3'), 403, () => Promise.resolve()],
    [
      'a file the page cannot play',
      () => Promise.resolve('/empty.mp3'),
      200,
      () => Promise.reject(new Error('NotSupportedError')),
    ],
  ])('falls back to the system voice without a word on failure: %s', async (_, answer, status, start) => {
    const { speech, engine, fake, tts } = await page({ voices: [ja] });
    tts({ provider: 'elevenlabs' });
    fake!.answer = answer;
    fake_files.status = status;
    FakeAudio.start = start;
    await expect(speech.speak('猫', 'ja')).resolves.toBeUndefined();
    expect(engine.spoken.map((u) => [u.text, u.lang])).toEqual([['猫', 'ja-JP']]);
  });

  it('is never tried outside the shell', async () => {
    const { speech, engine, tts } = await page({ shell: false, voices: [ja] });
    tts({ provider: 'elevenlabs' });
    await speech.speak('猫', 'ja');
    expect([FakeAudio.made.length, engine.spoken.length]).toEqual([0, 1]);
  });

  it('a newer speak drops a voice still being fetched, and only the newer one plays', async () => {
    const { speech, engine, fake, tts } = await page({ voices: [ja] });
    tts({ provider: 'elevenlabs' });
    const waiting = pending_tts(fake!);
    const first = speech.speak('一', 'ja');
    const second = speech.speak('二', 'ja');
    await settle();
    expect(waiting.map((w) => w.text)).toEqual(['一', '二']);
    waiting[1].answer('/two.mp3');
    await second;
    waiting[0].answer('/one.mp3');
    await first;
    expect(fake_files.fetched).toEqual([fake!.file_url('/two.mp3')]);
    expect(FakeAudio.made.map((a) => a.playing)).toEqual([true]);
    expect(engine.spoken).toEqual([]);
  });

  it('a stop drops a voice still being fetched, and a failure after it speaks nothing either', async () => {
    const { speech, engine, fake, tts } = await page({ voices: [ja] });
    tts({ provider: 'elevenlabs' });
    const waiting = pending_tts(fake!);
    const fetched = speech.speak('一', 'ja');
    const failing = speech.speak('二', 'ja');
    await settle();
    speech.stop_speaking();
    waiting[0].answer('/one.mp3');
    waiting[1].fail('TTS failed (500 Internal Server Error): down');
    await Promise.all([fetched, failing]);
    expect([FakeAudio.made.length, engine.spoken.length]).toEqual([0, 0]);
  });

  it('a stop pauses the cloud voice that is playing', async () => {
    const { speech, fake, tts } = await page();
    tts({ provider: 'elevenlabs' });
    fake!.answer = () => Promise.resolve('/a.mp3');
    await speech.speak('猫', 'ja');
    speech.stop_speaking();
    expect(FakeAudio.made[0].playing).toBe(false);
  });
});

describe('the system speech service of the desktop program', () => {
  const japanese = voice('Japanese', 'ja');
  const german = voice('German', 'de');
  const german_annie = voice('German+Annie', 'de');
  const mandarin = voice('Chinese (Mandarin, latin as English)', 'zh-CN');
  const service = [japanese, german, german_annie, mandarin];
  const web = [voice('Samantha', 'en-US')];

  /** What the page asked the service to speak, without the channel. */
  const spoken = (fake: FakeShell) =>
    fake.calls
      .filter((c) => c.cmd === 'speech_speak')
      .map((c) => {
        const { onEvent: _, ...rest } = c.args as Record<string, unknown>;
        return rest;
      });

  it.each([
    [
      'Japanese with its voice, at the configured rate',
      'ja',
      {},
      {},
      { text: '旅人', lang: 'ja-JP', voice: japanese.voiceURI, rate: 0.95 },
    ],
    [
      'German with the chosen voice and an option rate',
      'de',
      { voices: { de: german_annie.voiceURI } },
      { rate: 0.55 },
      { text: '旅人', lang: 'de-DE', voice: german_annie.voiceURI, rate: 0.55 },
    ],
    [
      'a chosen voice that is gone gives the first',
      'de',
      { voices: { de: 'gone' }, rate: 1.2 },
      {},
      { text: '旅人', lang: 'de-DE', voice: german.voiceURI, rate: 1.2 },
    ],
    [
      'Mandarin by the voice the service lists under Chinese',
      'zh-Hans',
      {},
      {},
      { text: '旅人', lang: 'zh-CN', voice: mandarin.voiceURI, rate: 0.95 },
    ],
    ['a language without a voice goes by its tag alone', 'tl', {}, {}, { text: '旅人', lang: 'fil-PH', rate: 0.95 }],
  ])('speaks %s, and never through the web view', async (_, code, settings, options, expected) => {
    const { speech, engine, fake, tts } = await page({ voices: web, service });
    tts(settings);
    await speech.speak(' 旅人 ', code, options);
    expect(spoken(fake!)).toEqual([expected]);
    expect([engine.spoken.length, engine.cancels]).toEqual([0, 0]);
  });

  it('lists the voices of the target language for the settings, best first', async () => {
    const { speech } = await page({ service });
    expect((await speech.voices_for_language('de')).map((v) => v.name)).toEqual(['German', 'German+Annie']);
    expect(await speech.voices_for_language('ko')).toEqual([]);
  });

  it.each([
    ['a language the service has voices for', 'de', true],
    ['Cantonese served by a Chinese voice', 'yue', true],
    ['a language it has none for', 'tl', false],
  ])('can speak: %s', async (_, code, able) => {
    const { speech } = await page({ service });
    // The first question for a language only starts reading its voices.
    expect(speech.can_speak_language(code)).toBe(true);
    await settle();
    expect(speech.can_speak_language(code)).toBe(able);
  });

  it.each([
    ['a shell without the service', () => Promise.resolve(null)],
    ['a service that cannot be reached', () => Promise.reject('speech-dispatcher is not available: no socket')],
  ])('%s leaves the web view to speak, as in a browser', async (_, answer) => {
    vi.resetModules();
    const fake = fake_shell();
    fake.answer = answer;
    install_shell(fake);
    const engine = install_speech(window, web);
    const speech = await import('./speech');
    await speech.speak('hello', 'en');
    expect(engine.spoken.map((u) => [u.text, u.voice?.name])).toEqual([['hello', 'Samantha']]);
    expect(fake!.calls.map((c) => c.cmd)).toEqual(['speech_voices']);
  });

  it.each([
    ['loading the page', async () => {}],
    ['a stop before anything was read', async (speech: Page['speech']) => speech.stop_speaking()],
  ])('%s asks the service nothing (asking starts it)', async (_, act) => {
    const { speech, fake } = await page({ service });
    await act(speech);
    await settle();
    expect(fake!.calls.map((c) => c.cmd)).toEqual([]);
  });

  it.each([
    ['the first text', (speech: Page['speech']) => speech.speak('一', 'ja')],
    ['the voices listed for the settings', (speech: Page['speech']) => speech.voices_for_language('ja')],
    ['whether a lesson can be listened to', async (speech: Page['speech']) => void speech.can_speak_language('ja')],
  ])('%s asks the service once for its voices', async (_, act) => {
    const { speech, fake } = await page({ service });
    await Promise.all([act(speech), act(speech)]);
    await settle();
    expect(fake!.calls.filter((c) => c.cmd === 'speech_voices')).toHaveLength(1);
  });

  it('a stop reaches the service before the next text, which waits for it', async () => {
    const { speech, fake } = await page({ service });
    await speech.speak('零', 'ja');
    const answer = fake!.answer;
    let release!: () => void;
    fake!.answer = (cmd, args) =>
      cmd === 'speech_stop' ? new Promise((resolve) => (release = () => resolve(null))) : answer(cmd, args);
    const asked = () => fake!.calls.slice(2).map((c) => c.cmd);
    const speaking = speech.speak('一', 'ja');
    await settle();
    expect(asked()).toEqual(['speech_stop']);
    release();
    await speaking;
    expect(asked()).toEqual(['speech_stop', 'speech_speak']);
  });

  it("calls onEnd on the service's end, not for a text stopped or overtaken", async () => {
    const { speech, fake } = await page({ service });
    const ended: string[] = [];
    for (const word of ['stopped', 'overtaken', 'finished']) {
      await speech.speak(word, 'ja', { onEnd: () => ended.push(word) });
    }
    // Each text's channel, as the page made it; the service ends or closes them in any order.
    const channels = fake!.channels;
    const end = (at: number) => channels[at].deliver({ index: 0, message: { type: 'end' } });
    channels[0].deliver({ index: 0, end: true });
    end(1);
    end(2);
    expect(ended).toEqual(['finished']);
    await speech.speak('again', 'ja', { onEnd: () => ended.push('again') });
    speech.stop_speaking();
    end(3);
    expect(ended).toEqual(['finished']);
  });

  it('a text the service refuses is dropped without a word, its channel closed', async () => {
    const { speech, fake } = await page({ service });
    const answer = fake!.answer;
    fake!.answer = (cmd, args) =>
      cmd === 'speech_speak' ? Promise.reject('speech-dispatcher did not take the text') : answer(cmd, args);
    const ended: string[] = [];
    await expect(speech.speak('猫', 'ja', { onEnd: () => ended.push('end') })).resolves.toBeUndefined();
    expect([fake!.channels.map((c) => c.closed), ended]).toEqual([[true], []]);
  });

  it('the cloud voice falls back to the service', async () => {
    const { speech, fake, tts } = await page({ service });
    tts({ provider: 'elevenlabs' });
    const answer = fake!.answer;
    fake!.answer = (cmd, args) => (cmd === 'ai_tts' ? Promise.reject('no-cloud-tts') : answer(cmd, args));
    await speech.speak('猫', 'ja');
    expect(spoken(fake!)).toEqual([{ text: '猫', lang: 'ja-JP', voice: japanese.voiceURI, rate: 0.95 }]);
  });
});
