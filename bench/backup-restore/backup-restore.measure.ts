// Restoring a backup file of 100,000 songs in the real app ("overwrite", as from the settings
// page): its time, the longest time the main window's script thread was held meanwhile and how
// often it was held longer than a frame. Printed against the goal (100 ms of longest hold) and
// against baselines measured in the same run: an idle second, and one copy of every song.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { RunningApp, makeXdgDirs, removeFolder, startApp } from '../../tests/e2e/harness';

const SONGS = 100_000;
const RUNS = Number(process.env.RUNS ?? 3);
const GOAL_MS = 100;

interface Step {
  ms: number;
  longestBlockMs: number;
  framesLost: number;
}

const song = (i: number) => ({
  platform: 'qq',
  id: 'song-' + i,
  title: '歌曲 ' + i,
  artist: '歌手 ' + (i % 977),
  album: '专辑 ' + (i % 4099),
  duration: 180 + (i % 120),
  artwork: 'https://y.example.invalid/cover/' + i + '.jpg',
  qualities: { standard: { size: 4000000 }, high: { size: 9000000 } },
});

// The meter posts to the window itself (see bench/music-sheet for why not a MessageChannel).
const STEP_SCRIPT = `
const [name, path, count] = arguments;
window.__restoreBench = null;
function ticker() {
  let last = performance.now(), longest = 0, lost = 0, running = true;
  const mark = 'restore-bench-tick:' + Math.random();
  const onMessage = (event) => {
    if (event.source !== window || event.data !== mark) return;
    const now = performance.now();
    longest = Math.max(longest, now - last);
    if (now - last > 16) lost += 1;
    last = now;
    if (running) window.postMessage(mark, '*');
  };
  window.addEventListener('message', onMessage);
  window.postMessage(mark, '*');
  return () => {
    running = false;
    window.removeEventListener('message', onMessage);
    const end = performance.now() - last;
    return { longestBlockMs: Math.max(longest, end), framesLost: lost + (end > 16 ? 1 : 0) };
  };
}
const steps = {
  idle: () => new Promise((resolve) => setTimeout(resolve, 1000)),
  baseline: async () => {
    Array.from({ length: count }, (_, i) => ({ platform: 'qq', id: 'song-' + i, title: '歌曲 ' + i }));
  },
  restore: async () => {
    const result = await window['@infra/backup'].restoreFromFile(path, 'overwrite');
    if (!result.success || result.songsCount !== count) throw new Error(JSON.stringify(result));
  },
};
setTimeout(async () => {
  const stop = ticker();
  const start = performance.now();
  try {
    await steps[name]();
    const ms = performance.now() - start;
    await new Promise((resolve) => setTimeout(resolve, 0));
    window.__restoreBench = { ms, ...stop() };
  } catch (error) {
    stop();
    window.__restoreBench = { error: String(error) };
  }
}, 50);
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

async function runStep(name: 'idle' | 'baseline' | 'restore', path: string): Promise<Step> {
  await app.execute('main', STEP_SCRIPT, name, path, SONGS);
  const result = await app.waitForPage<Step | { error: string }>('main', 'return window.__restoreBench;', {
    timeoutMs: 600_000,
    intervalMs: 250,
  });
  if ('error' in result) throw new Error(`${name}: ${result.error}`);
  return result;
}

it(`restoring a backup of ${SONGS} songs`, async () => {
  const path = join(xdg.root, 'backup.json');
  const text = JSON.stringify({
    version: 1,
    createdAt: 1,
    musicSheets: [
      { id: 'bench', title: 'bench', musicList: Array.from({ length: SONGS }, (_, i) => song(i)) },
    ],
  });
  writeFileSync(path, text);
  const runs: Array<Record<'idle' | 'baseline' | 'restore', Step>> = [];
  for (let run = 0; run < RUNS; run += 1) {
    runs.push({
      idle: await runStep('idle', path),
      baseline: await runStep('baseline', path),
      restore: await runStep('restore', path),
    });
  }
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const pick = (step: 'idle' | 'baseline' | 'restore', field: keyof Step) =>
    median(runs.map((run) => run[step][field]));
  const baseline = pick('baseline', 'ms');
  const block = pick('restore', 'longestBlockMs');
  console.log(
    [
      `backup restore, ${SONGS} songs (file ${(text.length / 1e6).toFixed(1)} MB), median of ${RUNS} runs`,
      `restore: ${pick('restore', 'ms').toFixed(1)} ms, ${(pick('restore', 'ms') / baseline).toFixed(2)} x baseline`,
      `longest hold: ${block.toFixed(1)} ms, ${(block / GOAL_MS).toFixed(2)} x goal ${GOAL_MS} ms, ` +
        `${(block / pick('idle', 'longestBlockMs')).toFixed(2)} x idle; holds > 16 ms: ${pick('restore', 'framesLost')}`,
      `baseline: one small copy of every song, ${baseline.toFixed(1)} ms; ` +
        `idle: the longest pause of an idle second, ${pick('idle', 'longestBlockMs').toFixed(1)} ms`,
    ].join('\n'),
  );
});
