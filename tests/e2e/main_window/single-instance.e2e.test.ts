import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { afterAll, beforeAll, expect, it } from 'vitest';
import {
  binary,
  copiesUsing,
  endProcesses,
  instanceNameOwned,
  makeXdgDirs,
  processTree,
  removeFolder,
  waitFor,
  xdgEnv,
  type XdgDirs,
} from '../harness';

let xdg: XdgDirs;
let first: ChildProcess;

const nameOwned = instanceNameOwned;
const runningCopies = () => copiesUsing(xdg.data).length;

beforeAll(async () => {
  xdg = makeXdgDirs();
  first = spawn(binary, [], { env: { ...process.env, ...xdgEnv(xdg) }, stdio: 'ignore' });
  await waitFor('the first copy to own the application name', nameOwned);
});

afterAll(async () => {
  await endProcesses(processTree(first.pid!));
  removeFolder(xdg.root);
});

it('hands a second launch to the running copy, which exits 0', () => {
  expect(nameOwned()).toBe(true);
  expect(runningCopies()).toBe(1);
  const second = spawnSync(binary, [], { env: { ...process.env, ...xdgEnv(xdg) }, timeout: 60_000 });
  expect(second.status).toBe(0);
  expect(runningCopies()).toBe(1);
  expect(first.exitCode).toBeNull();
});
