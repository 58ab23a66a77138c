import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';

const pages = resolve(import.meta.dirname, 'web/pages');

// The start-up guard must run before any module, so every page carries it inline. The host's
// Content-Security-Policy allows exactly this script by its hash.
function inlineBootGuard(): Plugin {
  const guard = readFileSync(resolve(pages, 'boot-guard.js'), 'utf8').trim();
  return {
    name: 'ulvo-inline-boot-guard',
    transformIndexHtml: (html) =>
      html.replace('<script data-boot-guard></script>', `<script>${guard}</script>`),
  };
}

export default defineConfig({
  root: pages,
  base: './',
  publicDir: false,
  plugins: [react(), inlineBootGuard()],
  resolve: {
    alias: {
      '@infra': resolve(import.meta.dirname, 'web/infra'),
      '@web': resolve(import.meta.dirname, 'web'),
    },
  },
  // The source-script worker is started from a blob inside a sandbox, so it must be one file.
  worker: { format: 'es' },
  build: {
    outDir: resolve(import.meta.dirname, 'web/dist'),
    emptyOutDir: true,
    target: 'es2022',
    assetsDir: 'assets',
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 2048,
    rollupOptions: {
      // These packages only define functions; a window that never calls them (the main window only
      // hosts the source-script worker) does not load them.
      treeshake: {
        moduleSideEffects: (id: string) => !/node_modules\/(crypto-js|buffer|base64-js|ieee754)\//.test(id),
      },
      input: {
        main: resolve(pages, 'mainWindow.html'),
        lyric: resolve(pages, 'lyricWindow.html'),
        minimode: resolve(pages, 'minimodeWindow.html'),
        lxWorkerFrame: resolve(pages, 'lxWorkerFrame.html'),
      },
    },
  },
});
