import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir, userInfo } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { RunningApp, makeXdgDirs, removeFolder, startApp, waitFor, type XdgDirs } from '../harness';
import { ApacheDav } from './apache-dav';
import {
  DAV_PASSWORD,
  DAV_USER,
  addSongs,
  configure,
  davAccount,
  sheetsHashOf,
  sheetsOf,
  syncNow,
  track,
  type SyncResult,
} from './library-driver';
import { conditionDroppingFront, countingFront, emptyReadFront, movingFront } from './slow-fronts';

// A sync never leaves the server or this device with fewer songs than the user kept: not after
// the sheet file was damaged or never saved, not for an answer a server should not give, not for
// a server file that went back in time, and not past what the app can read back.

let server: ApacheDav;
let folder: string;
const remoteFile = () => join(server.dir, 'dav', 'UlvoPlayer', 'UlvoPlayerBackup.json');

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-sync-keeps-'));
  server = new ApacheDav(DAV_USER, DAV_PASSWORD);
  await server.start();
});

afterAll(async () => {
  await server?.dispose();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// Each case starts from no backup on the server.
beforeEach(() => {
  rmSync(join(server.dir, 'dav', 'UlvoPlayer'), { recursive: true, force: true });
});

const backupNow = (app: RunningApp) =>
  app.run<SyncResult>('main', `answer(window['@infra/backup'].backupToWebDAV())`);
const flushSheets = (app: RunningApp) => app.run('main', `answer(window['@infra/music-sheet'].flush())`);

type ServerBackup = {
  generation?: number;
  lineage?: string[];
  musicSheets: Array<{ id: string; title: string; musicList: Array<{ platform?: string; id: string }> }>;
};
const serverBackup = (): ServerBackup | null =>
  existsSync(remoteFile()) ? (JSON.parse(readFileSync(remoteFile(), 'utf8')) as ServerBackup) : null;
const serverIds = (title: string) =>
  serverBackup()
    ?.musicSheets.find((s) => s.title === title)
    ?.musicList.map((m) => String(m.id));

/**
 * What another device's sync leaves on the server: the song added to the sheet of that title, the
 * upload counted and naming the file it replaced.
 */
function addOnServer(title: string, id: string): void {
  const doc = serverBackup()!;
  const replaced = sheetsHashOf(doc.musicSheets);
  doc.musicSheets.find((s) => s.title === title)!.musicList.unshift(track(id));
  if (typeof doc.generation === 'number') doc.generation += 1;
  doc.lineage = [replaced, ...(doc.lineage ?? [])];
  writeFileSync(remoteFile(), JSON.stringify(doc));
}

/** A backup file put on the server by hand, in a folder the server may write to. */
function putOnServer(text: string): void {
  mkdirSync(dirname(remoteFile()), { recursive: true });
  writeFileSync(remoteFile(), text);
  if (userInfo().uid === 0) execFileSync('chown', ['-R', 'www-data:www-data', dirname(remoteFile())]);
}

const dataFolder = (xdg: XdgDirs) => join(xdg.data, 'UlvoPlayer', 'ulvo-player-data');
const sheetFile = (xdg: XdgDirs) => join(dataFolder(xdg), 'music-sheet.json');

async function startReady(xdg: XdgDirs): Promise<RunningApp> {
  const app = await startApp({ xdg });
  await app.waitReady('main');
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

const syncPhase = (app: RunningApp) =>
  app.run<string>('main', `answer(Promise.resolve(window['@infra/backup'].getSyncStatus().phase))`);

/** A library of five songs in one sheet, synced to the server; the app is left running. */
async function syncedLibrary(xdg: XdgDirs, title: string, autoSync = false): Promise<RunningApp> {
  const app = await startReady(xdg);
  await addSongs(app, title, ['s1', 's2', 's3', 's4', 's5']);
  await configure(app, davAccount(server.url, autoSync));
  expect(await syncNow(app)).toMatchObject({ success: true, direction: 'push' });
  expect(serverIds(title)).toHaveLength(5);
  await flushSheets(app);
  return app;
}

describe('a library the app had to reset', () => {
  const xdgs: XdgDirs[] = [];
  afterAll(() => xdgs.forEach((xdg) => removeFolder(xdg.root)));

  const zeros = (bytes: Buffer) => Buffer.alloc(bytes.length);
  const cut = (bytes: Buffer) => bytes.subarray(0, Math.floor(bytes.length / 2));
  // A file of the right syntax whose sheets are no list (the store sets it aside as well).
  const sheetsNoList = (bytes: Buffer) => {
    const doc = JSON.parse(bytes.toString('utf8')) as { sheets: Array<{ id: string }> };
    return Buffer.from(
      JSON.stringify({ ...doc, sheets: Object.fromEntries(doc.sheets.map((s) => [s.id, s])) }),
    );
  };

  it.each([
    ['filled with zeros', 'the sync button', zeros],
    ['cut short', 'the sync at start-up', cut],
    ['holding its sheets as an object', 'the sync button', sheetsNoList],
  ] as const)(
    'keeps every song on the server when the sheet file was %s, synced by %s',
    async (_, how, damage) => {
      const xdg = makeXdgDirs();
      xdgs.push(xdg);
      const atStart = how === 'the sync at start-up';
      const app = await syncedLibrary(xdg, '重置', atStart);
      await app.stop();
      writeFileSync(sheetFile(xdg), damage(readFileSync(sheetFile(xdg))));

      const again = await startReady(xdg);
      try {
        if (!atStart) {
          await openBackupTab(again);
          await again.click('main', '[data-action="webdav-sync"]');
        }
        await waitFor('the sync to end', () => syncPhase(again), {
          until: (phase) => phase === 'success' || phase === 'error',
        });
        expect(serverIds('重置')).toEqual(['s1', 's2', 's3', 's4', 's5']);
        // Merged without deletions, the songs come back here too.
        if ((await syncPhase(again)) === 'success')
          expect((await sheetsOf(again))['重置']).toEqual(['s1', 's2', 's3', 's4', 's5']);
      } finally {
        await again.stop();
      }
    },
  );
});

describe('a sync whose sheet file could not be saved', () => {
  const xdgs: XdgDirs[] = [];
  afterAll(() => xdgs.forEach((xdg) => removeFolder(xdg.root)));

  // The folder made immutable: no file can be written into it, not even by root.
  const lockFolder = (xdg: XdgDirs, on: boolean) =>
    execFileSync('chattr', [on ? '+i' : '-i', dataFolder(xdg)]);

  it.each([
    ['a song added here and pushed', 'push'],
    ["another device's song pulled here", 'pull'],
  ] as const)('removes nothing from the server after %s, once the app restarts', async (_, direction) => {
    const xdg = makeXdgDirs();
    xdgs.push(xdg);
    const app = await syncedLibrary(xdg, '未存');
    lockFolder(xdg, true);
    try {
      if (direction === 'push') await addSongs(app, '未存', ['n1']);
      else addOnServer('未存', 'n1');
      expect(await syncNow(app)).toMatchObject({ success: true, direction });
      expect(serverIds('未存')).toContain('n1');
      expect((await sheetsOf(app))['未存']).toContain('n1');
      expect(await app.run('main', `answer(window['@infra/music-sheet'].flush())`)).toBe(false);
      await app.stop();
    } finally {
      lockFolder(xdg, false);
    }

    const again = await startReady(xdg);
    try {
      expect((await sheetsOf(again))['未存']).not.toContain('n1');
      const result = await syncNow(again);
      expect(result).toMatchObject({ success: true });
      expect(serverIds('未存')).toContain('n1');
      expect((await sheetsOf(again))['未存']).toContain('n1');
    } finally {
      await again.stop();
    }
  });
});

describe('answers a server should not give', () => {
  let app: RunningApp;
  let xdg: XdgDirs;
  beforeAll(async () => {
    xdg = makeXdgDirs();
    app = await startReady(xdg);
  });
  afterAll(async () => {
    await app?.stop();
    if (xdg) removeFolder(xdg.root);
  });

  /** The app and the server in step on one sheet, then a song added here that a sync would send. */
  async function inStep(title: string, url = server.url): Promise<string> {
    await configure(app, davAccount(server.url, false));
    await addSongs(app, title, ['k1', 'k2']);
    expect((await syncNow(app)).success).toBe(true);
    addOnServer(title, 'other');
    await addSongs(app, title, ['mine']);
    await configure(app, davAccount(url, false));
    return readFileSync(remoteFile(), 'utf8');
  }

  it.each(['empty', 'cut'] as const)(
    'takes an %s answer for the backup as a failure and uploads nothing',
    async (how) => {
      const front = await emptyReadFront(server.url, how);
      try {
        const before = await inStep(`空答-${how}`, front.url);
        const result = await syncNow(app);
        expect(result.success).toBe(false);
        expect(result.error).toMatch(/[\u4e00-\u9fff]/);
        expect(readFileSync(remoteFile(), 'utf8')).toBe(before);
        expect(front.requests.filter((line) => line.startsWith('GET ')).length).toBeGreaterThan(0);
        expect(front.requests.some((line) => line.startsWith('PUT /UlvoPlayer/UlvoPlayerBackup'))).toBe(
          false,
        );
      } finally {
        await front.close();
      }
    },
  );

  it('never follows a 301, 302 or 303 with an upload, and says the file moved', async () => {
    for (const status of [301, 302, 303]) {
      const front = await movingFront(server.url, status);
      try {
        const before = await inStep(`搬走-${status}`, front.url);
        const result = await syncNow(app);
        expect(result).toMatchObject({ success: false, error: expect.stringContaining('已移到其他地址') });
        expect(result.error).not.toContain('其他设备');
        expect(readFileSync(remoteFile(), 'utf8')).toBe(before);
        expect(front.requests.some((line) => line.startsWith('PUT /moved/'))).toBe(false);
      } finally {
        await front.close();
      }
    }
    await openBackupTab(app);
    const front = await movingFront(server.url, 302);
    try {
      await configure(app, davAccount(front.url, false));
      await app.click('main', '[data-action="webdav-sync"]');
      await app.waitForPage(
        'main',
        `return document.querySelector('[data-sync-phase="error"]')?.textContent.includes('已移到其他地址') === true;`,
      );
    } finally {
      await front.close();
    }
  });

  it('refuses to sync with a server that ignores If-Match, and still backs up and restores by hand', async () => {
    const front = await conditionDroppingFront(server.url);
    try {
      const before = await inStep('无条件', front.url);
      const result = await syncNow(app);
      expect(result).toMatchObject({ success: false, error: expect.stringContaining('不遵守条件上传') });
      expect(readFileSync(remoteFile(), 'utf8')).toBe(before);
      expect((await sheetsOf(app))['无条件']).toEqual(['mine', 'k1', 'k2']);

      expect(await backupNow(app)).toMatchObject({ success: true });
      expect(serverIds('无条件')).toEqual(['mine', 'k1', 'k2']);
      const restored = await app.run<SyncResult>(
        'main',
        `answer(window['@infra/backup'].restoreFromWebDAV('append'))`,
      );
      expect(restored.success).toBe(true);
    } finally {
      await front.close();
    }
  });

  it('merges without deletions when the server file goes back to an older copy', async () => {
    await configure(app, davAccount(server.url, false));
    await addSongs(app, '旧档', ['o1']);
    expect((await syncNow(app)).success).toBe(true);
    const snapshot = readFileSync(remoteFile());
    await addSongs(app, '旧档', ['o2', 'o3']);
    expect(await syncNow(app)).toMatchObject({ success: true, direction: 'push' });
    writeFileSync(remoteFile(), snapshot);

    expect((await syncNow(app)).success).toBe(true);
    expect([...((await sheetsOf(app))['旧档'] ?? [])].sort()).toEqual(['o1', 'o2', 'o3']);
    expect([...(serverIds('旧档') ?? [])].sort()).toEqual(['o1', 'o2', 'o3']);
  });
});

describe('caps', () => {
  let app: RunningApp;
  beforeAll(async () => {
    app = await startApp();
    await app.waitReady('main');
  });
  afterAll(() => app?.stop());

  it('keeps on the server a sheet that a restore left out at the cap on the number of sheets', async () => {
    // With the favourites, one more than the cap.
    const musicSheets = Array.from({ length: 1000 }, (_, s) => ({
      id: `cap${s}`,
      title: `满 ${s}`,
      musicList: [track(`c${s}`)],
    }));
    putOnServer(JSON.stringify({ version: 1, createdAt: 1, musicSheets }));
    const before = readFileSync(remoteFile(), 'utf8');
    await configure(app, davAccount(server.url, false));
    const restored = await app.run<SyncResult & { sheetsLeftOut?: number }>(
      'main',
      `answer(window['@infra/backup'].restoreFromWebDAV('overwrite'))`,
    );
    expect(restored).toMatchObject({ success: true, sheetsLeftOut: 1 });

    expect((await sheetsOf(app))['满 999']).toBeUndefined();
    const synced = await syncNow(app);
    expect(synced).toMatchObject({ success: false, error: expect.stringContaining('超过上限') });
    // The way out: fewer sheets, then a backup by hand replaces the server's file.
    expect(synced.error).toContain('删除部分歌单后使用「备份到 WebDAV」');
    expect(serverIds('满 999')).toEqual(['c999']);
    expect(readFileSync(remoteFile(), 'utf8')).toBe(before);
  });

  it('never uploads a backup larger than it can read back, and leaves the server file alone', async () => {
    const good = JSON.stringify({
      version: 1,
      createdAt: 1,
      musicSheets: [{ id: 'g', title: '好', musicList: [track('g1')] }],
    });
    putOnServer(good);
    // 60,000 songs of about 1.2 kB each: within the sheet store's limits, past 64 MiB as a backup.
    const padding = '长'.repeat(380);
    const big = join(folder, 'big.json');
    writeFileSync(
      big,
      JSON.stringify({
        version: 1,
        createdAt: 1,
        musicSheets: [
          {
            id: 'huge',
            title: '巨大',
            musicList: Array.from({ length: 60_000 }, (_, i) => ({
              ...track(`h${i}`),
              description: padding,
            })),
          },
        ],
      }),
    );
    // A restore this large can outlast one WebDriver script on a loaded machine: start it, then
    // wait for its outcome.
    await app.execute(
      'main',
      `window.__bigRestore = undefined;
       window['@infra/backup'].restoreFromFile(arguments[0], 'overwrite').then(
         (r) => { window.__bigRestore = r; },
         (e) => { window.__bigRestore = { success: false, error: String(e) }; });`,
      big,
    );
    const restored = await waitFor(
      'the large restore to end',
      () => app.execute<SyncResult | null>('main', 'return window.__bigRestore || null'),
      { timeoutMs: 240_000 },
    );
    expect(restored.success).toBe(true);
    await configure(app, davAccount(server.url, false));

    const byHand = await backupNow(app);
    expect(byHand).toMatchObject({ success: false, error: expect.stringContaining('64 MiB') });
    expect(readFileSync(remoteFile(), 'utf8')).toBe(good);
    // Refused before any request, as the backup by hand is.
    const front = await countingFront(server.url);
    try {
      await configure(app, davAccount(front.url, false));
      const synced = await syncNow(app);
      expect(synced).toMatchObject({ success: false, error: expect.stringContaining('64 MiB') });
      expect(front.requests).toEqual([]);
    } finally {
      await front.close();
    }
    expect(readFileSync(remoteFile(), 'utf8')).toBe(good);
  });
});
