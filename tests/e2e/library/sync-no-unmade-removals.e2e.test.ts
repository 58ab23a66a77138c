import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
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
  type SyncResult,
} from './library-driver';
import { reformattingFront, versionRefusingFront } from './slow-fronts';

// Two devices against real Apache: whatever was restored, repaired or damaged on one, and however
// long the other was away, a sync removes no song or sheet that no user removed, a removal that
// travelled stays removed, and each text names what happened and a way that works.

let server: ApacheDav;
let xdgA: XdgDirs;
let xdgB: XdgDirs;
let a: RunningApp;
let b: RunningApp;

const remoteFile = () => join(server.dir, 'dav', 'UlvoPlayer', 'UlvoPlayerBackup.json');
const dataFolder = (xdg: XdgDirs) => join(xdg.data, 'UlvoPlayer', 'ulvo-player-data');
const sheetFile = (xdg: XdgDirs) => join(dataFolder(xdg), 'music-sheet.json');

type ServerBackup = {
  generation?: number;
  lineage?: string[];
  musicSheets: Array<{ id: string; title: string; musicList: Array<{ platform?: string; id: string }> }>;
};
const serverBackup = (): ServerBackup => JSON.parse(readFileSync(remoteFile(), 'utf8')) as ServerBackup;
const serverIds = (title: string) =>
  existsSync(remoteFile())
    ? serverBackup()
        .musicSheets.find((s) => s.title === title)
        ?.musicList.map((m) => String(m.id))
    : undefined;
const sorted = (list: string[] | undefined) => [...(list ?? [])].sort();

/** What another device's upload leaves on the server, in a folder the server may write. */
function putOnServer(doc: ServerBackup): void {
  mkdirSync(dirname(remoteFile()), { recursive: true });
  writeFileSync(remoteFile(), JSON.stringify(doc));
  if (userInfo().uid === 0) execFileSync('chown', ['-R', 'www-data:www-data', dirname(remoteFile())]);
}

const backupNow = (app: RunningApp) =>
  app.run<SyncResult>('main', `answer(window['@infra/backup'].backupToWebDAV())`);

async function startReady(xdg: XdgDirs): Promise<RunningApp> {
  const app = await startApp({ xdg });
  await app.waitReady('main');
  await configure(app, davAccount(server.url, false));
  return app;
}

async function openBackupTab(app: RunningApp): Promise<void> {
  await app.execute('main', `location.hash = '#/setting'; return true;`);
  await app.waitForPage(
    'main',
    `return document.querySelector('.p-setting [data-tab-key="backup"]') !== null;`,
  );
  await app.click('main', '.p-setting [data-tab-key="backup"]');
  await app.waitForPage('main', `return document.querySelector('[data-action="webdav-sync"]') !== null;`);
}

/** Both devices synced, the last one's upload on the server and taken in by the other. */
async function bothInStep(): Promise<void> {
  for (const app of [a, b, a]) expect((await syncNow(app)).success).toBe(true);
}

/** A's sheet file edited while the app is stopped, then A started again. */
async function restartAWith(edit: (doc: SheetDoc) => void): Promise<void> {
  await a.run('main', `answer(window['@infra/music-sheet'].flush())`);
  await a.stop();
  const doc = JSON.parse(readFileSync(sheetFile(xdgA), 'utf8')) as SheetDoc;
  edit(doc);
  writeFileSync(sheetFile(xdgA), JSON.stringify(doc));
  a = await startReady(xdgA);
}

type SheetDoc = {
  sheets: Array<{ id: string; title: string }>;
  relations: Array<{ sheetId: string; musicId: string }>;
  items: Record<string, unknown>;
  syncMark?: string;
  looseSongs?: boolean;
};

const sheetId = (doc: SheetDoc, title: string) => doc.sheets.find((s) => s.title === title)!.id;

beforeAll(async () => {
  server = new ApacheDav(DAV_USER, DAV_PASSWORD);
  await server.start();
  xdgA = makeXdgDirs();
  xdgB = makeXdgDirs();
  // One after the other: two start-ups at once on a loaded machine can outlast the ready wait.
  a = await startReady(xdgA);
  b = await startReady(xdgB);
});

afterAll(async () => {
  await a?.stop();
  await b?.stop();
  await server?.dispose();
  for (const xdg of [xdgA, xdgB]) if (xdg) removeFolder(xdg.root);
});

describe('a restore by hand', () => {
  it('is no removal: the next syncs keep what either device added since the backup', async () => {
    await addSongs(a, '恢复', ['s1', 's2', 's3']);
    await bothInStep();
    const file = join(xdgA.root, 'before.json');
    expect(
      await a.run<SyncResult>('main', `answer(window['@infra/backup'].backupToFile(arguments[0]))`, file),
    ).toMatchObject({ success: true });
    await addSongs(a, '恢复', ['s4', 's5']);
    expect((await syncNow(a)).success).toBe(true);
    await addSongs(b, '恢复', ['b1']);
    expect((await syncNow(b)).success).toBe(true);

    const restored = await a.run<SyncResult>(
      'main',
      `answer(window['@infra/backup'].restoreFromFile(arguments[0], 'overwrite'))`,
      file,
    );
    expect(restored.success).toBe(true);
    expect(sorted((await sheetsOf(a))['恢复'])).toEqual(['s1', 's2', 's3']);
    expect((await syncNow(a)).success).toBe(true);
    expect((await syncNow(b)).success).toBe(true);

    const all = ['b1', 's1', 's2', 's3', 's4', 's5'];
    expect(sorted(serverIds('恢复'))).toEqual(all);
    expect(sorted((await sheetsOf(b))['恢复'])).toEqual(all);
    expect((await syncNow(a)).success).toBe(true);
    expect(sorted((await sheetsOf(a))['恢复'])).toEqual(all);
  });

  it('says in its confirmation what it means for the server and the other devices', async () => {
    await configure(a, { 'backup.resumeBehavior': 'overwrite' });
    await openBackupTab(a);
    await a.click('main', '[data-action="webdav-restore"]');
    await a.waitForPage('main', `return document.querySelector('.confirm-modal__message') !== null;`);
    const text = await a.execute<string>(
      'main',
      `return document.querySelector('.confirm-modal__message').textContent;`,
    );
    expect(text).toContain('不会删除服务器或其他设备上的歌曲');
    expect(text).toContain('同步会合并两端');
    await a.execute(
      'main',
      `[...document.querySelectorAll('.confirm-modal button')].find((b) => b.textContent.includes('取消')).click(); return true;`,
    );
    await a.waitForPage('main', `return document.querySelector('.confirm-modal') === null;`);
    await configure(a, { 'backup.resumeBehavior': 'append' });
  });
});

describe('a sheet file repaired at start', () => {
  it('backed up by hand, names no file it cannot show it came from: the other device loses nothing', async () => {
    await addSongs(a, '手动', ['h1', 'h2', 'h3']);
    await bothInStep();
    await restartAWith((doc) => {
      delete doc.items['kw\u0000h2'];
    });
    await a.waitForPage('main', `return document.body.textContent.includes('下次 WebDAV 同步将合并两端');`);

    expect(await backupNow(a)).toMatchObject({ success: true });
    expect((await syncNow(b)).success).toBe(true);
    expect(sorted((await sheetsOf(b))['手动'])).toEqual(['h1', 'h2', 'h3']);
    expect(sorted(serverIds('手动'))).toEqual(['h1', 'h2', 'h3']);
    expect((await syncNow(a)).success).toBe(true);
    expect(sorted((await sheetsOf(a))['手动'])).toEqual(['h1', 'h2', 'h3']);
  });

  it('tells of every broken reference, keeps the file aside, and no sync or backup by hand removes what it lost', async () => {
    await addSongs(a, '无记录', ['n1', 'n2']);
    await addSongs(a, '错链', ['w1']);
    await addSongs(a, '缺链', ['c1', 'c2']);
    await addSongs(a, '缺歌', ['m1', 'm2']);
    await addSongs(a, '重复', ['d1']);
    await bothInStep();
    await restartAWith((doc) => {
      // A sheet's record gone, its relations and songs left (2); a relation moved to a sheet that
      // does not exist (1); a relation gone, its song left (1); a song's record gone, its relation
      // left (1); a sheet listed twice (1). The sync mark left as it was.
      doc.sheets = doc.sheets.filter((s) => s.title !== '无记录');
      const wrong = doc.relations.find((r) => r.musicId === 'w1')!;
      wrong.sheetId = 'no-such-sheet';
      const linkless = sheetId(doc, '缺链');
      doc.relations = doc.relations.filter((r) => !(r.sheetId === linkless && r.musicId === 'c2'));
      delete doc.items['kw\u0000m2'];
      doc.sheets.push({ ...doc.sheets.find((s) => s.title === '重复')! });
      // As damage leaves it: no clean-up of songs pending.
      delete doc.looseSongs;
    });
    await a.waitForPage('main', `return document.body.textContent.includes('有 6 处损坏的条目');`);
    expect(readdirSync(dataFolder(xdgA)).some((name) => name.startsWith('music-sheet.json.corrupt-'))).toBe(
      true,
    );
    const titles = Object.keys(await sheetsOf(a));
    expect(titles.filter((t) => t === '重复')).toHaveLength(1);

    // By hand, the upload cannot show it comes from the last synced file: the other device merges.
    expect(await backupNow(a)).toMatchObject({ success: true });
    expect(serverBackup().lineage ?? []).toEqual([]);
    expect((await syncNow(b)).success).toBe(true);
    const onB = await sheetsOf(b);
    expect(sorted(onB['无记录'])).toEqual(['n1', 'n2']);
    expect(onB['错链']).toEqual(['w1']);
    expect(sorted(onB['缺链'])).toEqual(['c1', 'c2']);
    expect(sorted(onB['缺歌'])).toEqual(['m1', 'm2']);

    // And the repaired device takes back what it lost.
    expect((await syncNow(a)).success).toBe(true);
    const onA = await sheetsOf(a);
    expect(sorted(onA['无记录'])).toEqual(['n1', 'n2']);
    expect(sorted(onA['缺链'])).toEqual(['c1', 'c2']);
    expect(sorted(onA['缺歌'])).toEqual(['m1', 'm2']);
    const ids = serverBackup().musicSheets.map((s) => s.id);
    expect(ids).toEqual([...new Set(ids)]);
  });

  it('takes a server file listing a sheet twice as one sheet, says so, and uploads it repaired', async () => {
    await addSongs(b, '双份', ['t1']);
    await bothInStep();
    const doc = serverBackup();
    const twin = doc.musicSheets.find((s) => s.title === '双份')!;
    putOnServer({ ...doc, musicSheets: [...doc.musicSheets, { ...twin, musicList: [track('t2')] }] });

    const result = await syncNow(b);
    expect(result.success).toBe(true);
    expect(result.note).toContain('编号重复');
    expect(sorted((await sheetsOf(b))['双份'])).toEqual(['t1', 't2']);
    const ids = serverBackup().musicSheets.map((s) => s.id);
    expect(ids).toEqual([...new Set(ids)]);
    expect((await syncNow(a)).success).toBe(true);
    expect(sorted((await sheetsOf(a))['双份'])).toEqual(['t1', 't2']);
  });
});

describe('a device away for a long time', () => {
  it('takes the removals made meanwhile instead of undoing them', async () => {
    await addSongs(a, '久别', ['l1', 'l2']);
    await bothInStep();
    await removeSongs(a, '久别', ['l1']);
    expect((await syncNow(a)).success).toBe(true);
    // Twenty more uploads while B stays away.
    for (let round = 1; round <= 20; round += 1) {
      await addSongs(a, '久别', [`x${round}`]);
      expect(await syncNow(a)).toMatchObject({ success: true, direction: 'push' });
    }

    const result = await syncNow(b);
    expect(result.success).toBe(true);
    expect(result.note ?? '').not.toContain('未同步删除');
    expect((await sheetsOf(b))['久别']).not.toContain('l1');
    expect(serverIds('久别')).not.toContain('l1');
    expect((await sheetsOf(b))['久别']).toContain('x20');
  });
});

describe('a removal another device could not take', () => {
  it('is said on the device that made it when the songs come back, and deleting again there holds', async () => {
    await addSongs(a, '告知', ['k1', 'k2']);
    await bothInStep();
    await removeSongs(a, '告知', ['k1']);
    expect((await syncNow(a)).success).toBe(true);
    // B restores a sheet from a file (adding): its next sync cannot take A's removal as proven.
    const file = join(xdgB.root, 'other.json');
    writeFileSync(
      file,
      JSON.stringify({
        version: 1,
        createdAt: 1,
        musicSheets: [{ id: 'extra', title: '另存', musicList: [track('e1')] }],
      }),
    );
    const restored = await b.run<SyncResult>(
      'main',
      `answer(window['@infra/backup'].restoreFromFile(arguments[0], 'append'))`,
      file,
    );
    expect(restored.success).toBe(true);
    const onB = await syncNow(b);
    expect(onB.note).toContain('其他设备上删除的 1 首歌曲未同步删除');
    expect(onB.note).not.toContain('再次删除');

    const onA = await syncNow(a);
    expect(onA.note).toContain('1 首已删除的歌曲被另一台设备放回了服务器');
    expect(onA.note).toContain('请在本设备上再次删除后同步');
    await removeSongs(a, '告知', ['k1']);
    expect((await syncNow(a)).success).toBe(true);
    expect((await syncNow(b)).success).toBe(true);
    expect((await sheetsOf(b))['告知']).toEqual(['k2']);
    expect(serverIds('告知')).toEqual(['k2']);
  });
});

describe('a server or device that drops what it does not know', () => {
  it('names a device not yet updated or a server dropping fields, not another device overwriting', async () => {
    await addSongs(a, '旧版', ['o1', 'o2']);
    await bothInStep();
    await removeSongs(a, '旧版', ['o1']);
    // A device on a build before the makings: it counts uploads, and names none.
    const doc = serverBackup();
    const { lineage: _dropped, ...older } = doc;
    putOnServer({
      ...older,
      generation: (doc.generation ?? 0) + 1,
      musicSheets: doc.musicSheets.map((s) =>
        s.title === '旧版' ? { ...s, musicList: [track('o3'), ...s.musicList] } : s,
      ),
    });

    const result = await syncNow(a);
    expect(result.success).toBe(true);
    expect(result.note).toContain('本设备上删除的 1 首歌曲');
    expect(result.note).toContain('尚未更新到最新版本的设备');
    expect(result.note).not.toContain('可能被其他设备的上传覆盖');
  });

  it('reads an upload back by its content from a server that lays the file out its own way', async () => {
    const front = await reformattingFront(server.url);
    try {
      await configure(a, davAccount(front.url, false));
      await addSongs(a, '排版', ['f1']);
      const result = await syncNow(a);
      expect(result.success).toBe(true);
      expect(result.note ?? '').not.toContain('读回了不同的内容');
      expect(readFileSync(remoteFile(), 'utf8')).toContain('\n  ');
      expect(serverIds('排版')).toEqual(['f1']);
    } finally {
      await front.close();
      await configure(a, davAccount(server.url, false));
    }
  });
});

describe('a server that drops fields it does not know', () => {
  it('is named as the reason, once an upload was read back without them', async () => {
    const front = await reformattingFront(server.url, ['generation', 'lineage']);
    try {
      for (const app of [a, b]) await configure(app, davAccount(front.url, false));
      await addSongs(a, '去字段', ['g1', 'g2']);
      for (const app of [a, b, a]) expect((await syncNow(app)).success).toBe(true);
      expect(serverBackup().generation).toBeUndefined();
      await addSongs(b, '去字段', ['g3']);
      expect((await syncNow(b)).success).toBe(true);
      await removeSongs(a, '去字段', ['g1']);

      const result = await syncNow(a);
      expect(result.success).toBe(true);
      expect(result.note).toContain('本设备上删除的 1 首歌曲');
      expect(result.note).toContain('会去掉备份文件中的版本和来源字段');
    } finally {
      await front.close();
      for (const app of [a, b]) await configure(app, davAccount(server.url, false));
    }
  });
});

describe('texts that name a way that works', () => {
  it('tells a server that cannot keep versions what to do instead of waiting', async () => {
    await addSongs(a, '版本', ['v1']);
    expect((await syncNow(a)).success).toBe(true);
    const front = await versionRefusingFront(server.url);
    try {
      await configure(a, davAccount(front.url, false));
      await addSongs(a, '版本', ['v2']);
      const result = await syncNow(a);
      expect(result.success).toBe(false);
      expect(result.error).toContain('无法保持备份文件的版本');
      expect(result.error).toContain('「备份到 WebDAV」');
      expect(result.error).not.toContain('请稍后再试');
    } finally {
      await front.close();
      await configure(a, davAccount(server.url, false));
    }
  });

  it('says a backup by hand empties the server when every song was removed here, and it does', async () => {
    await bothInStep();
    await a.run(
      'main',
      `const sheets = window['@infra/music-sheet'];
       answer(sheets.getAllSheets().then(async (list) => {
         for (const s of list) await sheets.clearSheet(s.id);
       }));`,
    );
    const result = await syncNow(a);
    expect(result.success).toBe(true);
    expect(result.note).toContain('「备份到 WebDAV」');
    expect(result.note).not.toContain('再次删除');

    // The way named works: the backup by hand replaces the server's file, and the next sync keeps it.
    await a.run(
      'main',
      `const sheets = window['@infra/music-sheet'];
       answer(sheets.getAllSheets().then(async (list) => {
         for (const s of list) await sheets.clearSheet(s.id);
       }));`,
    );
    expect(await backupNow(a)).toMatchObject({ success: true });
    expect(await syncNow(a)).toMatchObject({ success: true, direction: 'noop' });
    expect(serverBackup().musicSheets.every((s) => s.musicList.length === 0)).toBe(true);
  });
});
