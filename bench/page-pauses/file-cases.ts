// The file rows of the page-pause benchmark: LX playlist imports and a script installed from a
// file, each driven through its real dialog flow in the main window (only the system's file
// chooser is answered by the page, with the file's path). The files are made once per run.
import { once } from 'node:events';
import { createWriteStream, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createGzip, gzipSync } from 'node:zlib';
import { randomBytes } from 'node:crypto';
import { waitFor, type RunningApp } from '../../tests/e2e/harness';

export interface FileOutcome {
  /** The toast's text, or the song count the sheet picker offers. */
  url?: string;
  error?: string;
  ms: number;
  pauseMs: number;
  /** How far the resident memory of the app and its web processes rose above where it started. */
  growthMiB?: number;
}

export interface FileCase {
  name: string;
  goalMs: number;
  file: string;
  expect(outcome: FileOutcome): boolean;
}

const folder = mkdtempSync(join(tmpdir(), 'ulvo-page-pauses-'));
const TOO_LARGE = '歌单文件或解压后的内容超过 32 MB，请在洛雪中分歌单导出。';
const SONGS = 500_000;

export const IMPORT_CASES: FileCase[] = [
  {
    name: 'import: 400 KB gzip inflating past 32 MB',
    goalMs: 50,
    file: join(folder, 'past-cap.lxmc'),
    expect: (outcome) => outcome.url === TOO_LARGE,
  },
  {
    name: 'import: 1 MB gzip inflating to 1 GiB',
    goalMs: 50,
    file: join(folder, 'one-gib.lxmc'),
    expect: (outcome) => outcome.url === TOO_LARGE,
  },
  {
    name: `import: a playlist of ${SONGS.toLocaleString('en')} songs`,
    goalMs: 100,
    file: join(folder, 'many.json'),
    expect: (outcome) => outcome.url === `已选 ${SONGS} 首`,
  },
];

export const installCase = {
  name: 'installing a 50 MB script file',
  goalMs: 50,
  file: join(folder, 'huge-source.js'),
  expect: (outcome: FileOutcome) => outcome.url === '安装失败: 插件文件超过 10 MB，无法安装',
  act: (app: RunningApp) => installFrom(app, installCase.file),
};

async function gzipOfZeros(path: string, bytes: number): Promise<void> {
  const gzip = createGzip({ level: 9 });
  const out = gzip.pipe(createWriteStream(path));
  const block = Buffer.alloc(16 << 20, 0x20);
  for (let done = 0; done < bytes; done += block.length) if (!gzip.write(block)) await once(gzip, 'drain');
  gzip.end();
  await once(out, 'finish');
}

export async function prepareFiles(): Promise<void> {
  // 300 KB that does not compress, then blanks up to 40 MB: about 400 KB packed.
  const filler = randomBytes(300 * 1024).toString('base64');
  const head = `{"type":"playListPart_v2","data":{"name":"大","list":[]},"pad":"${filler}"`;
  writeFileSync(IMPORT_CASES[0].file, gzipSync(Buffer.from(head + ' '.repeat(40 << 20) + '}')));
  await gzipOfZeros(IMPORT_CASES[1].file, 1 << 30);
  const items: string[] = [];
  for (let i = 0; i < SONGS; i += 1) items.push(`{"name":"s${i}","source":"kw","meta":{"songId":${i}}}`);
  writeFileSync(
    IMPORT_CASES[2].file,
    `{"type":"playListPart_v2","data":{"name":"五十万","list":[${items.join(',')}]}}`,
  );
  const source = `/*!\n * @name 巨大音源\n * @version 1.0.0\n */\n`;
  const announce = `globalThis.lx.send('inited', { sources: { kw: { name: '巨大', type: 'music', actions: ['musicUrl'] } } });\n`;
  writeFileSync(installCase.file, source + '//' + 'x'.repeat(50 << 20) + '\n' + announce);
}

export function removeFiles(): void {
  rmSync(folder, { recursive: true, force: true });
}

// Runs in the page: answers the file chooser with the path, opens the flow, starts the meter at
// the click that reads the file, and ends at the first toast or at the sheet picker.
const DRIVE = `
const [path, open, entry, started] = arguments;
window.__fileOutcome = null;
const done = (outcome) => (window.__fileOutcome = outcome);
const meter = { last: performance.now(), longest: 0, running: true };
const tick = () => {
  const now = performance.now();
  meter.longest = Math.max(meter.longest, now - meter.last);
  meter.last = now;
};
window['@infra/system-util'].showOpenDialog = async () => ({ canceled: false, filePaths: [path] });
const find = (selector, text) =>
  [...document.querySelectorAll(selector)].find((element) => !text || element.textContent.includes(text));
const until = (test) => new Promise((resolve) => {
  const poll = () => { const found = test(); if (found) resolve(found); else setTimeout(poll, 2); };
  poll();
});
(async () => {
  for (const step of open) (await until(() => find(step[0], step[1]))).click();
  const target = await until(() => find(entry[0], entry[1]));
  started(true);
  await new Promise((resolve) => setTimeout(resolve, 200));
  const toastsBefore = document.querySelectorAll('.toast__title').length;
  meter.last = performance.now();
  const timer = setInterval(tick, 4);
  const start = performance.now();
  target.click();
  const text = await until(() => {
    const toasts = document.querySelectorAll('.toast__title');
    if (toasts.length > toastsBefore) return toasts[toasts.length - 1].textContent;
    const picker = document.querySelector('.sheet-picker');
    return picker ? (picker.textContent.match(/已选 \\d+ 首/) || [''])[0] : null;
  });
  const ms = performance.now() - start;
  clearInterval(timer);
  const pauseMs = Math.max(meter.longest, performance.now() - meter.last);
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  for (const button of document.querySelectorAll('[aria-label="关闭"]')) button.click();
  done({ url: text, ms, pauseMs });
})().catch((error) => {
  done({ error: String(error), ms: 0, pauseMs: 0 });
  started(false);
});`;

// Resident memory of the app and its web processes, in KiB.
function residentKiB(appPid: number): number {
  const children = execFileSync('pgrep', ['-P', String(appPid)], { encoding: 'utf8' })
    .trim()
    .split('\n');
  let total = 0;
  for (const pid of [String(appPid), ...children]) {
    try {
      total += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
    } catch {
      // The process ended meanwhile.
    }
  }
  return total;
}

// The flow runs on in the page after it started; its outcome is collected when it is there. The
// processes' memory is sampled meanwhile, so that an input inflated whole shows as growth.
async function drive(app: RunningApp, ...args: unknown[]): Promise<FileOutcome> {
  const appPid = app.pid();
  const before = residentKiB(appPid);
  let peak = before;
  const sampler = setInterval(() => (peak = Math.max(peak, residentKiB(appPid))), 20);
  try {
    await app.executeAsync('main', DRIVE, ...args);
    const outcome = await waitFor(
      'the outcome',
      () => app.execute<FileOutcome | null>('main', 'return window.__fileOutcome'),
      { timeoutMs: 240_000, intervalMs: 250 },
    );
    return { ...outcome, growthMiB: (peak - before) / 1024 };
  } finally {
    clearInterval(sampler);
  }
}

async function settleOverlays(app: RunningApp): Promise<void> {
  await app.waitForPage('main', `return !document.querySelector('[role="dialog"]')`);
  await app.execute('main', `document.querySelectorAll('.toast').forEach((t) => t.remove()); return true;`);
}

export async function importCase(app: RunningApp, entry: FileCase): Promise<FileOutcome> {
  const outcome = await drive(
    app,
    entry.file,
    [['[aria-label="导入歌单"]', '']],
    ['.plugin-import__entry', '洛雪歌单文件'],
  );
  await settleOverlays(app);
  return outcome;
}

async function installFrom(app: RunningApp, file: string): Promise<FileOutcome> {
  await app.execute('main', `window.location.hash = '#/plugin-manager'; return true`);
  const outcome = await drive(
    app,
    file,
    [
      ['.p-plugin-manager button', '安装插件'],
      ['[role="tab"], button', '本地安装'],
    ],
    ['.plugin-install__drop', ''],
  );
  await settleOverlays(app);
  return outcome;
}
