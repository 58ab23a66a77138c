import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, binary, closeServer, listenLocally, makeTone, startApp, waitFor } from '../harness';

// A download into a folder whose disk is full. The app runs in a mount namespace of its own
// where a 32 KB memory file system covers the download folder; a second user namespace inside
// gives the app back the test's own user, so the session bus still knows it.
let app: RunningApp;
let server: Server;
let base: string;
let folder: string;
let full: string;
let song: Buffer;

const SCRIPT = (address: string) => `/*!
 * @name 满盘音源
 * @version 1.0.0
 */
const { EVENT_NAMES, on, send } = globalThis.lx;
on(EVENT_NAMES.request, () => Promise.resolve('${address}/song.mp3'));
send(EVENT_NAMES.inited, { sources: { kw: { name: '满盘音源', type: 'music', actions: ['musicUrl'], qualitys: ['128k'] } } });`;

function wrapper(): string {
  const path = join(folder, 'bin', 'ulvo-player');
  mkdirSync(join(folder, 'bin'));
  const uid = process.getuid?.() ?? 0;
  const gid = process.getgid?.() ?? 0;
  writeFileSync(
    path,
    `#!/bin/sh
exec unshare --map-root-user --mount sh -c 'mount -t tmpfs -o size=32k tmpfs "$0" && exec unshare --map-user=${uid} --map-group=${gid} "$@"' '${full}' '${binary}' "$@"
`,
  );
  chmodSync(path, 0o755);
  return path;
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-disk-full-e2e-'));
  full = join(folder, 'full');
  mkdirSync(full);
  song = readFileSync(makeTone(folder, 'tone', 10));
  server = createServer((request, response) => {
    if (new URL(request.url ?? '/', 'http://x').pathname === '/source.js')
      return void response.end(SCRIPT(base));
    response.writeHead(200, { 'Content-Type': 'audio/mpeg', 'Content-Length': song.length }).end(song);
  });
  base = await listenLocally(server);
  app = await startApp({ binary: wrapper() });
  await app.waitReady('main');
  expect(await app.allowScriptsOnThisMachine()).toBeNull();
});

afterAll(async () => {
  await app?.stop();
  await closeServer(server);
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe('a full disk', () => {
  it('says in Chinese that the disk is full', async () => {
    const platform = await app.run<string>(
      'main',
      `window['@infra/app-config'].setConfig({ 'download.path': arguments[1] });
       answer(window['@infra/plugin-manager'].installPlugin(arguments[0]).then(async () =>
         (await window['@infra/plugin-manager'].getAllPlugins()).find((p) => p.platform !== '本地').platform))`,
      `${base}/source.js`,
      full,
    );
    const task = await app.run<{ id: string }>(
      'main',
      `answer(window['@infra/download-manager'].addTask({ musicItem: arguments[0] }))`,
      { platform, id: 'big', songmid: 'big', title: '大文件', artist: '歌手' },
    );
    await app.execute('main', `location.hash = '#/download';`);
    const reason = await waitFor('the failure on the download page', () =>
      app.execute<string | null>(
        'main',
        `return document.querySelector(arguments[0])?.textContent ?? null;`,
        `.p-download__table tr[data-task-id="${task.id}"] .p-download__reason`,
      ),
    );
    expect(reason).toBe('磁盘空间不足，文件未能保存');
  });
});
