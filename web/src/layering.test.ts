import { describe, expect, it } from 'vitest';
import { check_layers, sql_outside_engine } from '../scripts/layers';

const SOURCES = new Map(
  Object.entries(
    import.meta.glob<string>(['./**/*.ts', './**/*.tsx'], { query: '?raw', import: 'default', eager: true }),
  ).map(([path, text]) => [path.slice(2), text]),
);

describe("the pages' folders", () => {
  it('import only downward, round no cycle, and leave test support to the tests', () => {
    const report = check_layers(SOURCES);
    expect(SOURCES.size).toBeGreaterThan(300);
    expect(report.upward).toEqual([]);
    expect(report.cycles).toEqual([]);
    expect(report.file_cycles).toEqual([]);
    expect(report.test_support).toEqual([]);
  });

  it('write SQL only in the data layer', () => {
    expect(sql_outside_engine(SOURCES)).toEqual([]);
  });
});

describe('the layer check', () => {
  const check = (files: Record<string, string>) => check_layers(new Map(Object.entries(files)));

  it.each<{ name: string; files: Record<string, string>; upward: string[][] }>([
    {
      name: 'a static import of a higher folder',
      files: { 'engine/a.ts': "import { x } from '../stores/settings';", 'stores/settings.ts': '' },
      upward: [['engine/a.ts', 'stores/settings.ts']],
    },
    {
      name: 'a lazy import and a type import count too',
      files: {
        'db/a.ts': "const m = import('../ui/kit');\nimport type { T } from '../ai/client';",
        'ui/kit.tsx': '',
        'ai/client.ts': '',
      },
      upward: [
        ['db/a.ts', 'ui/kit.tsx'],
        ['db/a.ts', 'ai/client.ts'],
      ],
    },
    {
      name: 'a folder index and a sibling folder of the same layer',
      files: {
        'sync/a.ts': "export { y } from '../db';\nimport '../export/csv';",
        'db/index.ts': '',
        'export/csv.ts': '',
      },
      upward: [['sync/a.ts', 'export/csv.ts']],
    },
    {
      name: 'a folder the table does not know',
      files: { 'engine/a.ts': "import { z } from '../misc/z';", 'misc/z.ts': '' },
      upward: [['engine/a.ts', 'misc/z.ts']],
    },
    {
      name: 'a package that draws on the page, imported below the kit, statically or lazily',
      files: {
        'engine/a.ts': "const { toast } = await import('sonner');",
        'stores/b.ts': "import { toast } from 'sonner';\nimport { create } from 'zustand';",
        'ui/kit.tsx': "import { toast } from 'sonner';\nimport { Dialog } from 'radix-ui';",
        'pages/main/c.tsx': "import { X } from 'lucide-react';",
        'engine/c.test.ts': "import { toast } from 'sonner';",
      },
      upward: [
        ['engine/a.ts', 'sonner'],
        ['stores/b.ts', 'sonner'],
      ],
    },
    {
      name: 'imports downward, within a folder, of packages, and anything from a test',
      files: {
        'pages/main/a.tsx': "import { b } from './b';\nimport { k } from '../../ui/kit';\nimport React from 'react';",
        'pages/main/b.ts': '',
        'ui/kit.tsx': '',
        'lib/lists.test.ts': "import { x } from '../pages/main/a';",
      },
      upward: [],
    },
  ])('$name', ({ files, upward }) => {
    expect(check(files).upward.map((e) => [e.from, e.to])).toEqual(upward);
  });

  it('finds folder and file cycles and test support loaded by window code', () => {
    const report = check({
      'ai/a.ts': "import '../engine/b';",
      'engine/b.ts': "import '../ai/a';\nimport './c';",
      'engine/c.ts': "import './b';\nimport './testing';",
      'engine/testing.ts': "import '../ai/a';",
    });
    expect(report.cycles).toEqual([['ai', 'engine']]);
    expect(report.file_cycles).toEqual([['ai/a.ts', 'engine/b.ts', 'engine/c.ts']]);
    expect(report.test_support).toEqual([{ from: 'engine/c.ts', to: 'engine/testing.ts' }]);
  });

  it('finds SQL written outside the data layer, not words that merely look like it', () => {
    const sources = new Map(
      Object.entries({
        'ai/tools.ts': "db_select('SELECT term FROM items WHERE lang = $1')",
        'sync/out.ts': "db_execute('DELETE FROM kv WHERE key = $1')",
        'pages/main/form.tsx': "['INPUT', 'TEXTAREA', 'SELECT'].includes(tag); // UPDATE the view",
        'engine/items.ts': "db_execute('UPDATE items SET status = $2 WHERE id = $1')",
        'ai/tools.test.ts': "lib.rows('SELECT * FROM items')",
      }),
    );
    expect(sql_outside_engine(sources)).toEqual(['ai/tools.ts', 'sync/out.ts']);
  });
});
