// A folder of 10,000 generated audio files scanned into the local music library of the real app,
// against a minimal single-threaded TagLib loop over the same files in the same run, and the
// longest time the main window and the host main thread were held meanwhile.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { RunningApp, startApp } from '../../tests/e2e/harness';

const FILES = Number(process.env.FILES ?? 10_000);
const PER_FOLDER = 100;
const FORMATS = ['mp3', 'flac', 'ogg', 'm4a'];
const BASELINE = join(process.cwd(), 'build', 'bench', 'local_scan_baseline');

interface Figures {
  ms: number;
  added: number;
  longestBlockMs: number;
  idleBlockMs: number;
  longestHostReplyMs: number;
  hostReplies: number;
  phases: Record<'diffing' | 'done', number>;
  error?: string;
}

// Runs in the page: the scan is timed while a ticker records the longest gap between turns of the
// page's event loop, and a probe keeps calling a command that the host answers on its main
// thread, recording the slowest reply.
const PAGE_SCRIPT = `
const [folder, done] = arguments;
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
  return () => { running = false; channel.port1.close(); return longest; };
}
function hostProbe() {
  let running = true, longest = 0, replies = 0;
  const loop = (async () => {
    while (running) {
      const start = performance.now();
      await window.__ULVO_SHELL__.invoke('forwarder_get_port', {});
      longest = Math.max(longest, performance.now() - start);
      replies += 1;
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
  })();
  return async () => { running = false; await loop; return { longest, replies }; };
}
(async () => {
  await new Promise((resolve) => setTimeout(resolve, 100));
  // The same page left idle for a while first: on a busy machine its longest gap is the floor
  // under the figure measured during the scan.
  const stopIdleTicker = ticker();
  await new Promise((resolve) => setTimeout(resolve, 500));
  const idleBlockMs = stopIdleTicker();
  const stopTicker = ticker();
  const stopProbe = hostProbe();
  const start = performance.now();
  const phases = {};
  window['@infra/local-music'].onScanProgress((p) => { phases[p.phase] ??= performance.now() - start; });
  const summary = await window['@infra/local-music'].syncScanFolders([folder]);
  const ms = performance.now() - start;
  const host = await stopProbe();
  done({ ms, added: summary.added, longestBlockMs: stopTicker(), idleBlockMs, longestHostReplyMs: host.longest, hostReplies: host.replies, phases });
})().catch((error) => done({ error: String(error) }));
`;

let app: RunningApp;
let root: string;
let music: string;

function makeFiles(): void {
  const templates = FORMATS.map((format, i) => {
    const path = join(root, `template.${format}`);
    const extra = format === 'ogg' ? ['-c:a', 'libvorbis'] : format === 'm4a' ? ['-c:a', 'aac'] : [];
    execFileSync('ffmpeg', [
      ...['-v', 'error', '-y', '-f', 'lavfi', '-i', `sine=d=${2 + i}`, ...extra],
      ...['-metadata', `title=模板 ${format}`, '-metadata', 'artist=歌手', '-metadata', 'album=专辑', path],
    ]);
    return path;
  });
  for (let i = 0; i < FILES; i++) {
    const folder = join(music, `album-${Math.floor(i / PER_FOLDER)}`);
    if (i % PER_FOLDER === 0) mkdirSync(folder, { recursive: true });
    const format = i % FORMATS.length;
    copyFileSync(templates[format], join(folder, `track-${i}.${FORMATS[format]}`));
  }
}

function baselineMs(): number {
  const result = JSON.parse(execFileSync(BASELINE, [music], { encoding: 'utf8' })) as {
    files: number;
    ms: number;
  };
  if (result.files !== FILES) throw new Error(`baseline read ${result.files} files of ${FILES}`);
  return result.ms;
}

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), 'ulvo-local-bench-'));
  music = join(root, 'Music');
  makeFiles();
  app = await startApp();
  await app.waitReady('main');
});

afterAll(async () => {
  await app?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

it(`scanning ${FILES} files into the library`, async () => {
  // The better of two baseline runs, one on each side of the app's scan, so that neither side
  // gains from a warmer file cache.
  const before = baselineMs();
  const figures = await app.executeAsync<Figures>('main', PAGE_SCRIPT, music);
  if (figures.error) throw new Error(figures.error);
  if (figures.added !== FILES) throw new Error(`the library added ${figures.added} files of ${FILES}`);
  const baseline = Math.min(before, baselineMs());
  console.log(
    [
      `local music scan, ${FILES} files (${FORMATS.join(', ')})`,
      `library scan        ${figures.ms.toFixed(0).padStart(7)} ms`,
      `single-thread loop  ${baseline.toFixed(0).padStart(7)} ms   speed vs loop x${(baseline / figures.ms).toFixed(2)} (goal >= 1)`,
      `longest page block  ${figures.longestBlockMs.toFixed(1).padStart(7)} ms   x frame 16: ${(figures.longestBlockMs / 16).toFixed(2)}` +
        `   (idle page before the scan: ${figures.idleBlockMs.toFixed(1)} ms)`,
      `  listing ${figures.phases.diffing.toFixed(0)} ms, tags ${(figures.phases.done - figures.phases.diffing).toFixed(0)} ms`,
      `slowest host main-thread reply ${figures.longestHostReplyMs.toFixed(1)} ms over ${figures.hostReplies} calls` +
        `   x frame 16: ${(figures.longestHostReplyMs / 16).toFixed(2)}`,
    ].join('\n'),
  );
});
