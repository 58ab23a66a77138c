import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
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
const packs = () => join(xdg.data, 'UlvoPlayer', 'ulvo-player-themepacks');
// What an install cut short by a process that is gone left behind.
let goneInstall: string;

function unfinishedInstall(pid: number, id: string): string {
  const folder = join(packs(), `.install-${pid}-${id}`);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'config.json'), '{"name":"半途"}');
  return folder;
}

beforeAll(async () => {
  xdg = makeXdgDirs();
  goneInstall = unfinishedInstall(spawnSync('true').pid!, 'goneinstall1');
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

it('leaves what the running copy is still writing to it, and that copy removed what a gone one left', async () => {
  await waitFor('the leftover of a gone process to be removed', () => !existsSync(goneInstall));
  const installing = unfinishedInstall(first.pid!, 'stillwriting');
  const update = join(dirname(binary), '.ulvo-player-update-e2eAbC');
  writeFileSync(update, 'half an update');
  try {
    for (const args of [[], ['--default-theme']]) {
      const second = spawnSync(binary, args, { env: { ...process.env, ...xdgEnv(xdg) }, timeout: 60_000 });
      expect(second.status).toBe(0);
      expect(existsSync(join(installing, 'config.json'))).toBe(true);
      expect(existsSync(update)).toBe(true);
    }
  } finally {
    rmSync(update, { force: true });
  }
  expect(first.exitCode).toBeNull();
});
