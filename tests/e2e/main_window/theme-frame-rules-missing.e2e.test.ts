import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  RunningApp,
  closeServer,
  listenLocally,
  makeXdgDirs,
  readText,
  removeFolder,
  sleep,
  startApp,
  waitFor,
  type XdgDirs,
} from '../harness';

// The rules that keep a frame of the app's pages off this machine live in the web views' cache
// folder. When they cannot be set up there (a plain file where their folder goes), no frame shows
// a pack's page, the pack's look still applies, and the log says why. A page on the web never was
// such a frame: it still shows behind the page, and still reaches nothing of this machine.
const PUBLIC_STAND_IN = '127.0.0.2';
const PACK_BASE = 'rgb(11, 12, 13)';

let xdg: XdgDirs;
let app: RunningApp;
let web: Server;
let webBase: string;
const webRequests: string[] = [];
let local: Server;
let localBase: string;
const localRequests: string[] = [];

function writePack(id: string, name: string, extra: Record<string, unknown>, files = {}): void {
  const folder = join(xdg.data, 'UlvoPlayer', 'ulvo-player-themepacks', id);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'config.json'), JSON.stringify({ name, preview: '#222222', ...extra }));
  writeFileSync(join(folder, 'index.css'), `:root { --color-bg-base: ${PACK_BASE}; }`);
  for (const [file, text] of Object.entries(files)) writeFileSync(join(folder, file), String(text));
}

// A page that calls the local service as soon as it loads.
const callingPage = (mark: string) =>
  `<!doctype html><p id="bg-mark">${mark}</p><img src="${localBase}/img-${mark}">` +
  `<script>fetch('${localBase}/fetch-${mark}')</script>`;

async function choosePack(name: string): Promise<void> {
  await app.execute('main', `location.hash = '#/theme'; return true;`);
  const card = `.local-themes [data-theme-name="${name}"]`;
  await app.waitForPage('main', `return document.querySelector(${JSON.stringify(card)}) !== null;`);
  await app.click('main', card);
  await app.waitForPage(
    'main',
    `return document.querySelector(${JSON.stringify(card)}).classList.contains('is-active');`,
  );
  await app.waitForPage(
    'main',
    `return getComputedStyle(document.documentElement).getPropertyValue('--color-bg-base').trim() === '${PACK_BASE}';`,
  );
}

// What the background frame shows, if there is one.
async function frameMark(): Promise<string | null> {
  const index = await app.execute<number>(
    'main',
    `const frame = document.getElementById('themepack-iframe');
     return frame ? Array.from(window.frames).indexOf(frame.contentWindow) : -1;`,
  );
  if (index < 0) return null;
  return app.executeInFrame<string | null>(
    'main',
    index,
    `return document.getElementById('bg-mark')?.textContent ?? null;`,
  );
}

beforeAll(async () => {
  xdg = makeXdgDirs();
  local = createServer((request, response) => {
    localRequests.push(request.url ?? '');
    response.writeHead(200, { 'Access-Control-Allow-Origin': '*' }).end('local');
  });
  localBase = await listenLocally(local);
  web = createServer((request, response) => {
    webRequests.push(request.url ?? '');
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(callingPage('web-page'));
  });
  await new Promise<void>((resolve) => web.listen(0, PUBLIC_STAND_IN, resolve));
  webBase = `http://${PUBLIC_STAND_IN}:${(web.address() as AddressInfo).port}`;
  writePack('webpage01', '网上背景页', { iframe: { app: webBase + '/bg' } });
  writePack(
    'ownpage01',
    '自带背景页',
    { iframe: { app: '@/bg.html' } },
    { 'bg.html': callingPage('own-page') },
  );
  writePack('localpage01', '本机背景页', { iframe: { app: localBase + '/bg' } });
  mkdirSync(join(xdg.cache, 'com.ulvo.player'), { recursive: true });
  writeFileSync(join(xdg.cache, 'com.ulvo.player', 'frame-rules'), 'not a folder');
  app = await startApp({ xdg, env: { ULVO_AUTOMATION_PUBLIC_ADDRESS: PUBLIC_STAND_IN } });
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
  await closeServer(local);
  await closeServer(web);
  if (xdg) removeFolder(xdg.root);
});

describe('without the frame rules', () => {
  it("shows no frame of the pack's page, only pages on the web, and says why", async () => {
    await choosePack('网上背景页');
    await waitFor('the page on the web to load', () => webRequests.includes('/bg'));
    for (const name of ['网上背景页', '自带背景页', '本机背景页']) {
      await choosePack(name);
      await sleep(1500); // a frame that was let through loads and calls out within this time
      expect(await frameMark()).toBeNull();
    }
    expect(localRequests).toEqual([]);
    const log = readText(join(xdg.data, 'UlvoPlayer', 'logs', 'playback.log'));
    expect(log).toContain('"event":"frame-rules-unavailable"');
    expect(log).toMatch(
      /"event":"child-frame-refused","fields":\{"address":"[^"]+","reason":"the frame rules could not be set up/,
    );
  });
});
