// A quit whose save keeps the page's thread busy (a very large sheet): the quit waits for that save
// itself, not for signs of life from the page, up to its limit. A change the quit has to end without
// (the limit reached, the page's process killed during the save) is logged and named at the next
// start.
//
// The page's thread is held from inside the save: the test makes the serialising of the sheet
// document spin once the quit has begun, for a fixed time or for good. WebDriver cannot reach a
// page that spins, nor one whose process was killed; the test follows the app through its
// diagnostic log and its files, and reads the next start's notices.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, expect, it } from 'vitest';
import {
  isAlive,
  makeXdgDirs,
  processTree,
  removeFolder,
  startApp,
  waitFor,
  type RunningApp,
  type XdgDirs,
} from '../harness';

let apps: RunningApp[] = [];
let xdg: XdgDirs | undefined;
afterEach(async () => {
  for (const app of apps) await app.stop();
  apps = [];
  if (xdg) removeFolder(xdg.root);
  xdg = undefined;
});

async function start(env: Record<string, string> = {}): Promise<RunningApp> {
  const app = await startApp({ xdg, env });
  apps.push(app);
  await app.waitReady('main');
  return app;
}

const dataFile = (name: string) => join(xdg!.data, 'UlvoPlayer', name);
const sheetTitles = () => {
  if (!existsSync(dataFile('ulvo-player-data/music-sheet.json'))) return [];
  const saved = JSON.parse(readFileSync(dataFile('ulvo-player-data/music-sheet.json'), 'utf8')) as {
    sheets: { title: string }[];
  };
  return saved.sheets.map((sheet) => sheet.title);
};
const logText = () => {
  const file = dataFile('logs/playback.log');
  return existsSync(file) ? readFileSync(file, 'utf8') : '';
};
const logEntries = (event: string) =>
  logText()
    .split('\n')
    .filter((line) => line.includes(`"${event}"`))
    .map((line) => JSON.parse(line) as { fields: Record<string, unknown> });

// Once the quit has begun, the next serialising of the sheet document holds the thread `spinMs`.
async function changeThenHoldTheSave(app: RunningApp, title: string, spinMs: number): Promise<void> {
  await app.run(
    'main',
    `window.__ULVO_SHELL__.listen('app-before-quit', () => { window.__quitBegun = true; });
     const stringify = JSON.stringify;
     let held = false;
     JSON.stringify = function (value, ...rest) {
       if (window.__quitBegun && !held && value && Array.isArray(value.sheets)) {
         held = true;
         const until = Date.now() + ${spinMs};
         while (Date.now() < until) { /* the save's work */ }
       }
       return stringify.call(this, value, ...rest);
     };
     answer(window['@infra/music-sheet'].createSheet({ title: ${JSON.stringify(title)} }));`,
  );
}

const toastTexts = (app: RunningApp) =>
  app.execute<string[]>('main', `return [...document.querySelectorAll('.toast')].map((t) => t.textContent);`);

it('waits for a save that keeps the page busy past the pages’ time, and the change is on disk', async () => {
  xdg = makeXdgDirs();
  const app = await start();
  const pid = app.pid();
  // Past the 10 s a quit gives a page that shows no sign of life.
  await changeThenHoldTheSave(app, '忙碌中保存', 14_000);
  process.kill(pid, 'SIGTERM');
  await waitFor('the app to end', () => !isAlive(pid), { timeoutMs: 90_000, intervalMs: 200 });
  expect(sheetTitles()).toContain('忙碌中保存');
  expect(logEntries('quit-unsaved')).toEqual([]);
});

it('at its limit ends without the save, logs which change, and the next start names it', async () => {
  xdg = makeXdgDirs();
  const app = await start({ ULVO_AUTOMATION_QUIT_SAVES_LIMIT_MS: '3000' });
  const pid = app.pid();
  await changeThenHoldTheSave(app, '来不及保存', 600_000);
  process.kill(pid, 'SIGTERM');
  await waitFor('the app to end', () => !isAlive(pid), { timeoutMs: 60_000, intervalMs: 200 });
  expect(logEntries('quit-unsaved').map((entry) => entry.fields)).toEqual([
    expect.objectContaining({ window: 'main', stores: ['歌单'], reason: 'time-limit' }),
  ]);
  await app.stop();
  apps = [];

  const next = await start();
  const told = await waitFor('the notice of the lost change', () => toastTexts(next), {
    until: (texts) => texts.some((text) => text.includes('上次退出时有更改未能保存')),
  });
  expect(told.find((text) => text.includes('上次退出时'))).toContain('歌单：保存在退出的等待时限内未能完成');
  await waitFor('the note to be gone once told', () => !existsSync(dataFile('unsaved-at-quit.json')));
});

it('a page process killed while the quit waits for its save: logged, and named at the next start', async () => {
  xdg = makeXdgDirs();
  const app = await start();
  const pid = app.pid();
  const pages = processTree(pid).filter((child) => {
    try {
      return readFileSync(`/proc/${child}/comm`, 'utf8').startsWith('WebKitWebProc');
    } catch {
      return false;
    }
  });
  const started = (child: number) =>
    Number(readFileSync(`/proc/${child}/stat`, 'utf8').split(') ')[1].split(' ')[19]);
  // Each app window has a web process of its own under automation; the main window's starts first.
  const mainPage = pages.sort((a, b) => started(a) - started(b))[0];
  await changeThenHoldTheSave(app, '进程结束前', 600_000);
  process.kill(pid, 'SIGTERM');
  await waitFor('the quit to wait for the main window’s save', () =>
    logEntries('quit-saving').some((entry) => entry.fields.window === 'main'),
  );
  process.kill(mainPage, 'SIGKILL');
  await waitFor('the app to end', () => !isAlive(pid), { timeoutMs: 60_000, intervalMs: 200 });
  expect(logEntries('quit-unsaved').map((entry) => entry.fields)).toEqual([
    expect.objectContaining({ window: 'main', stores: ['歌单'], reason: 'page-ended' }),
  ]);
  await app.stop();
  apps = [];

  const next = await start();
  const told = await waitFor('the notice of the lost change', () => toastTexts(next), {
    until: (texts) => texts.some((text) => text.includes('上次退出时有更改未能保存')),
  });
  expect(told.find((text) => text.includes('上次退出时'))).toContain('歌单：保存完成前页面进程意外结束');
  expect(sheetTitles()).not.toContain('进程结束前');
});
