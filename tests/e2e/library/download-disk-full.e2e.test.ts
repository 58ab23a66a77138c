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
    const address = new URL(request.url ?? '/', 'http://x');
    const size = Number(address.searchParams.get('size') ?? 0);
    if (address.pathname === '/source.js')
      return void response.end(SCRIPT(size ? `${base}/big/${size}` : base));
    // The song, padded to `size` bytes where the address asks for a large file.
    const body = address.pathname.startsWith('/big/')
      ? Buffer.concat([song, Buffer.alloc(Math.max(0, Number(address.pathname.split('/')[2]) - song.length))])
      : song;
    response.writeHead(200, { 'Content-Type': 'audio/mpeg', 'Content-Length': body.length }).end(body);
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

// The process may write files only up to 4 MiB ("ulimit -f"), on a disk with room to spare: a
// larger download fails for that reason, not for a full disk.
describe('a file-size limit', () => {
  let limited: RunningApp;
  const limit = 4 << 20;

  beforeAll(async () => {
    const program = join(folder, 'bin', 'ulvo-player-limited');
    writeFileSync(program, `#!/bin/sh\nexec prlimit --fsize=${limit} -- '${binary}' "$@"\n`);
    chmodSync(program, 0o755);
    limited = await startApp({ binary: program });
    await limited.waitReady('main');
    expect(await limited.allowScriptsOnThisMachine()).toBeNull();
  });
  afterAll(() => limited?.stop());

  it('says that the file is past the limit, not that the disk is full', async () => {
    const target = join(folder, 'roomy');
    const platform = await limited.run<string>(
      'main',
      `window['@infra/app-config'].setConfig({ 'download.path': arguments[1] });
       answer(window['@infra/plugin-manager'].installPlugin(arguments[0]).then(async () =>
         (await window['@infra/plugin-manager'].getAllPlugins()).find((p) => p.platform !== '本地').platform))`,
      `${base}/source.js?size=${2 * limit}`,
      target,
    );
    const task = await limited.run<{ id: string }>(
      'main',
      `answer(window['@infra/download-manager'].addTask({ musicItem: arguments[0] }))`,
      { platform, id: 'huge', songmid: 'huge', title: '超大文件', artist: '歌手' },
    );
    await limited.execute('main', `location.hash = '#/download';`);
    const reason = await waitFor('the failure on the download page', () =>
      limited.execute<string | null>(
        'main',
        `return document.querySelector(arguments[0])?.textContent ?? null;`,
        `.p-download__table tr[data-task-id="${task.id}"] .p-download__reason`,
      ),
    );
    expect(reason).toBe('文件超过了系统允许本程序写入的大小（文件大小限制），未能保存');
  });
});
