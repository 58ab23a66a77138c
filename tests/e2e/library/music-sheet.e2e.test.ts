// The sheet pages come later: these journeys drive the main window's "@infra/music-sheet" service
// directly, as those pages will.
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { afterEach, expect, it } from 'vitest';
import {
  RunningApp,
  copiesUsing,
  endProcesses,
  isAlive,
  makeXdgDirs,
  processTree,
  removeFolder,
  startApp,
  waitFor,
  type XdgDirs,
} from '../harness';

const sheetFile = (xdg: XdgDirs) => join(xdg.data, 'UlvoPlayer', 'ulvo-player-data', 'music-sheet.json');

let apps: RunningApp[] = [];
let folders: XdgDirs[] = [];
// Restarted copies are no children of the driver: they are ended here.
let restarted: number[] = [];

async function launch(xdg: XdgDirs): Promise<RunningApp> {
  const app = await startApp({ xdg });
  apps.push(app);
  await app.waitReady('main');
  return app;
}

async function exitApp(app: RunningApp): Promise<number> {
  const pid = app.pid();
  const started = Date.now();
  await app
    .execute('main', "window.__ULVO_SHELL__.invoke('exit_app').catch(() => {}); return true;")
    .catch(() => undefined);
  await waitFor('the app to end', () => !isAlive(pid), { intervalMs: 50 });
  return Date.now() - started;
}

function newFolder(): XdgDirs {
  const xdg = makeXdgDirs();
  folders.push(xdg);
  return xdg;
}

afterEach(async () => {
  for (const pid of restarted) await endProcesses(processTree(pid));
  restarted = [];
  for (const app of apps) await app.stop();
  for (const xdg of folders) removeFolder(xdg.root);
  apps = [];
  folders = [];
});

it('an edit made just before quitting is on disk afterwards and shows after a new start', async () => {
  const xdg = newFolder();
  let app = await launch(xdg);
  const sheetId = await app.executeAsync<string>(
    'main',
    `const done = arguments[0];
     const sheets = window['@infra/music-sheet'];
     (async () => {
       const sheet = await sheets.createSheet({ title: '退出前' });
       await sheets.addMusic(sheet.id, [{ platform: 'qq', id: 1, title: '最后一首', artist: '某人' }]);
       window.__ULVO_SHELL__.invoke('exit_app').catch(() => {});
       done(sheet.id);
     })().catch((error) => done(String(error)));`,
  );
  const pid = app.pid();
  await waitFor('the app to end', () => !isAlive(pid));
  const saved = JSON.parse(readFileSync(sheetFile(xdg), 'utf8'));
  expect(saved.sheets.find((s: { id: string }) => s.id === sheetId)?.title).toBe('退出前');
  expect(saved.relations).toContainEqual(expect.objectContaining({ sheetId, platform: 'qq', musicId: '1' }));

  await app.stop();
  app = await launch(xdg);
  const detail = await app.executeAsync<{ title: string; musicList: Array<{ title: string }> }>(
    'main',
    `const done = arguments[1];
     window['@infra/music-sheet'].getSheetDetail(arguments[0]).then(done, (e) => done(String(e)));`,
    sheetId,
  );
  expect(detail.title).toBe('退出前');
  expect(detail.musicList.map((song) => song.title)).toEqual(['最后一首']);
});

it('an edit made just before a restart is on disk when the new copy starts', async () => {
  const xdg = newFolder();
  const app = await launch(xdg);
  const before = app.pid();
  const sheetId = await app.executeAsync<string>(
    'main',
    `const done = arguments[0];
     const sheets = window['@infra/music-sheet'];
     (async () => {
       const sheet = await sheets.createSheet({ title: '重启前' });
       await sheets.addMusic(sheet.id, [{ platform: 'kg', id: 'x1', title: '重启' }]);
       window.__ULVO_SHELL__.invoke('restart_app').catch(() => {});
       done(sheet.id);
     })().catch((error) => done(String(error)));`,
  );
  await waitFor('the old copy to end and a new one to start', () => {
    const copies = copiesUsing(xdg.data);
    return copies.length === 1 && copies[0] !== before;
  });
  restarted.push(copiesUsing(xdg.data)[0]);
  const saved = JSON.parse(readFileSync(sheetFile(xdg), 'utf8'));
  expect(saved.relations).toContainEqual(expect.objectContaining({ sheetId, platform: 'kg', musicId: 'x1' }));
});

it('a crash during a burst of edits leaves a file that parses and holds one whole state', async () => {
  const xdg = newFolder();
  const app = await launch(xdg);
  // A large sheet makes each save long enough to be cut short; rounds of edits with pauses longer
  // than the save delay make saves happen all through the burst.
  await app.executeAsync(
    'main',
    `const done = arguments[0];
     const sheets = window['@infra/music-sheet'];
     const seed = Array.from({ length: 30000 }, (_, i) => ({ platform: 'qq', id: 'seed-' + i, title: 'seed ' + i,
       artist: 'artist', album: 'album', artwork: 'https://example.invalid/cover/' + i + '.jpg' }));
     (async () => {
       const sheet = await sheets.createSheet({ title: 'round-0' });
       await sheets.addMusic(sheet.id, seed);
       window.__burstSheet = sheet.id;
       (async () => {
         for (let round = 1; round < 1000; round++) {
           await sheets.addMusic(sheet.id, Array.from({ length: 10 }, (_, i) => ({ platform: 'kg', id: round + '-' + i })));
           await sheets.updateSheet({ id: sheet.id, title: 'round-' + round });
           await new Promise((resolve) => setTimeout(resolve, 420 + (round % 7) * 20));
         }
       })();
       done(sheet.id);
     })().catch((error) => done(String(error)));`,
  );
  // The crash comes while a save is half written: the host is filling its temporary file beside
  // the document. That lasts tens of milliseconds, so the folder is watched closely.
  const pid = app.pid();
  await waitFor('a first whole save', () => existsSync(sheetFile(xdg)));
  const folder = dirname(sheetFile(xdg));
  const writing = () => readdirSync(folder).some((name) => /^music-sheet\.json\..+\.tmp$/.test(name));
  await waitFor('a later save under way', writing, { intervalMs: 1 });
  process.kill(pid, 'SIGKILL');
  await waitFor('the app to end', () => !isAlive(pid));

  const saved = JSON.parse(readFileSync(sheetFile(xdg), 'utf8'));
  const sheet = saved.sheets.find((s: { title: string }) => s.title.startsWith('round-'));
  const round = Number(sheet.title.slice('round-'.length));
  const songs = saved.relations.filter((r: { sheetId: string }) => r.sheetId === sheet.id);
  expect(round).toBeGreaterThanOrEqual(0);
  expect(songs).toHaveLength(30000 + round * 10);
  for (const relation of songs)
    expect(saved.items[`${relation.platform}\u0000${relation.musicId}`]).toBeDefined();

  // The next start reads that state, and its first save goes through despite the leftover piece.
  await app.stop();
  const again = await launch(xdg);
  const count = await again.executeAsync<number>(
    'main',
    `const done = arguments[1];
     const sheets = window['@infra/music-sheet'];
     (async () => {
       await sheets.addMusic(arguments[0], [{ platform: 'kg', id: 'after-crash' }]);
       await window.__ulvoBeforeQuit();
       done((await sheets.getSheetDetail(arguments[0])).musicList.length);
     })().catch((error) => done(String(error)));`,
    sheet.id,
  );
  expect(count).toBe(songs.length + 1);
  const resaved = JSON.parse(readFileSync(sheetFile(xdg), 'utf8'));
  expect(resaved.relations.filter((r: { sheetId: string }) => r.sheetId === sheet.id)).toHaveLength(count);
});

it('keeps an unreadable sheet file aside and starts from the default sheets', async () => {
  const xdg = newFolder();
  mkdirSync(dirname(sheetFile(xdg)), { recursive: true });
  writeFileSync(sheetFile(xdg), '{"sheets": [{"id": "half');
  const app = await launch(xdg);
  const titles = await app.executeAsync<string[]>(
    'main',
    `const done = arguments[0];
     window['@infra/music-sheet'].getAllSheets().then((list) => done(list.map((s) => s.title)), (e) => done(String(e)));`,
  );
  expect(titles).toEqual(['默认收藏']);
  const aside = readdirSync(dirname(sheetFile(xdg))).filter((name) =>
    name.startsWith('music-sheet.json.corrupt-'),
  );
  expect(aside).toHaveLength(1);
  expect(readFileSync(join(dirname(sheetFile(xdg)), aside[0]), 'utf8')).toBe('{"sheets": [{"id": "half');
});

it('quits within its time limit when a window never finishes its last save', async () => {
  const app = await launch(newFolder());
  // Held by the window, as a real pending write is held by its call: a promise nothing holds is
  // collected, and the host hears at once that no answer will come.
  await app.execute(
    'main',
    "window.__neverSettles = new Promise(() => {}); window.__ULVO_SHELL__.listen('app-before-quit', () => window.__neverSettles);",
  );
  const took = await exitApp(app);
  expect(took).toBeGreaterThan(9500);
  expect(took).toBeLessThan(16000);
});

it('quits at once when nothing is pending', async () => {
  const xdg = newFolder();
  const app = await launch(xdg);
  expect(await exitApp(app)).toBeLessThan(4000);
  expect(existsSync(sheetFile(xdg))).toBe(false);
});
