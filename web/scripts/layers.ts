// Which way the pages' folders may import. Each layer may import its own folder and the layers listed
// before it, never one listed after it; folders of one layer stay independent of each other. Test and bench files, and the support files only tests load, may import
// anything, but nothing else may import them.
//
// Works on source texts given by path (relative to `src/`), so the page tests can run it on the files
// the bundler globs and `node scripts/layers-report.ts` can print the report from the disk.

/** Lowest first. A folder matches when a file's path starts with it (the longest match wins). */
export const LAYERS: readonly (readonly string[])[] = [
  ['lib'], // pure helpers: lists, random numbers, edit distance, text segmentation, language data
  ['bridge'], // the native API and its events
  ['db'], // the query helpers and change notices
  ['engine'], // the learning data: repositories and the rules over them
  ['stores'], // page-wide state: settings, account, the current view
  ['ai'], // model and speech tasks
  ['sync', 'export', 'i18n'],
  ['ui'], // the kit shared by every window
  ['anki'],
  ['pages/overlay', 'pages/popup'],
  ['pages/main'], // the main window embeds the overlay's reading view
  ['testing'], // what tests share, and the hook an end-to-end harness asks a window to load
  [''], // the windows' entry files
];

/** Files only tests load: fixtures, doubles and their helpers. */
export function is_test_support(path: string): boolean {
  return (
    /\.(test|bench)\.tsx?$/.test(path) ||
    /\/testing(\/|\.tsx?$)/.test(path) ||
    /(^|\/)(fake_[^/]*|[^/]*_testing|test_[^/]*)\.tsx?$/.test(path)
  );
}

/** The layer folder holding a path (relative to `src/`). */
export function folder_of(path: string): string {
  let best = '';
  for (const layer of LAYERS) {
    for (const folder of layer) {
      if (folder && (path === folder || path.startsWith(`${folder}/`)) && folder.length > best.length) best = folder;
    }
  }
  return best;
}

function rank_of(folder: string): number {
  return LAYERS.findIndex((layer) => layer.includes(folder));
}

const IMPORT =
  /(?:^|[;\s])(?:import|export)\s+(?:type\s+)?(?:[\w*{}\s,$]+?\s+from\s+)?['"]([^'"]+)['"]|\bimport\(\s*['"]([^'"]+)['"]\s*\)/g;

/** The specifiers a source text imports, statically or lazily: relative ones and packages. */
function specifiers_of(text: string): string[] {
  return [...text.matchAll(IMPORT)].map((m) => (m[1] ?? m[2]).split('?')[0]);
}

/** The relative specifiers a source text imports, statically or lazily. */
export function imports_of(text: string): string[] {
  return specifiers_of(text).filter((spec) => spec.startsWith('.'));
}

/**
 * Packages that belong to a layer of the table: the toasts, dialogs, icons and motion come with React DOM
 * and draw on the page, as the kit does, so a layer below the kit may not import them either.
 */
export const PACKAGE_LAYERS: Readonly<Record<string, string>> = {
  sonner: 'ui',
  'radix-ui': 'ui',
  cmdk: 'ui',
  'lucide-react': 'ui',
  motion: 'ui',
  'react-dom': 'ui',
};

/** The package an import specifier names: `@scope/name` or `name`, without a path inside it. */
function package_name(spec: string): string {
  const parts = spec.split('/');
  return spec.startsWith('@') ? parts.slice(0, 2).join('/') : parts[0];
}

function join(from: string, spec: string): string {
  const parts = from.split('/').slice(0, -1);
  for (const part of spec.split('/')) {
    if (part === '..') parts.pop();
    else if (part !== '.') parts.push(part);
  }
  return parts.join('/');
}

/** The file a specifier names, as a bundler resolves it; null outside the given files. */
function resolve(files: ReadonlySet<string>, from: string, spec: string): string | null {
  const base = join(from, spec);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`]) {
    if (files.has(candidate)) return candidate;
  }
  return null;
}

export interface Edge {
  from: string;
  to: string;
}

export interface LayerReport {
  /** Imports of a folder listed later in the table, or of a folder the table leaves out. */
  upward: Edge[];
  /** Imports of test support from code that runs in the windows. */
  test_support: Edge[];
  /** Folders that reach each other through imports, one group per cycle or knot of cycles. */
  cycles: string[][];
  /** Files that reach each other through imports, likewise. */
  file_cycles: string[][];
}

/**
 * What is wrong with one import of window code (paths relative to `src/`), if anything: test support loaded
 * by a window, or a folder listed later in the table (or left out of it). The lint runs this per import.
 */
export function import_problem(from: string, target: string): 'upward' | 'test_support' | null {
  if (is_test_support(from)) return null;
  if (is_test_support(target)) return 'test_support';
  const [a, b] = [folder_of(from), folder_of(target)];
  if (a === b) return null;
  const [ra, rb] = [rank_of(a), rank_of(b)];
  return ra < 0 || rb < 0 || rb >= ra ? 'upward' : null;
}

/** What is wrong with one package import of window code, if anything: a package of a layer above. */
export function package_problem(from: string, spec: string): 'upward' | null {
  if (spec.startsWith('.') || is_test_support(from)) return null;
  const layer = PACKAGE_LAYERS[package_name(spec)];
  const folder = folder_of(from);
  if (layer === undefined || layer === folder) return null;
  const [ra, rb] = [rank_of(folder), rank_of(layer)];
  return ra < 0 || rb >= ra ? 'upward' : null;
}

/** Checks the imports of the given sources (path relative to `src/` → text). */
export function check_layers(sources: ReadonlyMap<string, string>): LayerReport {
  const files = new Set(sources.keys());
  const report: LayerReport = { upward: [], test_support: [], cycles: [], file_cycles: [] };
  const graph = new Map<string, Set<string>>();
  const file_graph = new Map<string, Set<string>>();
  const link = (from: string, to: string, into: Map<string, Set<string>>) => {
    if (!into.has(from)) into.set(from, new Set());
    into.get(from)!.add(to);
  };
  for (const [path, text] of sources) {
    const tests = is_test_support(path);
    for (const spec of specifiers_of(text)) {
      if (!spec.startsWith('.')) {
        if (package_problem(path, spec)) report.upward.push({ from: path, to: spec });
        continue;
      }
      const target = resolve(files, path, spec);
      if (target === null) continue;
      if (tests) continue;
      const problem = import_problem(path, target);
      if (problem === 'test_support') {
        report.test_support.push({ from: path, to: target });
        continue;
      }
      link(path, target, file_graph);
      const [a, b] = [folder_of(path), folder_of(target)];
      if (a === b) continue;
      link(a, b, graph);
      if (problem === 'upward') report.upward.push({ from: path, to: target });
    }
  }
  report.cycles = cycles_of(graph);
  report.file_cycles = cycles_of(file_graph);
  return report;
}

/** The groups of nodes that import each other round a cycle (strongly connected, by Tarjan's walk). */
function cycles_of(graph: ReadonlyMap<string, ReadonlySet<string>>): string[][] {
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const on_stack = new Set<string>();
  const groups: string[][] = [];
  const visit = (node: string) => {
    index.set(node, index.size);
    low.set(node, index.get(node)!);
    stack.push(node);
    on_stack.add(node);
    for (const next of graph.get(node) ?? []) {
      if (!index.has(next)) {
        visit(next);
        low.set(node, Math.min(low.get(node)!, low.get(next)!));
      } else if (on_stack.has(next)) {
        low.set(node, Math.min(low.get(node)!, index.get(next)!));
      }
    }
    if (low.get(node) === index.get(node)) {
      const group: string[] = [];
      let member: string;
      do {
        member = stack.pop()!;
        on_stack.delete(member);
        group.push(member);
      } while (member !== node);
      if (group.length > 1) groups.push(group);
    }
  };
  for (const node of [...graph.keys()].sort()) if (!index.has(node)) visit(node);
  return groups.map((group) => group.sort());
}

/** The report as lines of text, folders summed. */
export function describe(report: LayerReport): string[] {
  const lines: string[] = [];
  const name = (folder: string) => folder || '(entry)';
  const by_folder = (edges: Edge[]) => {
    const counts = new Map<string, number>();
    for (const { from, to } of edges) {
      // A package import's target is the package itself.
      const key = `${name(folder_of(from))} -> ${to.includes('.') ? name(folder_of(to)) : to}`;
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
    return [...counts].sort().map(([key, n]) => `  ${key}: ${n}`);
  };
  lines.push(`folder cycles: ${report.cycles.length}`, ...report.cycles.map((c) => `  ${c.map(name).join(' <-> ')}`));
  lines.push(`file cycles: ${report.file_cycles.length}`, ...report.file_cycles.map((c) => `  ${c.join(' <-> ')}`));
  lines.push(`upward imports: ${report.upward.length}`, ...by_folder(report.upward));
  lines.push(
    `imports of test support: ${report.test_support.length}`,
    ...report.test_support.map((e) => `  ${e.from} -> ${e.to}`),
  );
  return lines;
}

const SQL = /\b(SELECT\s[\s\S]*?\sFROM|INSERT\s+(OR\s+\w+\s+)?INTO|UPDATE\s+\w+\s+SET|DELETE\s+FROM)\b/;

/** Window code outside the data layer that writes SQL. */
export function sql_outside_engine(sources: ReadonlyMap<string, string>): string[] {
  return [...sources]
    .filter(([path, text]) => !is_test_support(path) && !/^(engine|db)\//.test(path) && SQL.test(text))
    .map(([path]) => path)
    .sort();
}
