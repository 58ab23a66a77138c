import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { RunningApp, closeServer, listenLocally, makeTone, sleep, startApp, waitFor } from '../harness';

// The download folder chosen in the settings through the desktop's own folder dialog is where the
// next download lands; on a desktop with nothing to open a folder with, the open button says so.
let app: RunningApp;
let server: Server;
let base: string;
let folder: string;
let song: Buffer;

function script(): string {
  return `/*!
 * @name 目录音源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, ({ action, info }) => {
  if (action !== 'musicUrl') return Promise.reject(new Error('unsupported'));
  return Promise.resolve('${base}/song.mp3?id=' + info.musicInfo.songmid);
});
send(EVENT_NAMES.inited, { sources: { kw: { name: '目录音源', type: 'music', actions: ['musicUrl'], qualitys: ['128k'] } } });
`;
}

// xdotool answers with a failure when no window matches.
function dialogShown(): boolean {
  try {
    return execFileSync('xdotool', ['search', '--name', '^下载路径$'], { encoding: 'utf8' }).trim() !== '';
  } catch {
    return false;
  }
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-download-folder-e2e-'));
  song = readFileSync(makeTone(folder, 'tone', 2));
  server = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://x').pathname;
    if (path === '/source.js') return void response.end(script());
    if (path === '/song.mp3')
      return void response
        .writeHead(200, { 'Content-Type': 'audio/mpeg', 'Content-Length': song.length })
        .end(song);
    response.writeHead(404).end();
  });
  base = await listenLocally(server);
  app = await startApp();
  await app.waitReady('main');
  expect(await app.allowScriptsOnThisMachine()).toBeNull();
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
  if (folder) rmSync(folder, { recursive: true, force: true });
});

it('downloads into the folder chosen through the folder dialog', async () => {
  const chosen = join(folder, 'chosen-music');
  mkdirSync(chosen);
  await app.execute('main', `location.hash = '#/setting'; return true;`);
  await app.waitForPage(
    'main',
    `return document.querySelector('.p-setting [data-tab-key="download"]') !== null;`,
  );
  await app.click('main', '.p-setting [data-tab-key="download"]');
  await app.waitForPage('main', `return document.querySelector('[data-section="download"]') !== null;`);
  await app.click('main', '[data-section="download"] .p-setting__row:first-child .btn--secondary');

  const id = await waitFor(
    'the folder dialog',
    () =>
      execFileSync('xdotool', ['search', '--name', '^下载路径$'], { encoding: 'utf8' }).trim().split('\n')[0],
  );
  await sleep(500); // the chooser fills its list after it maps
  execFileSync('xdotool', ['windowactivate', '--sync', id]);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
  execFileSync('xdotool', ['type', '--clearmodifiers', chosen]);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'Return']);
  // Depending on the chooser's state the first Return may only enter the folder; a second one,
  // sent only while the dialog is still there, chooses it.
  await sleep(1000);
  if (dialogShown()) execFileSync('xdotool', ['key', '--clearmodifiers', 'Return']);

  await app.waitForPage(
    'main',
    `return document.querySelector('.download-settings__path')?.textContent === ${JSON.stringify(chosen)};`,
  );

  const plugin = await app.run<{ platform: string }>(
    'main',
    `answer(window['@infra/plugin-manager'].installPlugin(arguments[0]).then(async () =>
       (await window['@infra/plugin-manager'].getAllPlugins()).find((p) => p.platform !== '本地')))`,
    `${base}/source.js`,
  );
  const item = { platform: plugin.platform, id: '3', songmid: '3', title: '夜曲', artist: '歌手' };
  const path = await app.run<string>(
    'main',
    `const downloads = window['@infra/download-manager'];
     const finished = new Promise((resolve, reject) => downloads.onTaskEvent(({ type, task }) => {
       if (type === 'completed') resolve(task.filePath);
       if (type === 'error') reject(new Error(task.error));
     }));
     answer(downloads.addTask({ musicItem: arguments[0] }).then(() => finished));`,
    item,
  );
  expect(path).toBe(join(chosen, '夜曲 - 歌手.mp3'));
  expect(readdirSync(chosen)).toEqual(['夜曲 - 歌手.mp3']);
  expect(readFileSync(path).equals(song)).toBe(true);
});

it('says, with the path, that the folder could not be opened where no file manager is installed', async () => {
  // The machines the app is tested on have no program for folders; the case needs that.
  expect(execFileSync('gio', ['mime', 'inode/directory'], { encoding: 'utf8' })).toContain(
    'No default applications',
  );
  const chosen = join(folder, 'chosen-music');
  await app.click('main', '[data-section="download"] [aria-label="打开下载文件夹"]');
  const toast = await waitFor('the warning toast', () =>
    app.execute<string | null>(
      'main',
      `return [...document.querySelectorAll('.toast')].map((node) => node.textContent).find((text) => text.includes('无法打开下载文件夹')) ?? null;`,
    ),
  );
  expect(toast).toContain(chosen);
});
