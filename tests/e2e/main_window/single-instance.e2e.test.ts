import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { afterAll, beforeAll, expect, it } from 'vitest';
import {
  copiesUsing,
  instanceNameOwned,
  makeXdgDirs,
  processTree,
  removeFolder,
  xdgEnv,
  type XdgDirs,
} from '../harness';

const binary = process.env.ULVO_BINARY ?? 'build/ulvo-player';
let xdg: XdgDirs;
let first: ChildProcess;

const nameOwned = instanceNameOwned;
const runningCopies = () => copiesUsing(xdg.data).length;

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
  removeFolder(xdg.root);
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
