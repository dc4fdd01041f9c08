// @vitest-environment happy-dom
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import { use_react_root } from '../testing/react_root';
import { useLiveQuery, type LiveKey } from './use_live_query';

const view = use_react_root();

function Probe({ read_key, on_read }: { read_key: LiveKey; on_read: () => void }) {
  const live = useLiveQuery(
    async () => {
      on_read();
      return 1;
    },
    read_key,
    [],
  );
  return <output>{String(live.data)}</output>;
}

describe('a live read follows its key', () => {
  // Each key is rendered in turn, every one a new value as a parent's render would make it.
  const cases: { name: string; keys: (() => LiveKey)[]; reads: number }[] = [
    { name: 'the same parts in a new list', keys: [() => ['ja', 1, null], () => ['ja', 1, null]], reads: 1 },
    { name: 'one part changed', keys: [() => ['ja', 1], () => ['ja', 2]], reads: 2 },
    { name: 'a part changed and back', keys: [() => ['ja', 1], () => ['de', 1], () => ['ja', 1]], reads: 3 },
    { name: 'parts that only join the same', keys: [() => ['a,b', 'c'], () => ['a', 'b,c']], reads: 2 },
    { name: 'one plain value', keys: [() => 'ja', () => 'ja', () => 'de'], reads: 2 },
  ];
  it.each(cases)('$name', async ({ keys, reads }) => {
    let count = 0;
    for (const key of keys) {
      await act(async () => view.root.render(<Probe read_key={key()} on_read={() => count++} />));
    }
    expect(count).toBe(reads);
  });
});
