// 退出 while a save is still being written (a very large sheet file on a slow disk): the quit waits
// for it and says so, the change ends up on disk, and no temporary file is left beside it.
//
// The disk is made slow for the app alone: strace holds each of its fsync calls for longer than the
// time a quit gives the pages (strace's delay injection; the test runs as root, as CI does).
import { spawn, type ChildProcess } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { isAlive, startApp, waitFor, type RunningApp } from '../harness';

const asRoot = process.getuid?.() === 0;

let app: RunningApp;
let tracer: ChildProcess | undefined;
const dataFolder = () => join(app.xdg.data, 'UlvoPlayer', 'ulvo-player-data');
const stored = () => readFileSync(join(dataFolder(), 'music-sheet.json'), 'utf8');

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
});
afterAll(async () => {
  tracer?.kill();
  await app?.stop();
});

it.skipIf(!asRoot)(
  'waits for the save under way, tells the user, and leaves the change and no temporary file',
  async () => {
    await app.run('main', `answer(window['@infra/music-sheet'].createSheet({ title: '早先' }));`);
    await waitFor('the first sheet saved', () => stored().includes('早先'));
    const pid = app.pid();

    // Each fsync of the app waits 14 s: past the 10 s a quit gives its pages.
    let traced = '';
    tracer = spawn(
      'strace',
      ['-f', '-p', String(pid), '-e', 'trace=fsync', '-e', 'inject=fsync:delay_enter=14s'],
      {
        stdio: ['ignore', 'ignore', 'pipe'],
      },
    );
    tracer.stderr!.on('data', (chunk: Buffer) => (traced += chunk.toString()));
    await waitFor(
      'strace to hold the app',
      () => traced.includes('attached') || traced.includes('fsync') || isTracing(pid),
      {
        timeoutMs: 10_000,
      },
    );

    await app.run('main', `answer(window['@infra/music-sheet'].createSheet({ title: '退出前的大改动' }));`);
    await app
      .execute('main', "window.__ULVO_SHELL__.invoke('exit_app').catch(() => {}); return true;")
      .catch(() => undefined);
    const told = await waitFor(
      'the notice that the quit waits for the save',
      () =>
        app.execute<string[]>(
          'main',
          `return [...document.querySelectorAll('.toast')].map((t) => t.textContent);`,
        ),
      { until: (list) => list.some((text) => text.includes('正在保存更改')), timeoutMs: 12_000 },
    );
    expect(told.find((text) => text.includes('正在保存更改'))).toContain('歌单');
    await waitFor('the app to end', () => !isAlive(pid), { timeoutMs: 90_000, intervalMs: 200 });
    expect(stored()).toContain('退出前的大改动');
    expect(readdirSync(dataFolder()).filter((name) => name.endsWith('.tmp'))).toEqual([]);
  },
);

function isTracing(pid: number): boolean {
  try {
    return !/TracerPid:\s+0\b/.test(readFileSync(`/proc/${pid}/status`, 'utf8'));
  } catch {
    return false;
  }
}
