// The Lens's conversation about the screen: one question at a time, answered by the model with the
// screen's text in its system message, and stored as a scene chat when the Lens closes.
import { ai_request, is_abort } from '../../ai/client';
import { scene_prompt } from '../../ai/chat_tasks';
import { error_message } from '../../bridge/errors';
import { add_chat_message, create_chat } from '../../engine/chats';
import { XP, add_activity } from '../../engine/progress';
import { track_event } from '../../engine/usage';
import { lens_store, type ChatTurn } from './state';

export const ASK_SUGGESTIONS = [
  'Explain everything on this screen',
  "What's happening in this scene?",
  'Which option should I pick?',
  'Teach me the key grammar here',
] as const;

/** The in-window event a word or sentence panel sends a question with. */
export const ASK_EVENT = 'lens:ask';

/** Opens the Ask panel and sends it a question. */
export function ask_lens(question: string): void {
  lens_store.setState({ askOpen: true });
  window.dispatchEvent(new CustomEvent(ASK_EVENT, { detail: question }));
}

const TITLE_KEEP = 47;
const TITLE_WHOLE = 48;

function screen_text(): string {
  return (
    lens_store
      .getState()
      .session?.ocr?.lines.map((line) => line.text)
      .join('\n') ?? ''
  );
}

function game_name(): string | undefined {
  return lens_store.getState().session?.capture.app?.name || undefined;
}

/** The stored chat's title: the game's name, then the first question cut to 47 units and "…". */
export function scene_chat_title(chat: readonly ChatTurn[], game?: string | null): string {
  const first = chat.find((turn) => turn.role === 'user')?.content ?? 'This screen';
  const question = first.length > TITLE_WHOLE ? `${first.slice(0, TITLE_KEEP)}…` : first;
  return game ? `${game} · ${question}` : question;
}

export interface AskHooks {
  /** The full text received so far; empty when the answer ends. */
  onStream?: (text: string) => void;
}

/**
 * Sends one question about the screen. Ignored while another is running: the busy flag is read and set
 * in one step, so two senders in a row cannot both start a request.
 */
export async function send_question(question: string, hooks: AskHooks = {}): Promise<void> {
  const q = question.trim();
  if (!q) return;
  let messages: ChatTurn[] | undefined;
  lens_store.setState((state) => {
    if (state.chatBusy) return {};
    messages = [...state.chat, { role: 'user', content: q }];
    return { chat: messages, chatBusy: true };
  });
  if (!messages) return;
  track_event('ask');
  const { controller } = lens_store.getState();
  const stream = hooks.onStream ?? (() => {});
  stream('');
  try {
    const reply = await ai_request(
      [{ role: 'system', content: scene_prompt(screen_text(), game_name()) }, ...messages],
      {
        model: 'fast',
        temperature: 0.4,
        maxTokens: 1500,
        task: 'scene',
        signal: controller.signal,
        onDelta: (_delta, full) => stream(full),
      },
    );
    if (lens_store.getState().controller !== controller) return;
    lens_store.setState({ chat: [...messages, { role: 'assistant', content: reply.text }] });
    await add_activity({ xp: XP.chat }).catch(() => {});
  } catch (error) {
    if (is_abort(error) || controller.signal.aborted || lens_store.getState().controller !== controller) return;
    lens_store.setState({ chat: [...messages, { role: 'assistant', content: `⚠️ ${error_message(error)}` }] });
  } finally {
    stream('');
    if (lens_store.getState().controller === controller) lens_store.setState({ chatBusy: false });
  }
}

/**
 * Stores the session's conversation as a scene chat: its system message first, then every turn in
 * order. A conversation without an answer is not stored. Rejects with the first database failure.
 */
export async function persist_scene_chat(): Promise<void> {
  const { chat, session, lang } = lens_store.getState();
  if (!session || !chat.some((turn) => turn.role === 'assistant')) return;
  const game = session.capture.app?.name || undefined;
  const meta = game ? { source: game } : {};
  const id = await create_chat('scene', scene_chat_title(chat, game), lang, meta, session.capture.id);
  const text = session.ocr?.lines.map((line) => line.text).join('\n') ?? '';
  await add_chat_message(id, 'system', scene_prompt(text, game));
  for (const turn of chat)
    await add_chat_message(id, turn.role === 'assistant' ? 'assistant' : 'user', String(turn.content));
}
