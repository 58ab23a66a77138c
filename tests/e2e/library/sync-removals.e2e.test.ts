import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { userInfo } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, makeXdgDirs, removeFolder, startApp, type XdgDirs } from '../harness';
import { ApacheDav } from './apache-dav';
import {
  DAV_PASSWORD,
  DAV_USER,
  addSongs,
  configure,
  davAccount,
  removeSongs,
  sheetsOf,
  syncNow,
  track,
} from './library-driver';
import { failingFront, staleReadFront } from './slow-fronts';

// A sync removes only what a user removed: where the record of the last sync cannot be shown to
// describe both the library and the server's file, both sides are kept, and the page says how many
// removals were kept back and why. One app, one library of a sheet per case, against real Apache.

let server: ApacheDav;
let xdg: XdgDirs;
let app: RunningApp;
const remoteFile = () => join(server.dir, 'dav', 'UlvoPlayer', 'UlvoPlayerBackup.json');
const sheetFile = () => join(xdg.data, 'UlvoPlayer', 'ulvo-player-data', 'music-sheet.json');

type ServerBackup = {
  generation?: number;
  lineage?: string[];
  musicSheets: Array<{ id: string; title: string; musicList: Array<{ id: string }> }>;
};
const serverBackup = (): ServerBackup => JSON.parse(readFileSync(remoteFile(), 'utf8')) as ServerBackup;
const serverIds = (title: string) =>
  existsSync(remoteFile())
    ? serverBackup()
        .musicSheets.find((s) => s.title === title)
        ?.musicList.map((m) => String(m.id))
    : undefined;

/** What another device's upload leaves on the server: the file given, in a folder the server may write. */
function putOnServer(doc: ServerBackup): void {
  mkdirSync(dirname(remoteFile()), { recursive: true });
  writeFileSync(remoteFile(), JSON.stringify(doc));
  if (userInfo().uid === 0) execFileSync('chown', ['-R', 'www-data:www-data', dirname(remoteFile())]);
}

function withSong(doc: ServerBackup, title: string, id: string): ServerBackup {
  return {
    ...doc,
    musicSheets: doc.musicSheets.map((s) =>
      s.title === title ? { ...s, musicList: [track(id), ...s.musicList] } : s,
    ),
  };
}

async function start(): Promise<void> {
  app = await startApp({ xdg });
  await app.waitReady('main');
  // With an address set, the backup tab opens on its WebDAV buttons.
  await configure(app, davAccount(server.url, false));
  await app.execute('main', `location.hash = '#/setting'; return true;`);
  await app.waitForPage(
    'main',
    `return document.querySelector('.p-setting [data-tab-key="backup"]') !== null;`,
  );
  await app.click('main', '.p-setting [data-tab-key="backup"]');
  await app.waitForPage('main', `return document.querySelector('[data-action="webdav-sync"]') !== null;`);
}

/** Waits until the page's sync line holds `text`. */
const pageSays = (text: string) =>
  app.waitForPage(
    'main',
    `return document.querySelector('[data-sync-phase]')?.textContent.includes(${JSON.stringify(text)}) === true;`,
  );

/** A sheet of these songs, synced with the server; the server's file as that sync left it. */
async function inStep(title: string, ids: string[]): Promise<ServerBackup> {
  await configure(app, davAccount(server.url, false));
  await addSongs(app, title, ids);
  expect((await syncNow(app)).success).toBe(true);
  expect(serverIds(title)).toEqual(expect.arrayContaining(ids));
  return serverBackup();
}

async function restartWith(edit: (doc: Record<string, unknown>) => void): Promise<void> {
  await app.run('main', `answer(window['@infra/music-sheet'].flush())`);
  await app.stop();
  const doc = JSON.parse(readFileSync(sheetFile(), 'utf8')) as Record<string, unknown>;
  edit(doc);
  writeFileSync(sheetFile(), JSON.stringify(doc));
  await start();
}

const sorted = (list: string[] | undefined) => [...(list ?? [])].sort();

beforeAll(async () => {
  server = new ApacheDav(DAV_USER, DAV_PASSWORD);
  await server.start();
  xdg = makeXdgDirs();
  await start();
});

afterAll(async () => {
  await app?.stop();
  await server?.dispose();
  if (xdg) removeFolder(xdg.root);
});

describe('a sync that cannot show its record describes both sides', () => {
  it("keeps this device's song when another device's upload replaced it under the same count", async () => {
    const before = await inStep('并发', ['r1', 'r2']);
    await addSongs(app, '并发', ['mine']);
    expect(await syncNow(app)).toMatchObject({ success: true, direction: 'push' });
    // A server that checks If-Match on the scratch file only: the other device's upload, made
    // over the file this device had replaced, lands after this device read its own back.
    putOnServer({ ...withSong(before, '并发', 'theirs'), generation: (before.generation ?? 0) + 1 });

    const result = await syncNow(app);
    expect(result.success).toBe(true);
    expect(sorted((await sheetsOf(app))['并发'])).toEqual(['mine', 'r1', 'r2', 'theirs']);
    expect(sorted(serverIds('并发'))).toEqual(['mine', 'r1', 'r2', 'theirs']);
    expect(result.note).toContain('其他设备上删除的 1 首歌曲未同步删除');
  });

  it('says it kept back a removal when a device not yet updated wrote the file', async () => {
    await inStep('旧设备', ['o1', 'o2', 'o3']);
    await removeSongs(app, '旧设备', ['o1']);
    const { generation: _g, lineage: _l, ...unversioned } = withSong(serverBackup(), '旧设备', 'old');
    putOnServer(unversioned);

    expect(await syncNow(app)).toMatchObject({ success: true, direction: 'merge' });
    await pageSays('本设备上删除的 1 首歌曲未同步删除');
    await pageSays('尚未更新的设备');
    expect(sorted((await sheetsOf(app))['旧设备'])).toEqual(['o1', 'o2', 'o3', 'old']);
  });

  it('says what happened when the server read back a stale copy after the upload', async () => {
    await inStep('陈旧', ['st1']);
    const front = await staleReadFront(server.url);
    try {
      await configure(app, davAccount(front.url, false));
      await addSongs(app, '陈旧', ['st2']);
      const result = await syncNow(app);
      expect(result).toMatchObject({ success: true, direction: 'push' });
      expect(sorted(serverIds('陈旧'))).toEqual(['st1', 'st2']);
      await pageSays('已将本地歌单同步到远程');
      await pageSays('读回了不同的内容');
    } finally {
      await front.close();
    }
  });

  it.each([
    ['GET', 503, '请稍后再同步'],
    ['PUT', 507, '请清理服务器上的空间后再同步'],
  ] as const)(
    'says, for a %s answered %i, that nothing changed here and what to do',
    async (method, status, todo) => {
      await inStep(`失败-${status}`, ['f1']);
      const before = readFileSync(remoteFile(), 'utf8');
      const front = await failingFront(server.url, method, status);
      try {
        await configure(app, davAccount(front.url, false));
        await addSongs(app, `失败-${status}`, ['f2']);
        const result = await syncNow(app);
        expect(result.success).toBe(false);
        expect(result.error).toContain('本地歌单未改动');
        expect(result.error).toContain(todo);
        expect(readFileSync(remoteFile(), 'utf8')).toBe(before);
      } finally {
        await front.close();
      }
    },
  );

  it('says it kept back a removal made before the library lost its sync mark', async () => {
    await inStep('无标记', ['m1', 'm2']);
    await removeSongs(app, '无标记', ['m1']);
    // As a build that kept no mark saved it, or a folder put back from a copy.
    await restartWith((doc) => delete doc.syncMark);

    expect((await syncNow(app)).success).toBe(true);
    await pageSays('本设备上删除的 1 首歌曲未同步删除');
    expect(sorted((await sheetsOf(app))['无标记'])).toEqual(['m1', 'm2']);
    expect(sorted(serverIds('无标记'))).toEqual(['m1', 'm2']);
  });

  it('tells of a damaged sheet file, and takes none of what it lost as a removal', async () => {
    await inStep('损坏', ['d1', 'd2', 'd3']);
    await restartWith((doc) => {
      // One song's record gone while its sheet still lists it; the sync mark left as it was.
      delete (doc.items as Record<string, unknown>)['kw\u0000d2'];
    });
    await app.waitForPage('main', `return document.body.textContent.includes('处损坏的条目');`);

    expect((await syncNow(app)).success).toBe(true);
    expect(sorted(serverIds('损坏'))).toEqual(['d1', 'd2', 'd3']);
    expect(sorted((await sheetsOf(app))['损坏'])).toEqual(['d1', 'd2', 'd3']);
  });

  it('says that a sync never empties the server and that a backup by hand replaces it', async () => {
    await inStep('全删', ['e1']);
    await app.run(
      'main',
      `const sheets = window['@infra/music-sheet'];
       answer(sheets.getAllSheets().then(async (list) => {
         for (const s of list) if (s.id !== 'favorite') await sheets.deleteSheet(s.id);
       }));`,
    );
    expect(await syncNow(app)).toMatchObject({ success: true });
    await pageSays('同步不会清空服务器上的备份');
    await pageSays('备份到 WebDAV');
    expect(serverIds('全删')).toEqual(['e1']);
  });
});
