// @vitest-environment happy-dom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { on_db_changed } from '../../../db/changes';
import { use_test_library } from '../../../engine/testing';
import { use_react_root } from '../../../testing/react_root';
import { QUIZ_XP, QuickQuiz } from './Quiz';
import { read_quiz_records, type JournalQuestion } from '../../../engine/journal';

vi.mock('canvas-confetti', () => ({ default: vi.fn() }));

const lib = use_test_library();
const view = use_react_root();

const questions: JournalQuestion[] = [
  { q: 'Who sleeps?', options: ['The dragon', 'The knight'], answer: 0 },
  { q: 'Where?', options: ['In a cave', 'At sea'], answer: 0 },
];

const xp = () => lib.rows<{ n: number | null }>('SELECT SUM(xp) AS n FROM activity')[0].n ?? 0;
const button = (label: string) => [...view.host.querySelectorAll('button')].find((b) => b.textContent?.includes(label));

async function click(label: string) {
  await act(async () => button(label)!.click());
}

describe('the journal quiz', () => {
  it('pays XP once per quiz, also when the entry is closed and opened again with the record it read before', async () => {
    const heard: string[][] = [];
    const stop = on_db_changed((tags) => heard.push(tags));
    try {
      // The entry as the page read it: no quiz record yet.
      view.render(<QuickQuiz entryId="e1" questions={questions} record={null} onRecorded={() => {}} />);
      await click('The dragon');
      await vi.waitFor(() => expect(xp()).toBe(QUIZ_XP));
      // The badge of the collapsed entry reads the record: it is told at once.
      expect(heard).toContainEqual(['journal']);
      expect((await read_quiz_records()).get('e1')).toMatchObject({ done: false });

      // Collapsed and opened again before the page read the record anew.
      act(() => view.root.render(<></>));
      view.render(<QuickQuiz entryId="e1" questions={questions} record={null} onRecorded={() => {}} />);
      await click('The dragon');
      await click('Next');
      await click('In a cave');
      await click('See results');
      await vi.waitFor(async () =>
        expect((await read_quiz_records()).get('e1')).toMatchObject({ done: true, best: 2 }),
      );
      expect(xp()).toBe(QUIZ_XP);
      expect(view.host.textContent).toContain('Practice round');
      expect(view.host.textContent).not.toContain(`+${QUIZ_XP} XP`);
    } finally {
      stop();
    }
  });
});
