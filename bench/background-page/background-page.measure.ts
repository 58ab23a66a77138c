// The main window's longest page-thread pause beside a theme's background page on the web that is
// busy (900 ms of work in every second, and then a script that never ends), against the same
// window beside an idle background page, measured in the same run. The ticker in the main page
// records the longest gap between its turns over WINDOW_MS; each figure is the median of RUNS runs,
// and the ratio to the idle page is what counts.
import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, it } from 'vitest';
import {
  RunningApp,
  closeServer,
  makeXdgDirs,
  removeFolder,
  waitFor,
  type XdgDirs,
  startApp,
} from '../../tests/e2e/harness';
import { PAGE_TICKER } from '../page-ticker';

const RUNS = Number(process.env.RUNS ?? 3);
const WINDOW_MS = 3000;
const PUBLIC_STAND_IN = '127.0.0.2';

const PAGES: Record<string, string> = {
  idle: `<!doctype html><p>idle</p><script>fetch('/started/idle')</script>`,
  'busy 900 ms a second': `<!doctype html><p>busy</p><script>
    setInterval(() => { const end = performance.now() + 900; while (performance.now() < end) {} }, 1000);
    fetch('/started/busy 900 ms a second');</script>`,
  'a script that never ends': `<!doctype html><p>stuck</p><script>
    fetch('/started/a script that never ends').then(() => { for (;;) {} });</script>`,
};

let xdg: XdgDirs;
let app: RunningApp;
let web: Server;
const started: string[] = [];
const results = new Map<string, number>();

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function choosePack(name: string): Promise<void> {
  await app.execute('main', `location.hash = '#/theme'; return true;`);
  const card = `.local-themes [data-theme-name="${name}"]`;
  await app.waitForPage('main', `return document.querySelector(${JSON.stringify(card)}) !== null;`);
  await app.click('main', card);
}

async function longestPause(): Promise<number> {
  return app.run<number>(
    'main',
    `${PAGE_TICKER}
     const stop = ticker();
     answer(new Promise((done) => setTimeout(() => done(stop().longestBlockMs), ${WINDOW_MS})));`,
  );
}

beforeAll(async () => {
  xdg = makeXdgDirs();
  web = createServer((request, response) => {
    const path = decodeURIComponent(request.url ?? '/');
    if (path.startsWith('/started/')) started.push(path.slice('/started/'.length));
    const page = PAGES[path.slice(1)];
    if (page) return void response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(page);
    response.writeHead(204).end();
  });
  await new Promise<void>((resolve) => web.listen(0, PUBLIC_STAND_IN, resolve));
  const base = `http://${PUBLIC_STAND_IN}:${(web.address() as AddressInfo).port}`;
  Object.keys(PAGES).forEach((name, index) => {
    const folder = join(xdg.data, 'UlvoPlayer', 'ulvo-player-themepacks', `bench${index}`);
    mkdirSync(folder, { recursive: true });
    writeFileSync(
      join(folder, 'config.json'),
      JSON.stringify({ name, preview: '#222222', iframe: { app: `${base}/${encodeURIComponent(name)}` } }),
    );
    writeFileSync(join(folder, 'index.css'), '');
  });
  app = await startApp({ xdg, env: { ULVO_AUTOMATION_PUBLIC_ADDRESS: PUBLIC_STAND_IN } });
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
  await closeServer(web);
  if (xdg) removeFolder(xdg.root);
  const idle = results.get('idle') ?? NaN;
  const lines = [`main window's longest pause over ${WINDOW_MS} ms, median of ${RUNS} runs`];
  for (const [name, ms] of results)
    lines.push(`  beside ${name}: ${ms.toFixed(1)} ms (${(ms / idle).toFixed(2)} x idle)`);
  console.log(lines.join('\n'));
});

describe("beside a theme's background page", () => {
  for (const name of Object.keys(PAGES)) {
    it(name, async () => {
      await choosePack(name);
      await waitFor(`the page "${name}" to start`, () => started.includes(name));
      // A first window that takes in the page's start (its view and web process coming up).
      await longestPause();
      const pauses: number[] = [];
      for (let run = 0; run < RUNS; run += 1) pauses.push(await longestPause());
      results.set(name, median(pauses));
    });
  }
});
