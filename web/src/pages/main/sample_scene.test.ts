import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { TaskPlan } from '../../ai/catalogue';

// The AI's answer to the translation, and the plans it was asked with.
let answer: () => Promise<unknown> = async () => ({});
const asked: TaskPlan[] = [];
vi.mock('../../ai/catalogue', async (original) => ({
  ...(await original<typeof import('../../ai/catalogue')>()),
  run_json: (plan: TaskPlan) => {
    asked.push(plan);
    return answer();
  },
}));

const { SAMPLE_SCENES, park_miller, sample_scene_text } = await import('./sample_scene');

beforeEach(() => {
  asked.length = 0;
});

describe('the sample scene text', () => {
  it('has twelve built-in scenes of three lines and two choices, read without asking the AI', async () => {
    expect(Object.keys(SAMPLE_SCENES).sort()).toEqual(
      ['de', 'en', 'es', 'fr', 'it', 'ja', 'ko', 'pt', 'ru', 'uk', 'zh-Hans', 'zh-Hant'].sort(),
    );
    for (const scene of Object.values(SAMPLE_SCENES)) {
      expect(scene.lines).toHaveLength(3);
      expect(scene.choices).toHaveLength(2);
    }
    expect((await sample_scene_text('ja')).lines[0]).toBe('旅の者よ、よく来てくれた。');
    expect(asked).toEqual([]);
  });

  it('translates the English scene for another language, asking each time', async () => {
    const polish = {
      speaker: 'Starszy wioski',
      lines: ['Witaj, podróżniku!'],
      choices: ['Przyjmij', 'Odmów'],
      quest: 'Zadanie',
      hud: 'Zdrowie',
    };
    answer = async () => polish;
    expect(await sample_scene_text('pl')).toEqual(polish);
    await sample_scene_text('pl');
    expect(asked).toHaveLength(2);
    const plan = asked[0]!;
    expect(plan.messages).toEqual([
      { role: 'system', content: 'You translate short video game dialogue. Reply with JSON only.' },
      {
        role: 'user',
        content: `Translate this RPG scene into Polish, keep the same JSON shape and tone:\n${JSON.stringify(SAMPLE_SCENES.en)}`,
      },
    ]);
    expect(plan.options).toEqual({ model: 'fast', temperature: 0.3, maxTokens: 600, task: 'sample' });
    expect(plan.cache).toBeUndefined();
  });

  it.each([
    ['a failure', null],
    ['no lines', { speaker: 'X', lines: [] }],
    ['no object', 'nothing'],
  ])('falls back to English on %s', async (_case, reply) => {
    answer = async () => {
      if (reply === null) throw new Error('offline');
      return reply;
    };
    expect(await sample_scene_text('th')).toEqual(SAMPLE_SCENES.en);
  });
});

describe('the scene generator', () => {
  it('is the minimal standard generator seeded with 7', () => {
    const next = park_miller(7);
    // 7 × 16807 = 117649; 117649 × 16807 = 1977326743
    expect([next(), next()]).toEqual([117648 / 2147483646, 1977326742 / 2147483646]);
  });
});
