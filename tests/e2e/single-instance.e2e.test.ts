import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { makeXdgDirs, processTree, xdgEnv, type XdgDirs } from './harness';

const binary = process.env.ULVO_BINARY ?? 'build/ulvo-player';
let xdg: XdgDirs;
let first: ChildProcess;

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

// Copies of the app started by this test: other test runs may share the machine.
function runningCopies(): number {
  const result = spawnSync('pgrep', ['-x', 'ulvo-player'], { encoding: 'utf8' });
  return result.stdout
    .split('\n')
    .filter(Boolean)
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/environ`, 'utf8').includes(`XDG_DATA_HOME=${xdg.data}\0`);
      } catch {
        return false;
      }
    }).length;
}

beforeAll(async () => {
  xdg = makeXdgDirs();
  first = spawn(binary, [], { env: { ...process.env, ...xdgEnv(xdg) }, stdio: 'ignore' });
  const deadline = Date.now() + 20_000;
  while (!nameOwned() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
});

afterAll(async () => {
  const tree = processTree(first.pid!);
  for (const pid of tree.reverse()) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already ended
    }
  }
  await new Promise((resolve) => setTimeout(resolve, 500));
  rmSync(xdg.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

it('hands a second launch to the running copy, which exits 0 within 5 s', () => {
  expect(nameOwned()).toBe(true);
  expect(runningCopies()).toBe(1);
  const started = Date.now();
  const second = spawnSync(binary, [], { env: { ...process.env, ...xdgEnv(xdg) }, timeout: 5_000 });
  expect(second.status).toBe(0);
  expect(Date.now() - started).toBeLessThan(5_000);
  expect(runningCopies()).toBe(1);
  expect(first.exitCode).toBeNull();
});
