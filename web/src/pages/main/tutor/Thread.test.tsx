// @vitest-environment happy-dom
import { act } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import type { Chat } from '../../../engine/chats';
import { ChatsStore, reset_chats_store, type ThreadMessage } from './chats';
import { ThreadView } from './Thread';
import { use_react_root } from '../../../testing/react_root';

const view = use_react_root();

const roleplay: Chat = {
  id: 'c1',
  kind: 'roleplay',
  title: 'Marta',
  lang: 'ja',
  captureId: null,
  meta: { character: 'Marta, a cheerful innkeeper', scenario: 'Late at night' },
  createdAt: 0,
  updatedAt: 0,
};

let n = 0;
const message = (role: 'user' | 'assistant', content: string, meta: ThreadMessage['meta'] = null): ThreadMessage => ({
  id: `m${++n}`,
  role,
  content,
  createdAt: n,
  meta,
});

function show(chat: Chat, messages: ThreadMessage[], extra: Partial<ReturnType<typeof ChatsStore.getState>> = {}) {
  act(() => ChatsStore.setState({ activeId: chat.id, thread: chat, messages, ...extra }));
  view.render(<ThreadView chat={chat} />);
}

const text = () => view.host.textContent ?? '';

beforeEach(() => {
  reset_chats_store();
});

describe('the thread', () => {
  it('shows a correction under the learner line it corrects, and a toggle for the translation', () => {
    show(roleplay, [
      message('user', '部屋ください'),
      message('assistant', 'いい部屋がありますよ。\n~~~\n(I have a nice room.)\n✎ 部屋をお願いします。'),
    ]);
    const user_block = view.host.querySelector('[data-testid="thread"] .items-end')!;
    expect(user_block.textContent).toContain('More natural');
    expect(user_block.textContent).toContain('部屋をお願いします。');
    expect(text()).not.toContain('I have a nice room.');

    const toggle = [...view.host.querySelectorAll('button')].find((b) => b.textContent === 'Show translation')!;
    act(() => toggle.click());
    expect(text()).toContain('I have a nice room.');
    expect(text()).not.toContain('(I have a nice room.)');
  });

  it.each([
    ['a "no mistakes" correction', 'よし！\n~~~\nGood!\n✎ No mistakes!'],
    ['a reply without a correction', 'よし！'],
  ])('shows no "More natural" box for %s', (_, reply) => {
    show(roleplay, [message('user', 'はい'), message('assistant', reply)]);
    expect(text()).not.toContain('More natural');
    expect(text()).toContain('よし！');
  });

  it('shows every translation while the switch is on, and none of the toggles', () => {
    show(roleplay, [message('assistant', 'ようこそ\n~~~\nWelcome')], { showTranslations: true });
    expect(text()).toContain('Welcome');
    expect(text()).not.toContain('Show translation');
  });

  it('names who is typing, what the tutor looks at, and the tools a reply used', () => {
    show(roleplay, [], { stream: { chatId: 'c1', text: '' } });
    expect(text()).toContain('Marta is typing');

    const tutor: Chat = { ...roleplay, id: 't1', kind: 'tutor', meta: {} };
    show(
      tutor,
      [message('user', 'Quiz me'), message('assistant', 'Here you go', { tools: ['due_words', 'grammar'] })],
      {
        stream: null,
      },
    );
    expect(text()).toContain('Looked at your due words, your grammar notes');

    show(tutor, [message('user', 'again')], { stream: { chatId: 't1', text: '', tool: 'recent_mistakes' } });
    expect(text()).toContain('Looking at your recent mistakes');
  });

  it('shows a failed reply with Retry under its chat only', () => {
    show(roleplay, [message('user', 'hi')], { error: { chatId: 'c1', message: 'You are out of AI credits' } });
    expect(view.host.querySelector('[role="alert"]')?.textContent).toContain('You are out of AI credits');
    show(roleplay, [message('user', 'hi')], { error: { chatId: 'other', message: 'nope' } });
    expect(view.host.querySelector('[role="alert"]')).toBeNull();
  });

  it('opens a long chat at its newest messages and adds older ones, in order, as the reader scrolls up', () => {
    const tutor: Chat = { ...roleplay, id: 't2', kind: 'tutor', meta: {} };
    const long = Array.from({ length: 100 }, (_, i) => message(i % 2 ? 'assistant' : 'user', `line ${i}`));
    show(tutor, long);
    const shown = () => [...view.host.querySelectorAll('.selectable')].map((el) => el.textContent?.trim());
    expect(shown()).toEqual(long.slice(-40).map((m) => m.content));

    const scroller = view.host.querySelector<HTMLElement>('[data-testid="thread"]')!;
    for (const count of [80, 100, 100]) {
      act(() => {
        scroller.scrollTop = 0;
        scroller.dispatchEvent(new Event('scroll'));
      });
      expect(shown()).toEqual(long.slice(-count).map((m) => m.content));
    }
  });
});
