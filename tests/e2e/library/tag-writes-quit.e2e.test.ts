// A tag write under way when the app ends. A quit waits for it: the lyric is written and no working
// copy stays in the user's folder. A run killed in the middle of one leaves its copy, which the next
// start removes, from the record the run kept in the data folder.
//
// The write is made to last for the app alone: strace holds each of its fsync calls (the working
// copy is flushed before it replaces the file). The test runs as root, as CI does.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, expect, it } from 'vitest';
import {
  isAlive,
  makeXdgDirs,
  removeFolder,
  startApp,
  waitFor,
  type RunningApp,
  type XdgDirs,
} from '../harness';

const asRoot = process.getuid?.() === 0;

let apps: RunningApp[] = [];
let tracer: ChildProcess | undefined;
let music: string | undefined;
let xdg: XdgDirs | undefined;
afterEach(async () => {
  // strace ignores a plain kill while it holds the app's threads in a delayed call; a tracer left
  // behind keeps the app's threads, and with them its bus names, alive for the files after this.
  tracer?.kill('SIGKILL');
  tracer = undefined;
  for (const app of apps) await app.stop();
  apps = [];
  if (music) rmSync(music, { recursive: true, force: true });
  if (xdg) removeFolder(xdg.root);
  music = undefined;
  xdg = undefined;
});

const workingCopies = () => readdirSync(music!).filter((name) => name.startsWith('.ulvo-tag-'));

async function startWithSong(env: Record<string, string> = {}): Promise<{ app: RunningApp; song: string }> {
  music = mkdtempSync(join(tmpdir(), 'ulvo-tag-quit-e2e-'));
  const song = join(music, '歌曲.mp3');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=d=120', song]);
  xdg = makeXdgDirs();
  const app = await startApp({ xdg, env });
  apps.push(app);
  await app.waitReady('main');
  return { app, song };
}

// Each fsync of the app waits `delay`; answers once strace holds it.
async function slowDisk(pid: number, delay: string): Promise<void> {
  let traced = '';
  tracer = spawn(
    'strace',
    ['-f', '-p', String(pid), '-e', 'trace=fsync', '-e', `inject=fsync:delay_enter=${delay}`],
    {
      stdio: ['ignore', 'ignore', 'pipe'],
    },
  );
  tracer.stderr!.on('data', (chunk: Buffer) => (traced += chunk.toString()));
  await waitFor('strace to hold the app', () => traced.includes('attached') || isTracing(pid), {
    timeoutMs: 10_000,
  });
}

// Starts a lyric write and answers once its working copy is in the folder.
async function writeUnderWay(app: RunningApp, song: string, lyric: string): Promise<void> {
  await app.execute(
    'main',
    `window.__ULVO_SHELL__.invoke('write_audio_meta', arguments[0]).catch(() => {}); return true;`,
    { filePath: song, lyrics: lyric },
  );
  await waitFor('the working copy', () => workingCopies().length > 0, { timeoutMs: 60_000, intervalMs: 20 });
}

const holds = (path: string, text: string) => {
  const bytes = readFileSync(path);
  return bytes.includes(Buffer.from(text, 'utf8')) || bytes.includes(Buffer.from(text, 'utf16le'));
};

it.skipIf(!asRoot).each(['SIGTERM', '退出'] as const)(
  '%s during a tag write waits for it: the lyric is written and no working copy stays',
  async (how) => {
    const { app, song } = await startWithSong();
    const pid = app.pid();
    await slowDisk(pid, '2s');
    const lyric = `[00:01.00]quit-lyric-${how === '退出' ? 'exit' : 'term'}`;
    await writeUnderWay(app, song, lyric);
    if (how === 'SIGTERM') process.kill(pid, 'SIGTERM');
    else
      await app
        .execute('main', "window.__ULVO_SHELL__.invoke('exit_app').catch(() => {}); return true;")
        .catch(() => undefined);
    await waitFor('the app to end', () => !isAlive(pid), { timeoutMs: 90_000, intervalMs: 100 });
    expect(workingCopies()).toEqual([]);
    expect(holds(song, lyric.slice(10))).toBe(true);
  },
);

it.skipIf(!asRoot)(
  'a tag write that outlasts the quit’s limit is stopped: no copy stays, the file is as it was, the next start says so',
  async () => {
    const { app, song } = await startWithSong({ ULVO_AUTOMATION_QUIT_SAVES_LIMIT_MS: '3000' });
    const pid = app.pid();
    await slowDisk(pid, '5s');
    await writeUnderWay(app, song, '[00:01.00]stopped');
    const before = readFileSync(song);
    process.kill(pid, 'SIGTERM');
    await waitFor('the app to end', () => !isAlive(pid), { timeoutMs: 60_000, intervalMs: 100 });
    tracer?.kill('SIGKILL');
    expect(workingCopies()).toEqual([]);
    expect(readFileSync(song).equals(before)).toBe(true);
    await app.stop();
    apps = [];

    const next = await startApp({ xdg });
    apps.push(next);
    await next.waitReady('main');
    const told = await waitFor(
      'the notice of the stopped write',
      () =>
        next.execute<string[]>(
          'main',
          `return [...document.querySelectorAll('.toast')].map((t) => t.textContent);`,
        ),
      { until: (texts) => texts.some((text) => text.includes('上次退出时有更改未能保存')) },
    );
    expect(told.find((text) => text.includes('上次退出时'))).toContain(
      `歌词和封面未写入（文件保持原样）：${song}`,
    );
  },
);

it.skipIf(!asRoot)('a run killed during a tag write leaves a copy that the next start removes', async () => {
  const { app, song } = await startWithSong();
  const pid = app.pid();
  await slowDisk(pid, '3s');
  await writeUnderWay(app, song, '[00:01.00]killed');
  const before = readFileSync(song);
  process.kill(pid, 'SIGKILL');
  await waitFor('the app to end', () => !isAlive(pid), { timeoutMs: 20_000, intervalMs: 100 });
  tracer?.kill('SIGKILL');
  await app.stop();
  apps = [];
  expect(workingCopies()).toHaveLength(1);

  const next = await startApp({ xdg });
  apps.push(next);
  await next.waitReady('main');
  await waitFor('the left-over copy to be removed', () => workingCopies().length === 0);
  expect(readFileSync(song).equals(before)).toBe(true);
});

function isTracing(pid: number): boolean {
  try {
    return !/TracerPid:\s+0\b/.test(readFileSync(`/proc/${pid}/status`, 'utf8'));
  } catch {
    return false;
  }
}
