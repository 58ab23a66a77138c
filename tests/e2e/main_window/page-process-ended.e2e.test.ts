// The main window's web process dies (killed, out of memory, a file-size limit): the app loads the
// page again with what it holds on disk; a page that keeps dying is not loaded again and again.
//
// WebDriver's session ends with the web process it drove, so the test follows the page through the
// diagnostic log: the host's record of each ended process, and the page's own "desktop-ready" at
// the end of each start-up.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { processTree, sleep, startApp, waitFor, type RunningApp } from '../harness';

let app: RunningApp;
let pid: number;
let mainProcess: number;

const logText = () => {
  try {
    return readFileSync(join(app.xdg.data, 'UlvoPlayer', 'logs', 'playback.log'), 'utf8');
  } catch {
    return '';
  }
};
const starts = () =>
  logText()
    .split('\n')
    .filter((line) => line.includes('desktop-ready')).length;
const endings = () =>
  logText()
    .split('\n')
    .filter((line) => line.includes('"web-process-terminated"'))
    .map((line) => JSON.parse(line) as { fields: { window: string; reloaded: boolean } });

const webProcesses = () =>
  processTree(pid).filter((child) => {
    try {
      return readFileSync(`/proc/${child}/comm`, 'utf8').startsWith('WebKitWebProc');
    } catch {
      return false;
    }
  });

// Each app window has a web process of its own under automation; the main window's starts first.
function oldestWebProcess(): number {
  const started = (child: number) =>
    Number(readFileSync(`/proc/${child}/stat`, 'utf8').split(') ')[1].split(' ')[19]);
  return webProcesses().sort((a, b) => started(a) - started(b))[0];
}

// Kills the main window's web process; answers the process that takes its place, if any comes.
async function killMainPage(): Promise<number | undefined> {
  const before = new Set(webProcesses());
  before.delete(mainProcess);
  process.kill(mainProcess, 'SIGKILL');
  const told = endings().length + 1;
  await waitFor('the host to note the ended process', () => endings().length >= told);
  return webProcesses().find((child) => !before.has(child) && child !== mainProcess);
}

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
  pid = app.pid();
  await waitFor('the first start in the log', () => starts() >= 1);
  mainProcess = oldestWebProcess();
});
afterAll(() => app?.stop());

it('loads the page again once its web process was killed, and the page starts up anew', async () => {
  await app.run('main', `answer(window['@infra/music-sheet'].createSheet({ title: '崩溃前' }));`);
  const sheetFile = join(app.xdg.data, 'UlvoPlayer', 'ulvo-player-data', 'music-sheet.json');
  await waitFor('the sheet saved', () => readFileSync(sheetFile, 'utf8').includes('崩溃前'));
  const before = starts();
  const next = await waitFor('a new web process for the main window', () => killMainPage());
  mainProcess = next;
  expect(endings().at(-1)?.fields).toEqual(expect.objectContaining({ window: 'main', reloaded: true }));
  await waitFor('the page to start again', () => starts() > before, { timeoutMs: 60_000 });
});

it('stops loading a page that keeps dying', async () => {
  for (let death = 2; death <= 3; death += 1) {
    const before = starts();
    mainProcess = (await waitFor(`a new web process after death ${death}`, () => killMainPage()))!;
    await waitFor(`the page to start again after death ${death}`, () => starts() > before, {
      timeoutMs: 60_000,
    });
  }
  const before = starts();
  await killMainPage();
  expect(endings().at(-1)?.fields).toEqual(expect.objectContaining({ window: 'main', reloaded: false }));
  // What the page would log within a start, had it been loaded again.
  await sleep(5_000);
  expect(starts()).toBe(before);
});
