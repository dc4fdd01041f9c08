// The pages' lint: TypeScript's recommended checks, the rules of hooks and the direction of imports between
// the page folders (the layer table in scripts/layers.ts). Layout is Prettier's job.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import { layers_plugin } from './scripts/eslint_layers.ts';

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx,js,mjs}'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { 'react-hooks': reactHooks, layers: layers_plugin },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      'layers/direction': 'error',
      // Names that start with _ are placeholders a destructuring or a signature needs.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      // Escapes inside character classes are kept where they make a pattern easier to read.
      'no-useless-escape': 'off',
    },
  },
  {
    // Tests reach into loosely typed shapes (stored JSON, mocked modules) on purpose.
    files: ['**/*.test.{ts,tsx}'],
    rules: { '@typescript-eslint/no-explicit-any': 'off' },
  },
);
