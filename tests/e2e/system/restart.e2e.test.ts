import { spawnSync } from 'node:child_process';
import { afterAll, beforeAll, expect, it } from 'vitest';
import {
  RunningApp,
  copiesUsing,
  instanceNameOwned,
  isAlive,
  processTree,
  startApp,
  xdgEnv,
} from '../harness';

const binary = process.env.ULVO_BINARY ?? 'build/ulvo-player';
let app: RunningApp;
let restartedPid: number | undefined;

const ownCopies = () => copiesUsing(app.xdg.data);
const nameOwned = instanceNameOwned;

async function until(what: string, test: () => boolean, timeoutMs = 20_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!test()) {
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
});

afterAll(async () => {
  // The restarted copy is no child of the driver: end it and its web processes here, and wait for
  // them, before the harness removes the app's folders.
  if (restartedPid) {
    const tree = processTree(restartedPid);
    for (const pid of tree.reverse()) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already ended
      }
    }
    await until('the restarted copy to end', () => !tree.some(isAlive), 10_000).catch(() => {});
  }
  await app?.stop();
});

it('restart_app leaves exactly one new copy that shows its main window and owns the instance', async () => {
  const before = app.pid();
  expect(ownCopies()).toEqual([before]);

  // The page may go away with its process before the driver hears back: the call is fired and
  // its outcome not awaited.
  await app
    .execute('main', "window.__ULVO_SHELL__.invoke('restart_app').catch(() => {}); return true;")
    .catch(() => undefined);

  await until('the old copy to end and a new one to start', () => {
    const copies = ownCopies();
    return copies.length === 1 && copies[0] !== before;
  });
  restartedPid = ownCopies()[0];
  await until('the main window of the new copy', () => {
    try {
      return app.x11Windows().some((w) => w.title === 'UlvoPlayer' && w.mapped);
    } catch {
      return false; // a window of the old copy went away while it was being looked at
    }
  });
  await until('the new copy to own the application name', nameOwned);

  // A launch now hands over to the restarted copy and exits, leaving still one copy.
  const second = spawnSync(binary, [], { env: { ...process.env, ...xdgEnv(app.xdg) }, timeout: 10_000 });
  expect(second.status).toBe(0);
  expect(ownCopies()).toEqual([restartedPid]);
});
