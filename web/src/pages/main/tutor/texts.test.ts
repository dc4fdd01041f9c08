import { describe, expect, it } from 'vitest';
import type { Chat } from '../../../engine/chats';
import { chat_matches, chat_subtitle, scene_origin, starters, transcript } from './texts';

const chat = (patch: Partial<Chat>): Chat => ({
  id: 'c',
  kind: 'tutor',
  title: 'Chat',
  lang: 'ja',
  captureId: null,
  meta: {},
  createdAt: 0,
  updatedAt: 0,
  ...patch,
});

const marta = chat({
  kind: 'roleplay',
  title: 'At the inn',
  meta: { character: 'Marta, a cheerful innkeeper', scenario: 'I need a room' },
});

describe('tutor page texts', () => {
  it.each([
    ['ja', 'Explain the difference between は and が'],
    ['pt', 'Explain ser vs. estar'],
    ['uk', 'Explain perfective vs. imperfective verbs'],
    ['sv', 'Explain a Swedish grammar point learners often mix up'],
  ])('the grammar starter of %s', (lang, label) => {
    expect(starters(lang)[0].label).toBe(label);
  });

  it.each([
    ['inn', marta, true],
    ['  CHEERFUL ', marta, true],
    ['marta a', marta, false],
    ['room', marta, true],
    ['room', chat({ title: 'Verbs', meta: { scenario: 'room' } }), false],
    ['', chat({}), true],
  ])('search %j', (search, c, found) => {
    expect(chat_matches(c, search)).toBe(found);
  });

  it('writes a transcript with the character by name, and subtitles by kind', () => {
    expect(
      transcript(marta, [
        { role: 'user', content: 'こんばんは' },
        { role: 'assistant', content: 'いらっしゃい' },
      ]),
    ).toBe('You: こんばんは\n\nMarta: いらっしゃい');
    expect(transcript(chat({}), [{ role: 'assistant', content: 'Hi' }])).toBe('Talvenix: Hi');
    expect(chat_subtitle(marta, 'A2')).toBe('🇯🇵 Roleplay in Japanese · I need a room');
    expect(chat_subtitle(chat({ kind: 'scene', meta: { source: 'Star Quest' } }), 'A2')).toBe(
      '🇯🇵 About a game screen · Star Quest',
    );
    expect(chat_subtitle(chat({}), 'B1')).toBe('🇯🇵 Japanese tutor · B1');
  });

  it.each([
    [{ source: 'Star Quest', kind: 'screen' }, 'Star Quest'],
    [{ source: 'Image', kind: 'image' }, 'a picture you added'],
    [{ source: null, kind: 'image' }, 'a picture you added'],
    [{ source: 'Star Quest', kind: 'image' }, 'Star Quest'],
    [{ source: '  ', kind: 'screen' }, 'your last capture'],
  ])('a scene from %j is built from %j', (moment, origin) => {
    expect(scene_origin(moment)).toBe(origin);
  });
});
