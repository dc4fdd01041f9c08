// A model behind the fake shell's `ai_chat`, for tests of the AI tasks: each request streams one
// scripted round over its channel, as the native side does, and the library answers everything else.
import type { ChatEvent } from '../bridge/native_types';
import type { TestLibrary } from '../engine/testing';
import type { ToolCall } from './client';

export interface ModelRound {
  deltas?: string[];
  /** The text of the reply's end; the client takes the streamed text when it is empty. */
  text?: string;
  calls?: ToolCall[];
  /** The request fails with this text instead of ending. */
  error?: string;
}

/** Scripts the model for the next requests; answers the `req` of each request it was sent. */
export function script_model(lib: TestLibrary, rounds: ModelRound[]): Record<string, unknown>[] {
  const sent: Record<string, unknown>[] = [];
  lib.fake.answer = (cmd, args) => {
    if (cmd === 'ai_cancel') return Promise.resolve(null);
    if (cmd !== 'ai_chat') return lib.service.answer(cmd, args);
    const { req, onEvent } = args as { req: Record<string, unknown>; onEvent: { toJSON(): string } };
    const channel = lib.fake.channels.find((c) => `__CHANNEL__:${c.id}` === onEvent.toJSON());
    const round = rounds[sent.length];
    sent.push(structuredClone(req));
    if (!channel || !round) return Promise.reject(new Error(`no scripted reply for request ${sent.length}`));
    let index = 0;
    const send = (message: ChatEvent) => channel.deliver({ index: index++, message });
    queueMicrotask(() => {
      for (const text of round.deltas ?? []) send({ type: 'delta', text });
      if (round.error !== undefined) return send({ type: 'error', message: round.error });
      send({
        type: 'done',
        text: round.text ?? '',
        usage: { prompt_tokens: 100, completion_tokens: 10 },
        provider: 'vorn',
        model: 'vorn-smart',
        ms: 5,
        toolCalls: round.calls ?? null,
      });
    });
    return Promise.resolve(null);
  };
  return sent;
}

/** A model that answers the next request with one JSON reply. */
export function model_answers(lib: TestLibrary, value: unknown): Record<string, unknown>[] {
  return script_model(lib, [{ text: JSON.stringify(value) }]);
}
