import { fileURLToPath } from 'node:url';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

const page = (name: string) => fileURLToPath(new URL(name, import.meta.url));

// The common layer the main window loads before its first view: the libraries and the front-end's
// common layer it imports up front, plus the bundler's own helpers (ids starting with "\0"). Everything
// else (page code, what is only imported lazily, what only the other windows load up front) is split
// by who needs it, so a window's first view fetches and parses only the code it draws.
const common_layer = /[\\/](node_modules|src[\\/](bridge|ui))[\\/]/;
const main_entry = page('index.html');
const icons = /[\\/]node_modules[\\/]lucide-react[\\/]/;

type ModuleInfo = { id: string; importers: readonly string[] } | null;

function loaded_up_front_by_main(id: string, info: (id: string) => ModuleInfo, seen = new Set<string>()): boolean {
  const module = info(id);
  if (!module) return false;
  if (module.id === main_entry) return true;
  seen.add(id);
  return module.importers.some((by) => !seen.has(by) && loaded_up_front_by_main(by, info, seen));
}

export default defineConfig({
  base: '/',
  plugins: [react(), tailwindcss()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The asset table serves files only; an inlined font would bypass its per-subset loading.
    assetsInlineLimit: 0,
    // Every web view that loads these pages supports module preloading.
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        main: page('index.html'),
        overlay: page('overlay.html'),
        popup: page('popup.html'),
      },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
        manualChunks(id, { getModuleInfo }) {
          if (id.startsWith('\0')) return 'shared';
          if (common_layer.test(id) && loaded_up_front_by_main(id, getModuleInfo)) return 'shared';
          // Icons are small modules used by the kit and most pages: one chunk of them, not one per
          // set of pages that shares each.
          if (icons.test(id)) return 'icons';
          return undefined;
        },
      },
    },
  },
  // Tests of views in a page-like environment read the schema scripts beside the pages' folder.
  server: { fs: { allow: [page('.'), page('../schema')] } },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    setupFiles: ['src/testing/seed_random.ts'],
    // Local-date code must be tested away from UTC (and across a clock change).
    env: { TZ: 'Europe/Berlin' },
    // Deadlines only catch a hung test. Each test migrates a fresh sql.js library and some fill it
    // with a thousand rows: about a second alone, but several times that on a machine busy building.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
