// The lint's view of the layer table in layers.ts: each relative import of a file under src/ is checked as it
// is written, so an editor shows an upward import where it is typed.
import fs from 'node:fs';
import path from 'node:path';
import type { Rule } from 'eslint';
import { import_problem, package_problem } from './layers.ts';

const SRC = path.resolve(import.meta.dirname, '../src');

function resolve(from_file: string, spec: string): string | null {
  const base = path.resolve(path.dirname(from_file), spec.split('?')[0]);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`]) {
    if (fs.existsSync(candidate) && fs.statSync(candidate).isFile()) return candidate;
  }
  return null;
}

const MESSAGES = {
  upward: '{{from}} may not import {{to}}: it sits in a layer above (see web/scripts/layers.ts)',
  test_support: '{{from}} runs in a window and may not import {{to}}, which only tests load',
};

const direction: Rule.RuleModule = {
  meta: { type: 'problem', messages: MESSAGES, schema: [] },
  create(context) {
    const file = context.filename;
    if (!file.startsWith(SRC + path.sep)) return {};
    const from = path.relative(SRC, file);
    const check = (node: Rule.Node, spec: unknown) => {
      if (typeof spec !== 'string') return;
      if (!spec.startsWith('.')) {
        const problem = package_problem(from, spec);
        if (problem) context.report({ node, messageId: problem, data: { from, to: spec } });
        return;
      }
      const target_file = resolve(file, spec);
      if (!target_file || !target_file.startsWith(SRC + path.sep)) return;
      const to = path.relative(SRC, target_file);
      const problem = import_problem(from, to);
      if (problem) context.report({ node, messageId: problem, data: { from, to } });
    };
    return {
      ImportDeclaration: (node) => check(node, node.source.value),
      ExportNamedDeclaration: (node) => node.source && check(node, node.source.value),
      ExportAllDeclaration: (node) => check(node, node.source.value),
      ImportExpression: (node) => node.source.type === 'Literal' && check(node, node.source.value),
    };
  },
};

export const layers_plugin = { rules: { direction } };
