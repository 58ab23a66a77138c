// A 100,000-song sheet in the real app: adding, reordering and saving it, adding 1,000 songs to a
// sheet of 99,000, and loading it after a start; for each step its time, the longest time the
// main window's script thread was held meanwhile and how often it was held longer than a frame.
// Printed against the goals (200 ms per step, one 16 ms frame of longest pause, 100 ms for the
// first load) and against a baseline measured in the same run.
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { RunningApp, makeXdgDirs, removeFolder, startApp } from '../../tests/e2e/harness';
import { PAGE_TICKER } from '../page-ticker';

const SONGS = 100_000;
const SMALL_ADD = 1_000;
const RUNS = Number(process.env.RUNS ?? 3);

interface Step {
  ms: number;
  longestBlockMs: number;
  /** Holds longer than a 16 ms frame: a long step held the window once, a step of long slices often. */
  framesLost: number;
}

type StepName = 'idle' | 'baseline' | 'add' | 'reorder' | 'save' | 'resave' | 'addSmall' | 'saveSmall';

// Installed once in the page: the songs, a meter of the longest gap between turns of the event
// loop (the longest time the script thread was held), and the steps, each run by its own call so
// that none meets the driver's script time-out on a loaded machine.
const SETUP_SCRIPT = `
const done = arguments[arguments.length - 1];
const count = arguments[0];
const song = (i) => ({
  platform: 'qq', id: 'song-' + i, title: '歌曲 ' + i, artist: '歌手 ' + (i % 977), album: '专辑 ' + (i % 4099),
  duration: 180 + (i % 120), artwork: 'https://y.example.invalid/cover/' + i + '.jpg',
  qualities: { standard: { size: 4000000 }, high: { size: 9000000 } },
});
${PAGE_TICKER}
const sheets = () => window['@infra/music-sheet'];
const bench = {
  songs: Array.from({ length: count }, (_, i) => song(i)),
  extra: Array.from({ length: ${SMALL_ADD} }, (_, i) => song(count + i)),
  sheetId: null,
  bigSheetId: null,
  async measure(step) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    const stop = ticker();
    const start = performance.now();
    await step();
    const ms = performance.now() - start;
    await new Promise((resolve) => setTimeout(resolve, 0));
    return { ms, ...stop() };
  },
  steps: {
    // The meter's floor: a second of doing nothing (on a busy machine the process waits for a CPU).
    idle: () => bench.measure(() => new Promise((resolve) => setTimeout(resolve, 1000))),
    // What any code does with a list this size: one copy of every song.
    baseline: () => bench.measure(async () => { bench.songs.map((s) => ({ ...s })); }),
    add: async () => {
      bench.sheetId = (await sheets().createSheet({ title: 'bench' })).id;
      return bench.measure(() => sheets().addMusic(bench.sheetId, bench.songs));
    },
    reorder: () => bench.measure(() => sheets().updateMusicOrder(bench.sheetId, [...bench.songs].reverse())),
    save: () => bench.measure(() => window.__ulvoBeforeQuit()),
    // The usual save: the songs were saved before, only their order changed since.
    resave: async () => {
      await sheets().updateMusicOrder(bench.sheetId, bench.songs);
      return bench.measure(() => window.__ulvoBeforeQuit());
    },
    // A sheet of count - 1000 songs, saved, then 1000 new songs added to it and saved.
    addSmall: async () => {
      bench.bigSheetId = (await sheets().createSheet({ title: 'bench big' })).id;
      await sheets().addMusic(bench.bigSheetId, bench.songs.slice(0, count - ${SMALL_ADD}));
      await window.__ulvoBeforeQuit();
      return bench.measure(() => sheets().addMusic(bench.bigSheetId, bench.extra));
    },
    saveSmall: () => bench.measure(() => window.__ulvoBeforeQuit()),
  },
};
window.__sheetBench = bench;
done(true);
`;

// Started by one call and collected by polling: a step on a loaded machine may outlast the
// driver's script time-out.
const STEP_SCRIPT = `
const bench = window.__sheetBench;
const name = arguments[0];
bench.results = bench.results || {};
bench.results[name] = null;
bench.steps[name]().then(
  (step) => { bench.results[name] = { ...step, sheetId: bench.sheetId, bigSheetId: bench.bigSheetId }; },
  (error) => { bench.results[name] = { error: String(error) }; },
);
`;

// The first operation after a start reads the whole file.
const LOAD_SCRIPT = `
window.__sheetLoad = null;
const done = (result) => { window.__sheetLoad = result; };
const sheets = window['@infra/music-sheet'];
${PAGE_TICKER}
const stop = ticker();
const start = performance.now();
sheets.getSheetDetail(arguments[0]).then((detail) => {
  const ms = performance.now() - start;
  done({ ms, ...stop(), songs: detail ? detail.musicList.length : -1,
    first: detail ? detail.musicList[0].id : null });
}, (error) => done({ error: String(error) }));
`;

const xdg = makeXdgDirs();
let app: RunningApp;
beforeAll(async () => {
  app = await startApp({ xdg });
  await app.waitForPage('main', 'return window.__ULVO_READY_AT__ ?? null', { timeoutMs: 300_000 });
});
afterAll(async () => {
  await app?.stop();
  removeFolder(xdg.root);
});

const sheetFile = () => join(app.xdg.data, 'UlvoPlayer', 'ulvo-player-data', 'music-sheet.json');
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fixed = (value: number) => value.toFixed(1).padStart(7);

type StepResult = Step & { sheetId: string; bigSheetId: string | null };

async function runStep(name: StepName): Promise<StepResult> {
  await app.execute('main', STEP_SCRIPT, name);
  const result = await app.waitForPage<StepResult | { error: string }>(
    'main',
    `return window.__sheetBench.results[${JSON.stringify(name)}];`,
    { timeoutMs: 600_000, intervalMs: 250 },
  );
  if ('error' in result) throw new Error(`${name}: ${result.error}`);
  if (process.env.VERBOSE) console.log(name, JSON.stringify(result));
  return result;
}

function savedSongs(sheetId: string): string[] {
  const saved = JSON.parse(readFileSync(sheetFile(), 'utf8'));
  return saved.relations
    .filter((r: { sheetId: string }) => r.sheetId === sheetId)
    .sort((a: { sortOrder: number }, b: { sortOrder: number }) => a.sortOrder - b.sortOrder)
    .map((r: { musicId: string }) => r.musicId);
}

it(`a sheet of ${SONGS} songs`, async () => {
  const runs: Array<Record<StepName, Step>> = [];
  let fileBytes = 0;
  let lastSheet = '';
  for (let run = 0; run < RUNS; run += 1) {
    await app.executeAsync('main', SETUP_SCRIPT, SONGS);
    const figures = {} as Record<StepName, Step>;
    for (const name of [
      'idle',
      'baseline',
      'add',
      'reorder',
      'save',
      'resave',
      'addSmall',
      'saveSmall',
    ] as const) {
      const result = await runStep(name);
      figures[name] = result;
      lastSheet = result.sheetId;
      if (name === 'saveSmall') {
        // What was saved must be the whole sheet, in its order.
        const big = savedSongs(result.bigSheetId!);
        if (big.length !== SONGS || big[0] !== `song-${SONGS}` || big[SMALL_ADD] !== 'song-0')
          throw new Error(`saved ${big.length} songs of ${SONGS} in the wrong order`);
        const own = savedSongs(result.sheetId);
        if (own.length !== SONGS || own[0] !== 'song-0') throw new Error(`saved ${own.length} of ${SONGS}`);
        fileBytes = statSync(sheetFile()).size;
        if (run < RUNS - 1) {
          await app.executeAsync(
            'main',
            "window['@infra/music-sheet'].deleteSheet(arguments[0]).then(arguments[1]);",
            result.bigSheetId,
          );
        }
      }
    }
    runs.push(figures);
    if (run < RUNS - 1) {
      await app.executeAsync(
        'main',
        "window['@infra/music-sheet'].deleteSheet(arguments[0]).then(() => window.__ulvoBeforeQuit()).then(arguments[1]);",
        lastSheet,
      );
    }
  }
  await app.stop();
  app = await startApp({ xdg });
  // The start may wait for the sheets' file, which is large here.
  await app.waitForPage('main', 'return window.__ULVO_READY_AT__ ?? null', { timeoutMs: 300_000 });
  await app.execute('main', LOAD_SCRIPT, lastSheet);
  const load = await app.waitForPage<(Step & { songs: number; first: string }) | { error: string }>(
    'main',
    'return window.__sheetLoad;',
    { timeoutMs: 600_000, intervalMs: 250 },
  );
  if ('error' in load) throw new Error(load.error);
  if (load.songs !== SONGS || load.first !== 'song-0')
    throw new Error(`loaded ${load.songs} songs of ${SONGS}`);
  const pick = (step: StepName, field: keyof Step) => median(runs.map((run) => run[step][field]));
  const baseline = pick('baseline', 'ms');
  const lines = [
    `music sheet, ${SONGS} songs, median of ${RUNS} runs (file ${(fileBytes / 1e6).toFixed(1)} MB)`,
    `step      time ms  x goal 200  x baseline  longest block ms  x frame 16  holds > 16 ms`,
  ];
  const line = (name: string, ms: number, block: number, lost: number, note = '') =>
    `${name.padEnd(8)} ${fixed(ms)}  ${(ms / 200).toFixed(2).padStart(10)}  ${(ms / baseline).toFixed(2).padStart(10)}` +
    `  ${fixed(block).padStart(16)}  ${(block / 16).toFixed(2).padStart(10)}  ${String(lost).padStart(13)}${note}`;
  for (const step of ['add', 'reorder', 'save', 'resave', 'addSmall', 'saveSmall'] as const) {
    lines.push(line(step, pick(step, 'ms'), pick(step, 'longestBlockMs'), pick(step, 'framesLost')));
  }
  lines.push(
    line(
      'load',
      load.ms,
      load.longestBlockMs,
      load.framesLost,
      '  (first use after a start, once; goal 100 ms block)',
    ),
  );
  lines.push(`baseline: one copy of every song, ${baseline.toFixed(1)} ms`);
  lines.push(`idle: the longest pause of an idle second, ${pick('idle', 'longestBlockMs').toFixed(1)} ms`);
  lines.push('save: the first save of the new songs; resave: after a further reorder, songs unchanged');
  lines.push(
    `addSmall: ${SMALL_ADD} new songs added to a saved sheet of ${SONGS - SMALL_ADD}; saveSmall: the save after it`,
  );
  console.log(lines.join('\n'));
});
