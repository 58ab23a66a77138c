// A 100,000-song sheet in the real app: adding, reordering and saving it, and the longest time the
// main window's script thread is held during each. Printed against the goals (200 ms per step, one
// 16 ms frame for a save) and against a baseline measured in the same run.
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { RunningApp, makeXdgDirs, removeFolder, startApp } from '../../tests/e2e/harness';

const SONGS = 100_000;
const RUNS = Number(process.env.RUNS ?? 3);

interface Step {
  ms: number;
  longestBlockMs: number;
}

interface Figures {
  baseline: Step;
  add: Step;
  reorder: Step;
  save: Step;
  resave: Step;
  sheetId: string;
}

// Runs in the page. Each step is timed while a ticker records the longest gap between its turns
// of the event loop: the longest time the script thread was held.
const PAGE_SCRIPT = `
const done = arguments[arguments.length - 1];
const count = arguments[0];
const sheets = window['@infra/music-sheet'];
function ticker() {
  let last = performance.now(), longest = 0, running = true;
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (running) channel.port2.postMessage(0);
  };
  channel.port2.postMessage(0);
  return () => { running = false; channel.port1.close(); return Math.max(longest, performance.now() - last); };
}
async function measure(step) {
  await new Promise((resolve) => setTimeout(resolve, 50));
  const stop = ticker();
  const start = performance.now();
  await step();
  const ms = performance.now() - start;
  await new Promise((resolve) => setTimeout(resolve, 0));
  return { ms, longestBlockMs: stop() };
}
(async () => {
  const songs = Array.from({ length: count }, (_, i) => ({
    platform: 'qq', id: 'song-' + i, title: '歌曲 ' + i, artist: '歌手 ' + (i % 977), album: '专辑 ' + (i % 4099),
    duration: 180 + (i % 120), artwork: 'https://y.example.invalid/cover/' + i + '.jpg',
    qualities: { standard: { size: 4000000 }, high: { size: 9000000 } },
  }));
  // What any code does with a list this size: one copy of every song.
  const baseline = await measure(async () => { songs.map((song) => ({ ...song })); });
  const sheet = await sheets.createSheet({ title: 'bench' });
  const add = await measure(() => sheets.addMusic(sheet.id, songs));
  const reorder = await measure(() => sheets.updateMusicOrder(sheet.id, [...songs].reverse()));
  const save = await measure(() => window.__ulvoBeforeQuit());
  // The usual save: the songs were saved before, only their order changed since.
  await sheets.updateMusicOrder(sheet.id, songs);
  const resave = await measure(() => window.__ulvoBeforeQuit());
  done({ baseline, add, reorder, save, resave, sheetId: sheet.id });
})().catch((error) => done({ error: String(error) }));
`;

// The first operation after a start reads the whole file.
const LOAD_SCRIPT = `
const done = arguments[arguments.length - 1];
const sheets = window['@infra/music-sheet'];
let last = performance.now(), longest = 0, running = true;
const channel = new MessageChannel();
channel.port1.onmessage = () => {
  const now = performance.now();
  longest = Math.max(longest, now - last);
  last = now;
  if (running) channel.port2.postMessage(0);
};
channel.port2.postMessage(0);
const start = performance.now();
sheets.getSheetDetail(arguments[0]).then((detail) => {
  const ms = performance.now() - start;
  running = false;
  done({ ms, longestBlockMs: Math.max(longest, performance.now() - last), songs: detail ? detail.musicList.length : -1 });
}, (error) => done({ error: String(error) }));
`;

const xdg = makeXdgDirs();
let app: RunningApp;
beforeAll(async () => {
  app = await startApp({ xdg });
  await app.waitReady('main');
});
afterAll(async () => {
  await app?.stop();
  removeFolder(xdg.root);
});

const sheetFile = () => join(app.xdg.data, 'UlvoPlayer', 'ulvo-player-data', 'music-sheet.json');
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fixed = (value: number) => value.toFixed(1).padStart(7);

it(`a sheet of ${SONGS} songs`, async () => {
  const runs: Figures[] = [];
  let fileBytes = 0;
  for (let run = 0; run < RUNS; run += 1) {
    const figures = await app.executeAsync<Figures | { error: string }>('main', PAGE_SCRIPT, SONGS);
    if ('error' in figures) throw new Error(figures.error);
    // What was saved must be the whole sheet, as JSON.
    const saved = JSON.parse(readFileSync(sheetFile(), 'utf8'));
    const songs = saved.relations.filter((r: { sheetId: string }) => r.sheetId === figures.sheetId).length;
    if (songs !== SONGS) throw new Error(`saved ${songs} songs of ${SONGS}`);
    fileBytes = statSync(sheetFile()).size;
    runs.push(figures);
    if (run === RUNS - 1) break;
    await app.executeAsync(
      'main',
      "window['@infra/music-sheet'].deleteSheet(arguments[0]).then(arguments[1]);",
      figures.sheetId,
    );
  }
  await app.stop();
  app = await startApp({ xdg });
  await app.waitReady('main');
  const load = await app.executeAsync<(Step & { songs: number }) | { error: string }>(
    'main',
    LOAD_SCRIPT,
    runs.at(-1)!.sheetId,
  );
  if ('error' in load) throw new Error(load.error);
  if (load.songs !== SONGS) throw new Error(`loaded ${load.songs} songs of ${SONGS}`);
  const pick = (step: 'baseline' | 'add' | 'reorder' | 'save' | 'resave', field: keyof Step) =>
    median(runs.map((run) => run[step][field]));
  const baseline = pick('baseline', 'ms');
  const lines = [
    `music sheet, ${SONGS} songs, median of ${RUNS} runs (file ${(fileBytes / 1e6).toFixed(1)} MB)`,
    `step      time ms  x goal 200  x baseline  longest block ms  x frame 16`,
  ];
  for (const step of ['add', 'reorder', 'save', 'resave'] as const) {
    const ms = pick(step, 'ms');
    const block = pick(step, 'longestBlockMs');
    lines.push(
      `${step.padEnd(8)} ${fixed(ms)}  ${(ms / 200).toFixed(2).padStart(10)}  ${(ms / baseline).toFixed(2).padStart(10)}` +
        `  ${fixed(block).padStart(16)}  ${(block / 16).toFixed(2).padStart(10)}`,
    );
  }
  lines.push(
    `${'load'.padEnd(8)} ${fixed(load.ms)}  ${(load.ms / 200).toFixed(2).padStart(10)}  ${(load.ms / baseline).toFixed(2).padStart(10)}` +
      `  ${fixed(load.longestBlockMs).padStart(16)}  ${(load.longestBlockMs / 16).toFixed(2).padStart(10)}  (first use after a start, once)`,
  );
  lines.push(`baseline: one copy of every song, ${baseline.toFixed(1)} ms`);
  lines.push('save: the first save of the new songs; resave: after a further reorder, songs unchanged');
  console.log(lines.join('\n'));
});
