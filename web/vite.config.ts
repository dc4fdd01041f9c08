import { fileURLToPath } from 'node:url';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

const page = (name: string) => fileURLToPath(new URL(name, import.meta.url));

// The common layer the main window loads before its first view, in three parts: what its entry needs
// to ask for the settings and start the first view's reads (the "start" chunk, with the bundler's own
// helpers, ids starting with "\0"); what the paths page's early reads use of it (the "reads" chunk), so
// they go out without waiting for the third part; and what its root needs to draw (the "shared" chunk:
// React DOM, the router, ...), evaluated while those requests are answered. Everything else (page code,
// what is only imported lazily, what only the other windows load up front) is split by who needs it,
// so a window's first view fetches and parses only the code it draws.
const common_layer = /[\\/](node_modules|src[\\/](bridge|lib|ui))[\\/]/;
const main_entry = page('index.html');
const main_root = page('src/pages/main/MainWindow.tsx');
const early_reads = page('src/pages/main/paths/early_reads.ts');
const icons = /[\\/]node_modules[\\/]lucide-react[\\/]/;

type ModuleInfo = { id: string; importers: readonly string[] } | null;

/** Whether `root` imports the module, directly or through other modules, without a lazy import. */
function loaded_up_front_by(
  root: string,
  id: string,
  info: (id: string) => ModuleInfo,
  seen = new Set<string>(),
): boolean {
  const module = info(id);
  if (!module) return false;
  if (module.id === root) return true;
  seen.add(id);
  return module.importers.some((by) => !seen.has(by) && loaded_up_front_by(root, by, info, seen));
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
          const helper = id.startsWith('\0');
          if (helper || common_layer.test(id)) {
            if (loaded_up_front_by(main_entry, id, getModuleInfo)) return 'start';
            // The paths page's early reads run before React DOM has come, so what they use of the
            // common layer must not wait in the chunk that carries it, nor hold up the entry.
            if (loaded_up_front_by(early_reads, id, getModuleInfo)) return 'reads';
            if (helper || loaded_up_front_by(main_root, id, getModuleInfo)) return 'shared';
          }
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
    // The page code's hand-run timings sit with the program's others (`npx vitest bench NAME` from
    // here) and print the same figures.
    benchmark: {
      include: ['../bench/pages/*.bench.ts'],
      includeSamples: true,
      reporters: ['../bench/pages/reporter.mjs'],
    },
    setupFiles: ['src/testing/seed_random.ts'],
    // Local-date code must be tested away from UTC (and across a clock change).
    env: { TZ: 'Europe/Berlin' },
    // Deadlines only catch a hung test. Each test migrates a fresh sql.js library and some fill it
    // with a thousand rows: about a second alone, but several times that on a machine busy building.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
