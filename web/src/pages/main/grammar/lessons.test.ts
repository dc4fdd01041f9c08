// Lessons on grammar points through the real AI client and library, the model answering on cue.
import { describe, expect, it, vi } from 'vitest';
import type { ChatEvent } from '../../../bridge/native_types';
import { list_grammar, upsert_grammar_points } from '../../../engine/grammar';
import { use_test_library } from '../../../engine/testing';
import { EMPTY_LESSON, GrammarLessons, stream_grammar_lesson } from './lessons';

const lib = use_test_library();

const pending: { content: string; send(events: ChatEvent[]): void }[] = [];
const library_answer = lib.fake.answer;
lib.fake.answer = (cmd, args) => {
  if (cmd === 'ai_cancel') return Promise.resolve(null);
  if (cmd !== 'ai_chat') return library_answer(cmd, args);
  const { req, onEvent } = args as { req: { messages: { content: string }[] }; onEvent: { id: number } };
  const channel = lib.fake.channels.find((c) => c.id === onEvent.id)!;
  let index = 0;
  pending.push({
    content: req.messages[1].content,
    send: (events) => events.forEach((message) => channel.deliver({ index: index++, message })),
  });
  return Promise.resolve(null);
};

const finish = (text: string): ChatEvent => ({
  type: 'done',
  text,
  usage: { prompt_tokens: 1, completion_tokens: 1 },
  provider: 'vorn',
  model: 'vorn-fast',
  ms: 1,
  toolCalls: null,
});

async function a_point() {
  pending.length = 0;
  await upsert_grammar_points('ja', [{ pattern: '〜てから', explain: 'After doing.' }], { text: '食べてから行く' });
  const [point] = await list_grammar('ja');
  return point;
}

const LESSON = `## てから\n${'After doing A, do B. '.repeat(12).trim()}`;

describe('grammar lessons', () => {
  it('streams a lesson with the examples, and keeps the finished text in the point', async () => {
    const point = await a_point();
    const running = stream_grammar_lesson(point);
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    expect(pending[0].content).toContain('They met it in: «食べてから行く».');
    pending[0].send([{ type: 'delta', text: '## てから\n' }]);
    await vi.waitFor(() =>
      expect(GrammarLessons.getState()[point.id]).toMatchObject({ status: 'streaming', text: '## てから\n' }),
    );
    pending[0].send([finish(`${LESSON}\n\n`)]);
    await running;
    expect(GrammarLessons.getState()[point.id]).toMatchObject({ status: 'done', text: LESSON });
    expect((await list_grammar('ja'))[0].explanation).toBe(LESSON);
  });

  it('lets a regenerated stream own the point: the older one’s answer is dropped', async () => {
    const point = await a_point();
    const first = stream_grammar_lesson(point);
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    // a second call while one runs does nothing unless forced
    await stream_grammar_lesson(point);
    expect(pending).toHaveLength(1);
    const second = stream_grammar_lesson(point, true);
    await vi.waitFor(() => expect(pending).toHaveLength(2));
    pending[1].send([finish('The new lesson.')]);
    await second;
    pending[0].send([{ type: 'delta', text: 'old piece' }, finish('The old lesson.')]);
    await first;
    expect(GrammarLessons.getState()[point.id]).toMatchObject({ status: 'done', text: 'The new lesson.' });
    expect((await list_grammar('ja'))[0].explanation).toBe('The new lesson.');
  });

  it('fails an empty lesson and keeps what a failed stream wrote', async () => {
    const point = await a_point();
    const empty = stream_grammar_lesson(point, true);
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    pending[0].send([finish('  \n')]);
    await empty;
    expect(GrammarLessons.getState()[point.id]).toMatchObject({ status: 'error', error: EMPTY_LESSON });

    const broken = stream_grammar_lesson(point, true);
    await vi.waitFor(() => expect(pending).toHaveLength(2));
    pending[1].send([
      { type: 'delta', text: 'Half a' },
      { type: 'error', message: 'connection lost' },
    ]);
    await broken;
    expect(GrammarLessons.getState()[point.id]).toMatchObject({
      status: 'error',
      text: 'Half a',
      error: 'connection lost',
    });
    expect((await list_grammar('ja'))[0].explanation).toBe('After doing.');
  });
});
