import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { RunningApp, processTree, startApp, xdgEnv } from './harness';

const binary = process.env.ULVO_BINARY ?? 'build/ulvo-player';
let app: RunningApp;
let restartedPid: number | undefined;

// Live copies of the app that belong to this test (other runs may share the machine).
function ownCopies(): number[] {
  const result = spawnSync('pgrep', ['-x', 'ulvo-player'], { encoding: 'utf8' });
  return result.stdout
    .split('\n')
    .filter(Boolean)
    .map(Number)
    .filter((pid) => {
      try {
        const state = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.[0];
        return (
          state !== 'Z' &&
          readFileSync(`/proc/${pid}/environ`, 'utf8').includes(`XDG_DATA_HOME=${app.xdg.data}\0`)
        );
      } catch {
        return false;
      }
    });
}

function nameOwned(): boolean {
  const result = spawnSync(
    'gdbus',
    [
      'call',
      '--session',
      '--dest',
      'org.freedesktop.DBus',
      '--object-path',
      '/org/freedesktop/DBus',
      '--method',
      'org.freedesktop.DBus.NameHasOwner',
      'com.ulvo.player',
    ],
    { encoding: 'utf8' },
  );
  return result.stdout.includes('true');
}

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

function alive(pid: number): boolean {
  try {
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ');
  } catch {
    return false;
  }
}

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
    await until('the restarted copy to end', () => !tree.some(alive), 10_000).catch(() => {});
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
