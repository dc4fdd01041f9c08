import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { Channel } from './channel';
import { COMMAND_NAMES } from './commands.generated';
import { fake_shell, install_shell, type FakeShell } from './fake_shell';
import { NativeApi, call_native, type CommandName } from './native_api';
import type { ChatEvent, SpeechEvent } from './native_types';

let fake: FakeShell;

beforeEach(() => {
  fake = fake_shell('main');
  install_shell(fake);
});

afterEach(() => install_shell());

const rect: [number, number, number, number] = [0.1, 0.2, 0.3, 0.4];

// Each method, how a page calls it, and the command and JSON members that must go out.
const CASES: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ['settingsGet', () => NativeApi.settingsGet(), 'settings_get', {}],
  ['settingsKeptAside', () => NativeApi.settingsKeptAside(), 'settings_kept_aside', {}],
  ['hotkeyFailures', () => NativeApi.hotkeyFailures(), 'hotkey_failures', {}],
  ['settingsSet', () => NativeApi.settingsSet({ level: 'B1' }), 'settings_set', { patch: { level: 'B1' } }],
  ['aiStatus', () => NativeApi.aiStatus(), 'ai_status', {}],
  ['aiSetKey', () => NativeApi.aiSetKey('tensorx', 'k'), 'ai_set_key', { provider: 'tensorx', key: 'k' }],
  ['aiSetKey without key', () => NativeApi.aiSetKey('tensorx'), 'ai_set_key', { provider: 'tensorx' }],
  ['aiCancel', () => NativeApi.aiCancel('r1'), 'ai_cancel', { id: 'r1' }],
  ['aiEmbed', () => NativeApi.aiEmbed(['a', 'b']), 'ai_embed', { texts: ['a', 'b'] }],
  ['voiceStop', () => NativeApi.voiceStop(4), 'voice_stop', { id: 4 }],
  ['voiceCancel', () => NativeApi.voiceCancel(4), 'voice_cancel', { id: 4 }],
  ['aiTts', () => NativeApi.aiTts('猫', 'ja'), 'ai_tts', { text: '猫', lang: 'ja' }],
  ['aiTts with voice', () => NativeApi.aiTts('猫', 'ja', 'v'), 'ai_tts', { text: '猫', lang: 'ja', voice: 'v' }],
  ['aiPing', () => NativeApi.aiPing('cortecs'), 'ai_ping', { provider: 'cortecs' }],
  ['speechVoices', () => NativeApi.speechVoices('de-DE'), 'speech_voices', { lang: 'de-DE' }],
  ['speechStop', () => NativeApi.speechStop(), 'speech_stop', {}],
  ['accountStatus', () => NativeApi.accountStatus(), 'account_status', {}],
  ['accountStart', () => NativeApi.accountStart('a@b.cd'), 'account_start', { email: 'a@b.cd' }],
  [
    'accountVerify without marketing',
    () => NativeApi.accountVerify('a@b.cd', '123456'),
    'account_verify',
    { email: 'a@b.cd', code: '123456', marketing: false },
  ],
  [
    'accountVerify',
    () => NativeApi.accountVerify('a@b.cd', '1', true),
    'account_verify',
    { email: 'a@b.cd', code: '1', marketing: true },
  ],
  ['accountSetMarketing', () => NativeApi.accountSetMarketing(false), 'account_set_marketing', { on: false }],
  ['accountMe', () => NativeApi.accountMe(), 'account_me', {}],
  [
    'accountFeedback',
    () => NativeApi.accountFeedback({ message: 'hi' }),
    'account_feedback',
    { body: { message: 'hi' } },
  ],
  [
    'accountFeedback with email',
    () => NativeApi.accountFeedback({}, 'a@b.cd'),
    'account_feedback',
    { body: {}, email: 'a@b.cd' },
  ],
  ['accountLogout', () => NativeApi.accountLogout(), 'account_logout', {}],
  ['accountDelete', () => NativeApi.accountDelete(), 'account_delete', {}],
  [
    'accountSync',
    () => NativeApi.accountSync({ cursor: null, changes: [] }, 'a@b.cd'),
    'account_sync',
    { body: { cursor: null, changes: [] }, account: 'a@b.cd' },
  ],
  ['accountSyncDelete', () => NativeApi.accountSyncDelete(), 'account_sync_delete', {}],
  ['lensOpen', () => NativeApi.lensOpen(250), 'lens_open', { delayMs: 250 }],
  ['lensOpen without delay', () => NativeApi.lensOpen(), 'lens_open', {}],
  ['lensClose', () => NativeApi.lensClose(true), 'lens_close', { reactivate: true }],
  ['lensSession', () => NativeApi.lensSession(), 'lens_session', {}],
  ['lensPictureShown', () => NativeApi.lensPictureShown('cap-1'), 'lens_picture_shown', { id: 'cap-1' }],
  ['lensImagePath', () => NativeApi.lensImagePath('/p.png', 'ja'), 'lens_image_path', { path: '/p.png', lang: 'ja' }],
  [
    'lensRerunOcr',
    () => NativeApi.lensRerunOcr('c1', '/c1.jpg', 'ja'),
    'lens_rerun_ocr',
    { id: 'c1', imagePath: '/c1.jpg', lang: 'ja' },
  ],
  [
    'captureCrop',
    () => NativeApi.captureCrop('c1', null, rect, 0.02),
    'capture_crop',
    { id: 'c1', imagePath: null, rect, pad: 0.02 },
  ],
  ['monitors', () => NativeApi.monitors(), 'monitors', {}],
  ['ocrLanguages', () => NativeApi.ocrLanguages(), 'ocr_languages', {}],
  ['ocrSupport', () => NativeApi.ocrSupport('ko'), 'ocr_support', { lang: 'ko' }],
  [
    'watchSetTerms',
    () => NativeApi.watchSetTerms([{ itemId: 'i', forms: ['猫'] }]),
    'watch_set_terms',
    { terms: [{ itemId: 'i', forms: ['猫'] }] },
  ],
  ['watchSetEnabled', () => NativeApi.watchSetEnabled(true), 'watch_set_enabled', { enabled: true }],
  ['watchStatus', () => NativeApi.watchStatus(), 'watch_status', {}],
  ['watchResetCooldown without id', () => NativeApi.watchResetCooldown(), 'watch_reset_cooldown', {}],
  ['watchResetCooldown', () => NativeApi.watchResetCooldown('i'), 'watch_reset_cooldown', { itemId: 'i' }],
  ['popupClose', () => NativeApi.popupClose(false), 'popup_close', { reactivate: false }],
  ['encounterPreview', () => NativeApi.encounterPreview('i', '猫'), 'encounter_preview', { itemId: 'i', form: '猫' }],
  ['permissionsStatus', () => NativeApi.permissionsStatus(), 'permissions_status', {}],
  ['permissionsRequest', () => NativeApi.permissionsRequest('screen'), 'permissions_request', { kind: 'screen' }],
  ['openPrivacy', () => NativeApi.openPrivacy('language'), 'open_privacy', { kind: 'language' }],
  ['appPaths', () => NativeApi.appPaths(), 'app_paths', {}],
  ['showMain without route', () => NativeApi.showMain(), 'show_main', {}],
  ['showMain', () => NativeApi.showMain('/decks'), 'show_main', { route: '/decks' }],
  ['deleteFiles', () => NativeApi.deleteFiles(['/a']), 'delete_files', { paths: ['/a'] }],
  ['saveTextFile', () => NativeApi.saveTextFile('/a.csv', 'x'), 'save_text_file', { path: '/a.csv', contents: 'x' }],
  ['ankiReadApkg', () => NativeApi.ankiReadApkg('/d.apkg'), 'anki_read_apkg', { path: '/d.apkg' }],
  ['ankiConnect', () => NativeApi.ankiConnect('version'), 'anki_connect', { action: 'version' }],
  [
    'ankiConnect with params',
    () => NativeApi.ankiConnect('addNotes', { notes: [] }),
    'anki_connect',
    { action: 'addNotes', params: { notes: [] } },
  ],
];

describe('NativeApi', () => {
  it.each(CASES)('%s sends exactly its members', async (_, call, command, args) => {
    await call();
    expect(fake.calls).toEqual([{ cmd: command, args, options: undefined }]);
  });

  it('passes the chat channel as a channel reference', async () => {
    const channel = new Channel<ChatEvent>();
    await NativeApi.aiChat({ messages: [] }, channel);
    expect(fake.calls[0].cmd).toBe('ai_chat');
    expect(JSON.stringify(fake.calls[0].args)).toBe(`{"req":{"messages":[]},"onEvent":"__CHANNEL__:${channel.id}"}`);
  });

  it.each([
    [
      'with a voice',
      'German',
      '{"text":"Hallo","lang":"de-DE","voice":"German","rate":0.95,"onEvent":"__CHANNEL__:1"}',
    ],
    [
      'without one, which is left out',
      undefined,
      '{"text":"Hallo","lang":"de-DE","rate":0.95,"onEvent":"__CHANNEL__:1"}',
    ],
  ])('speechSpeak sends the text %s and its end channel', async (_, voice, sent) => {
    const channel = new Channel<SpeechEvent>();
    await NativeApi.speechSpeak('Hallo', 'de-DE', voice, 0.95, channel);
    expect([fake.calls[0].cmd, JSON.stringify(fake.calls[0].args).replace(/CHANNEL__:\d+/, 'CHANNEL__:1')]).toEqual([
      'speech_speak',
      sent,
    ]);
  });

  it.each([
    [
      'a recording with its type and language',
      new Blob([new Uint8Array([1, 2])], { type: 'audio/ogg' }),
      'ja',
      { 'x-mime': 'audio/ogg', 'x-lang': 'ja' },
    ],
    ['a recording without type or language', new Blob([new Uint8Array([1, 2])]), undefined, { 'x-mime': 'audio/webm' }],
  ])('aiTranscribe sends %s as a raw body', async (_, audio, lang, headers) => {
    await NativeApi.aiTranscribe(audio, lang);
    expect(fake.calls).toEqual([{ cmd: 'ai_transcribe', args: new Uint8Array([1, 2]), options: { headers } }]);
  });

  it('lensImageBytes sends the bytes and x-lang only when given', async () => {
    await NativeApi.lensImageBytes(new Uint8Array([9]).buffer, 'ko');
    await NativeApi.lensImageBytes(new Uint8Array([8]));
    expect(fake.calls).toEqual([
      { cmd: 'lens_image_bytes', args: new Uint8Array([9]), options: { headers: { 'x-lang': 'ko' } } },
      { cmd: 'lens_image_bytes', args: new Uint8Array([8]), options: { headers: {} } },
    ]);
  });

  it('ankiReadApkgBytes sends the package as the raw body', async () => {
    await NativeApi.ankiReadApkgBytes(new Blob([new Uint8Array([80, 75, 3, 4])]));
    expect(fake.calls).toEqual([
      { cmd: 'anki_read_apkg_bytes', args: new Uint8Array([80, 75, 3, 4]), options: { headers: {} } },
    ]);
  });

  it('rejects with the command’s error text and adds nothing', async () => {
    fake.answer = () => Promise.reject('VORN:signed_out:Sign in first');
    await expect(NativeApi.accountMe()).rejects.toMatchObject({ text: 'VORN:signed_out:Sign in first' });
  });

  it('covers every command of the native table, one method each', () => {
    const sent = new Set(CASES.map(([, , command]) => command));
    // voice_start's channel is checked with the recorder that uses it.
    sent
      .add('ai_chat')
      .add('ai_transcribe')
      .add('lens_image_bytes')
      .add('anki_read_apkg_bytes')
      .add('speech_speak')
      .add('voice_start');
    expect([...sent].sort()).toEqual([...COMMAND_NAMES].sort());
    expect(Object.keys(NativeApi)).toHaveLength(COMMAND_NAMES.length);
  });

  it('does not compile a misspelt command or a wrong argument', () => {
    const never_called = () => {
      // @ts-expect-error: no such command
      void call_native('settings_gett', {});
      // @ts-expect-error: `reactivate` is a boolean
      void call_native('lens_close', { reactivate: 'yes' });
      // @ts-expect-error: `watch_reset_cooldown` declares `itemId`, not `item_id`
      void call_native('watch_reset_cooldown', { item_id: 'i' });
      // @ts-expect-error: `account_verify` requires `code`
      void call_native('account_verify', { email: 'a@b.cd' });
      // @ts-expect-error: `lens_image_bytes` reads no `x-mime` header
      void call_native('lens_image_bytes', { bytes: new Uint8Array(), headers: { 'x-mime': 'image/png' } });
      const name: CommandName = 'anki_connect';
      return name;
    };
    expect(typeof never_called).toBe('function');
  });
});
