// Closing the main window as a user does (the window manager's close, Alt+F4 under openbox) with
// each close behaviour, and a second launch bringing the window back. The app runs on its own here,
// not under the driver, so that it holds the single-instance name.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, expect, it } from 'vitest';
import {
  binary,
  endProcesses,
  instanceNameOwned,
  isAlive,
  makeXdgDirs,
  processTree,
  removeFolder,
  sleep,
  waitFor,
  xdgEnv,
  type XdgDirs,
} from '../harness';

let running: { app: ChildProcess; xdg: XdgDirs } | undefined;

function launch(config: Record<string, unknown> | undefined) {
  const xdg = makeXdgDirs();
  if (config) {
    mkdirSync(join(xdg.data, 'UlvoPlayer'), { recursive: true });
    writeFileSync(join(xdg.data, 'UlvoPlayer', 'app-config.json'), JSON.stringify(config));
  }
  const app = spawn(binary, [], { env: { ...process.env, ...xdgEnv(xdg) }, stdio: 'ignore' });
  running = { app, xdg };
  return running;
}

/** The main window's X id and whether it is on screen (a minimised window is unmapped). */
function mainWindow(pid: number): { id: string; mapped: boolean } | undefined {
  const found = spawnSync('xdotool', ['search', '--pid', String(pid), '--name', '^UlvoPlayer$'], {
    encoding: 'utf8',
  });
  const id = found.stdout.split('\n').filter(Boolean).at(-1);
  if (!id) return undefined;
  // A window found a moment ago may be gone by now: then there is none.
  const info = spawnSync('xwininfo', ['-id', id], { encoding: 'utf8' });
  if (info.status !== 0) return undefined;
  return { id, mapped: /Map State: IsViewable/.test(info.stdout) };
}

const shown = (pid: number) => waitFor('the main window on screen', () => mainWindow(pid)?.mapped);

// A key press that arrives while the window manager is still taking the new window in is lost:
// press again until the close has had its effect. Each press gets the time a loaded machine needs
// to act on it: activating the window again while the app is still minimising it would undo the
// close.
async function closeFromWindowManager(pid: number, closed: () => boolean) {
  for (let attempt = 0; attempt < 5 && !closed(); attempt++) {
    const id = mainWindow(pid)?.id;
    if (id) {
      spawnSync('xdotool', ['windowactivate', '--sync', id]);
      spawnSync('xdotool', ['key', 'alt+F4']);
    }
    await waitFor('the close', closed, { timeoutMs: 10_000 }).catch(() => {});
  }
  if (!closed()) throw new Error('the close had no effect');
}

afterEach(async () => {
  if (!running) return;
  await endProcesses(processTree(running.app.pid!));
  await waitFor('the name to be free', () => !instanceNameOwned(), { timeoutMs: 10_000 }).catch(() => {});
  removeFolder(running.xdg.root);
  running = undefined;
});

it.each([
  ['no setting', undefined],
  ['the text in upper case', { 'normal.closeBehavior': 'EXIT_APP' }],
])('minimises the main window on close with %s, and a second launch brings it back', async (_, config) => {
  const { app, xdg } = launch(config);
  await shown(app.pid!);
  await closeFromWindowManager(app.pid!, () => mainWindow(app.pid!)?.mapped === false);
  await sleep(300);
  expect(mainWindow(app.pid!)?.mapped).toBe(false);
  expect(app.exitCode).toBeNull();

  const second = spawnSync(binary, [], { env: { ...process.env, ...xdgEnv(xdg) }, timeout: 60_000 });
  expect(second.status).toBe(0);
  await shown(app.pid!);
  expect(app.exitCode).toBeNull();
});

it('quits with code 0 on close when set to "exit_app"', async () => {
  const { app } = launch({ 'normal.closeBehavior': 'exit_app' });
  await shown(app.pid!);
  const exited = new Promise<number | null>((resolve) => app.on('exit', (code) => resolve(code)));
  await closeFromWindowManager(app.pid!, () => app.exitCode !== null);
  expect(await exited).toBe(0);
  expect(isAlive(app.pid!)).toBe(false);
});
