// @vitest-environment happy-dom
import { act } from 'react';
import { toast } from 'sonner';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { suggest_roleplay } from '../../../ai/chat_tasks';
import { translate_text } from '../../../ai/study_tasks';
import { list_captures, type Moment } from '../../../engine/moments';
import type { RoleplayStart } from './chats';
import { NewChatDialog, NewChatFields, type ChatMode } from './NewChatDialog';
import { use_react_root } from '../../../testing/react_root';

vi.mock('sonner', async (original) => ({
  ...(await original<typeof import('sonner')>()),
  toast: Object.assign(vi.fn(), { error: vi.fn() }),
}));
vi.mock('../../../ai/chat_tasks', async (original) => ({
  ...(await original<typeof import('../../../ai/chat_tasks')>()),
  suggest_roleplay: vi.fn(),
}));
vi.mock('../../../ai/study_tasks', async (original) => ({
  ...(await original<typeof import('../../../ai/study_tasks')>()),
  translate_text: vi.fn(),
}));
vi.mock('../../../engine/moments', async (original) => ({
  ...(await original<typeof import('../../../engine/moments')>()),
  list_captures: vi.fn(),
}));

const view = use_react_root();
let started: RoleplayStart[];
let open = true;

function moment(patch: Partial<Moment>): Moment {
  return {
    id: 'm',
    lang: 'ja',
    source: 'Star Quest',
    kind: 'lens',
    imagePath: null,
    width: null,
    height: null,
    ocr: null,
    text: '宿屋へようこそ',
    analysis: {},
    bookmarked: false,
    note: null,
    createdAt: Date.now(),
    ...patch,
  };
}

function render(mode: ChatMode = 'roleplay', autoSuggest = false) {
  view.render(
    <NewChatDialog
      open={open}
      mode={mode}
      autoSuggest={autoSuggest}
      onOpenChange={(next) => {
        open = next;
        render(mode, autoSuggest);
      }}
      onStartTutor={() => {}}
      onStartRoleplay={async (start) => {
        started.push(start);
      }}
    />,
  );
}

const button = (name: string) =>
  [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === name) as HTMLButtonElement;
const field = (placeholder: string) =>
  document.querySelector(`[placeholder^="${placeholder}"]`) as HTMLInputElement | HTMLTextAreaElement;
// A click, and what it starts (answers of fakes that are already settled) run out inside act: one turn
// of the event loop lets every chain of resolved promises finish.
const click = (name: string) =>
  act(async () => {
    button(name).click();
    await new Promise((turn) => setTimeout(turn));
  });

function type_into(element: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), 'value')!.set!;
  act(() => {
    setter.call(element, value);
    element.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

beforeEach(() => {
  started = [];
  open = true;
  NewChatFields.setState({
    mode: 'tutor',
    character: '',
    scenario: '',
    opening: '',
    info: null,
    suggesting: false,
    starting: false,
  });
  vi.mocked(toast).mockClear();
  vi.mocked(translate_text).mockReset();
  vi.mocked(suggest_roleplay).mockReset();
  vi.mocked(list_captures).mockReset();
});

describe('the New chat dialog', () => {
  it('names the preset character in the hint, and starts with the opening and its translation', async () => {
    vi.mocked(translate_text).mockResolvedValue({ options: [{ text: 'Welcome, traveller!' }] } as never);
    render();
    await click('Innkeeper');
    expect(document.body.textContent).toContain('Leave empty and Marta will open the scene.');
    type_into(field('Their first line'), '  いらっしゃい！ ');
    await click('Start roleplay');

    expect(started).toEqual([
      {
        character: 'Marta, a cheerful innkeeper',
        scenario: 'I arrive at her inn late at night, tired and short on gold, and need a room.',
        opening: 'いらっしゃい！\n~~~\nWelcome, traveller!',
      },
    ]);
    expect(open).toBe(false);
    expect(NewChatFields.getState()).toMatchObject({ character: '', scenario: '', opening: '' });
  });

  it('keeps typed fields across closing, and starts without an opening when the translation fails', async () => {
    vi.mocked(translate_text).mockRejectedValue(new Error('offline'));
    render();
    type_into(field('Who should Talvenix play?'), 'Gil');
    type_into(field('Set the scene'), 'At the forge');
    await click('Cancel');
    open = true;
    render();
    expect(field('Who should Talvenix play?').value).toBe('Gil');
    type_into(field('Their first line'), 'よう');
    await click('Start roleplay');
    expect(started).toEqual([{ character: 'Gil', scenario: 'At the forge', opening: 'よう' }]);
  });

  it('lets a picked preset win over a suggestion that answers later', async () => {
    let answer!: (value: { character: string; scenario: string; opening: string }) => void;
    vi.mocked(list_captures).mockResolvedValue([moment({})]);
    vi.mocked(suggest_roleplay).mockReturnValue(new Promise((resolve) => (answer = resolve)));
    render('roleplay', true);
    await vi.waitFor(() => expect(suggest_roleplay).toHaveBeenCalledWith('宿屋へようこそ'));
    await click('Rival');
    await act(async () => answer({ character: 'Old man', scenario: 'A quest', opening: 'やあ' }));
    expect(NewChatFields.getState()).toMatchObject({
      character: 'Kai, my cocky rival',
      opening: '',
      suggesting: false,
    });
  });

  it('fills the fields from the newest moment of any language when the target has none, and asks the translation ahead', async () => {
    vi.mocked(list_captures).mockImplementation(async (options) =>
      options?.lang ? [] : [moment({ lang: 'fr', source: null, text: 'Bienvenue' })],
    );
    vi.mocked(suggest_roleplay).mockResolvedValue({
      character: 'Aubergiste',
      scenario: 'Une auberge',
      opening: 'Bonsoir !',
    });
    vi.mocked(translate_text).mockResolvedValue({ options: [] } as never);
    render();
    await click('Suggest from my last moment');
    await vi.waitFor(() => expect(NewChatFields.getState().suggesting).toBe(false));
    expect(NewChatFields.getState()).toMatchObject({
      character: 'Aubergiste',
      scenario: 'Une auberge',
      opening: 'Bonsoir !',
      info: 'your last moment · just now',
    });
    expect(translate_text).toHaveBeenCalledWith('Bonsoir !', 'en');
    expect(document.body.textContent).toContain('Built from your last moment · just now');
  });

  it('says so when there is no moment to build from', async () => {
    vi.mocked(list_captures).mockResolvedValue([]);
    render();
    await click('Suggest from my last moment');
    await vi.waitFor(() => expect(NewChatFields.getState().suggesting).toBe(false));
    expect(toast).toHaveBeenCalledWith('No moments yet', {
      description: 'Capture a game screen with the Lens first — or pick a preset.',
    });
    expect(suggest_roleplay).not.toHaveBeenCalled();
  });
});
