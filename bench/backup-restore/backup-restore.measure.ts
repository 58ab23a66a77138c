// Restoring a backup file of 100,000 songs in the real app ("overwrite", as from the settings
// page): its time, the longest time the main window's script thread was held meanwhile and how
// often it was held longer than a frame; then the same restore followed by the save of the sheet
// file it causes (written 400 ms after it, here at once), which holds the window as well; and the
// same backup restored from a WebDAV server on this machine, that library synced up to it and
// backed up to a file. Then backups of many empty sheets, against the cap on their number.
// Printed against the goal (100 ms of longest hold) and against baselines measured in the same
// run: an idle second, and one copy of every song.
import { writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { RunningApp, makeXdgDirs, removeFolder, startApp } from '../../tests/e2e/harness';
import { PAGE_TICKER } from '../page-ticker';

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

// Each step measured by the page's ticker (bench/page-ticker.ts).
const STEP_SCRIPT = `
const [name, path, count] = arguments;
window.__restoreBench = null;
${PAGE_TICKER}
const steps = {
  idle: () => new Promise((resolve) => setTimeout(resolve, 1000)),
  baseline: async () => {
    Array.from({ length: count }, (_, i) => ({ platform: 'qq', id: 'song-' + i, title: '歌曲 ' + i }));
  },
  restore: async () => {
    const result = await window['@infra/backup'].restoreFromFile(path, 'overwrite');
    if (!result.success || result.songsCount !== count) throw new Error(JSON.stringify(result));
  },
  webdav: async () => {
    const result = await window['@infra/backup'].restoreFromWebDAV('overwrite');
    if (!result.success || result.songsCount !== count) throw new Error(JSON.stringify(result));
  },
  backup: async () => {
    const result = await window['@infra/backup'].backupToFile(path + '.out');
    if (!result.success || result.songsCount !== count) throw new Error(JSON.stringify(result));
  },
  sync: async () => {
    const result = await window['@infra/backup'].syncWebDAV();
    if (!result.success || result.songsCount !== count) throw new Error(JSON.stringify(result));
  },
  // A backup of many empty sheets; the time includes a second after it, in which the sheet list
  // the sidebar shows is drawn.
  sheets: async () => {
    const result = await window['@infra/backup'].restoreFromFile(path, 'overwrite');
    if (!result.success || result.sheetsCount !== count) throw new Error(JSON.stringify(result));
    await new Promise((resolve) => setTimeout(resolve, 1000));
  },
  saved: async () => {
    await steps.restore();
    if (!(await window['@infra/music-sheet'].flush())) throw new Error('the sheet file was not written');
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
// A WebDAV server without locks: the backup file's GET and PUT.
let served: string | null = null;
const dav: Server = createServer((request, response) => {
  if (request.method === 'GET') {
    if (served === null) return void response.writeHead(404).end();
    return void response.writeHead(200, { 'Content-Type': 'application/json' }).end(served);
  }
  if (request.method === 'PUT') {
    const parts: Buffer[] = [];
    request.on('data', (part: Buffer) => parts.push(part));
    request.on('end', () => {
      served = Buffer.concat(parts).toString('utf8');
      response.writeHead(201).end();
    });
    return;
  }
  response.writeHead(request.method === 'MKCOL' ? 405 : 501).end();
});
beforeAll(async () => {
  await new Promise<void>((resolve) => dav.listen(0, '127.0.0.1', resolve));
  app = await startApp({ xdg });
  await app.waitForPage('main', 'return window.__ULVO_READY_AT__ ?? null', { timeoutMs: 300_000 });
  const { port } = dav.address() as AddressInfo;
  const reply = await app.invoke('main', 'app_config_set', {
    config: {
      'backup.webdav.url': `http://127.0.0.1:${port}/dav/`,
      'backup.webdav.username': 'bench',
      'backup.webdav.password': 'bench',
    },
  });
  if (!reply.ok) throw new Error(`the WebDAV settings were refused: ${JSON.stringify(reply)}`);
});
afterAll(async () => {
  await app?.stop();
  dav.close();
  removeFolder(xdg.root);
});

type StepName = 'idle' | 'baseline' | 'restore' | 'saved' | 'webdav' | 'sync' | 'backup' | 'sheets';

async function runStep(name: StepName, path: string, count = SONGS): Promise<Step> {
  await app.execute('main', STEP_SCRIPT, name, path, count);
  const result = await app.waitForPage<Step | { error: string }>('main', 'return window.__restoreBench;', {
    timeoutMs: 600_000,
    intervalMs: 250,
  });
  if ('error' in result) throw new Error(`${name}: ${result.error}`);
  return result;
}

// The library of the restore just made goes up whole.
async function syncToEmptyServer(path: string): Promise<Step> {
  const kept = served;
  served = null;
  const step = await runStep('sync', path);
  served = kept;
  return step;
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
  served = text;
  const runs: Array<Record<StepName, Step>> = [];
  for (let run = 0; run < RUNS; run += 1) {
    runs.push({
      idle: await runStep('idle', path),
      baseline: await runStep('baseline', path),
      restore: await runStep('restore', path),
      saved: await runStep('saved', path),
      webdav: await runStep('webdav', path),
      sync: await syncToEmptyServer(path),
      backup: await runStep('backup', path),
    });
  }
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const pick = (step: StepName, field: keyof Step) => median(runs.map((run) => run[step][field]));
  const baseline = pick('baseline', 'ms');
  const block = pick('restore', 'longestBlockMs');
  console.log(
    [
      `backup restore, ${SONGS} songs (file ${(text.length / 1e6).toFixed(1)} MB), median of ${RUNS} runs`,
      `restore: ${pick('restore', 'ms').toFixed(1)} ms, ${(pick('restore', 'ms') / baseline).toFixed(2)} x baseline`,
      `longest hold: ${block.toFixed(1)} ms, ${(block / GOAL_MS).toFixed(2)} x goal ${GOAL_MS} ms, ` +
        `${(block / pick('idle', 'longestBlockMs')).toFixed(2)} x idle; holds > 16 ms: ${pick('restore', 'framesLost')}`,
      `restore and its save: ${pick('saved', 'ms').toFixed(1)} ms, longest hold ` +
        `${pick('saved', 'longestBlockMs').toFixed(1)} ms; holds > 16 ms: ${pick('saved', 'framesLost')}`,
      `restore from WebDAV: ${pick('webdav', 'ms').toFixed(1)} ms, longest hold ` +
        `${pick('webdav', 'longestBlockMs').toFixed(1)} ms; holds > 16 ms: ${pick('webdav', 'framesLost')}`,
      `sync up to an empty server: ${pick('sync', 'ms').toFixed(1)} ms, longest hold ` +
        `${pick('sync', 'longestBlockMs').toFixed(1)} ms; holds > 16 ms: ${pick('sync', 'framesLost')}`,
      `backup to a file: ${pick('backup', 'ms').toFixed(1)} ms, longest hold ` +
        `${pick('backup', 'longestBlockMs').toFixed(1)} ms; holds > 16 ms: ${pick('backup', 'framesLost')}`,
      `baseline: one small copy of every song, ${baseline.toFixed(1)} ms; ` +
        `idle: the longest pause of an idle second, ${pick('idle', 'longestBlockMs').toFixed(1)} ms`,
    ].join('\n'),
  );
});

// Restoring N empty sheets costs N times one sheet, never N squared: the time per sheet of 1000
// sheets against that of 250 stays near 1 (it was near 4 while each sheet copied and searched the
// whole list). A file of 20,000 sheets is cut at the cap of 1000 sheets.
it('restoring backups of many empty sheets', async () => {
  const CAP = 1000;
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const file = (count: number) => {
    const path = join(xdg.root, `sheets-${count}.json`);
    const others = Array.from({ length: count - 1 }, (_, i) => ({
      id: `s${i}`,
      title: `歌单 ${i}`,
      musicList: [],
    }));
    const musicSheets = [{ id: 'favorite', title: '默认收藏', musicList: [] }, ...others];
    writeFileSync(path, JSON.stringify({ version: 1, createdAt: 1, musicSheets }));
    return path;
  };
  const cases = [
    { sheets: 250, kept: 250 },
    { sheets: CAP, kept: CAP },
    { sheets: 20_000, kept: CAP },
  ];
  const lines: string[] = [];
  const perSheet: number[] = [];
  for (const { sheets, kept } of cases) {
    const path = file(sheets);
    const steps: Step[] = [];
    for (let run = 0; run < RUNS; run += 1) steps.push(await runStep('sheets', path, kept));
    const ms = median(steps.map((step) => step.ms)) - 1000;
    const hold = median(steps.map((step) => step.longestBlockMs));
    perSheet.push(ms / kept);
    lines.push(
      `${sheets} sheets (${kept} kept): ${ms.toFixed(1)} ms, ${(ms / kept).toFixed(2)} ms a sheet; ` +
        `longest hold ${hold.toFixed(1)} ms, ${(hold / GOAL_MS).toFixed(2)} x goal ${GOAL_MS} ms; ` +
        `holds > 16 ms: ${median(steps.map((step) => step.framesLost))}`,
    );
  }
  lines.push(`time a sheet, ${CAP} against 250 sheets: ${(perSheet[1] / perSheet[0]).toFixed(2)} x`);
  console.log([`backup restore of empty sheets, median of ${RUNS} runs`, ...lines].join('\n'));
});
