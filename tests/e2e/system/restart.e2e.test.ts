import { spawnSync } from 'node:child_process';
import { afterAll, beforeAll, expect, it } from 'vitest';
import {
  RunningApp,
  binary,
  copiesUsing,
  endProcesses,
  instanceNameOwned,
  processTree,
  startApp,
  waitFor,
  xdgEnv,
} from '../harness';

let app: RunningApp;
let restartedPid: number | undefined;

const ownCopies = () => copiesUsing(app.xdg.data);
const nameOwned = instanceNameOwned;

beforeAll(async () => {
  app = await startApp();
  await app.waitReady('main');
});

afterAll(async () => {
  // The restarted copy is no child of the driver: end it and its web processes here, and wait for
  // them, before the harness removes the app's folders.
  if (restartedPid) {
    await endProcesses(processTree(restartedPid));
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

  await waitFor('the old copy to end and a new one to start', () => {
    const copies = ownCopies();
    return copies.length === 1 && copies[0] !== before;
  });
  restartedPid = ownCopies()[0];
  await waitFor('the main window of the new copy', () => {
    try {
      return app.x11Windows().some((w) => w.title === 'UlvoPlayer' && w.mapped);
    } catch {
      return false; // a window of the old copy went away while it was being looked at
    }
  });
  await waitFor('the new copy to own the application name', nameOwned);

  // A launch now hands over to the restarted copy and exits, leaving still one copy.
  const second = spawnSync(binary, [], { env: { ...process.env, ...xdgEnv(app.xdg) }, timeout: 60_000 });
  expect(second.status).toBe(0);
  expect(ownCopies()).toEqual([restartedPid]);
});
