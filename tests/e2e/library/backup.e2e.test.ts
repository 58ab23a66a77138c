import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RunningApp, makeXdgDirs, removeFolder, sleep, startApp, waitFor, type XdgDirs } from '../harness';
import { ApacheDav } from './apache-dav';
import {
  DAV_PASSWORD,
  DAV_USER,
  addSongs,
  configure,
  davAccount,
  sheetsOf,
  syncNow,
  track,
} from './library-driver';
import { lockIgnoringFront, lockRefusingFront, tricklingServer, type Front } from './slow-fronts';

// Backups to a file through the desktop's own dialogs, and to a real WebDAV server (Apache with
// mod_dav_fs) by hand and by the automatic two-way sync between two installations.

let server: ApacheDav;
let folder: string;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'ulvo-backup-e2e-'));
  server = new ApacheDav(DAV_USER, DAV_PASSWORD);
  await server.start();
});

afterAll(async () => {
  await server?.dispose();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const serverSheet = (title: string) => server.backup()?.musicSheets.find((s) => s.title === title);
const serverIds = (title: string) => serverSheet(title)?.musicList.map((m) => String(m.id));

const toastTexts = (app: RunningApp) =>
  app.execute<string[]>('main', `return [...document.querySelectorAll('.toast')].map((t) => t.textContent);`);

async function waitToast(app: RunningApp, text: string): Promise<void> {
  await waitFor(`the notice "${text}"`, () => toastTexts(app), {
    until: (list) => list.some((t) => t.includes(text)),
  });
}

async function openBackupTab(app: RunningApp): Promise<void> {
  await app.execute('main', `location.hash = '#/setting'; return true;`);
  await app.waitForPage(
    'main',
    `return document.querySelector('.p-setting [data-tab-key="backup"]') !== null;`,
  );
  await app.click('main', '.p-setting [data-tab-key="backup"]');
  await app.waitForPage('main', `return document.querySelector('[data-section="backup"]') !== null;`);
}

// xdotool answers with a failure when no window matches.
function dialogId(title: string): string | null {
  try {
    return (
      execFileSync('xdotool', ['search', '--name', `^${title}$`], { encoding: 'utf8' })
        .trim()
        .split('\n')[0] || null
    );
  } catch {
    return null;
  }
}

/** Types a full path into the desktop's file dialog and accepts it. */
async function answerDialog(title: string, path: string, locationKeys: string): Promise<void> {
  const id = await waitFor('the file dialog', () => dialogId(title));
  await sleep(500); // the chooser fills its list after it maps
  execFileSync('xdotool', ['windowactivate', '--sync', id]);
  execFileSync('xdotool', ['key', '--clearmodifiers', locationKeys]);
  execFileSync('xdotool', ['type', '--clearmodifiers', path]);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'Return']);
  // The first Return may only take the location field's completion; a second one, sent only
  // while the dialog is still there, accepts the file.
  await sleep(1000);
  if (dialogId(title) !== null) execFileSync('xdotool', ['key', '--clearmodifiers', 'Return']);
  await waitFor('the file dialog to close', () => dialogId(title) === null);
}

describe('file backup', () => {
  let app: RunningApp;
  beforeAll(async () => {
    app = await startApp();
    await app.waitReady('main');
  });
  afterAll(() => app?.stop());

  it('backs up through the save dialog and restores through the open dialog', async () => {
    await addSongs(app, '夜跑', ['1', '2']);
    await openBackupTab(app);
    const path = join(folder, 'my-backup.json');

    await app.click('main', '[data-action="backup-file"]');
    // The name field has focus and holds the offered name; a full path replaces it.
    await answerDialog('备份歌单', path, 'ctrl+a');
    await waitToast(app, '备份成功~');
    const written = JSON.parse(readFileSync(path, 'utf8'));
    expect(written.version).toBe(1);
    expect(written.musicSheets.find((s: { title: string }) => s.title === '夜跑').musicList).toHaveLength(2);

    await app.run(
      'main',
      `const sheets = window['@infra/music-sheet'];
       answer(sheets.getAllSheets().then((list) => sheets.deleteSheet(list.find((s) => s.title === '夜跑').id)));`,
    );
    expect((await sheetsOf(app))['夜跑']).toBeUndefined();

    await app.click('main', '[data-action="restore-file"]');
    await answerDialog('备份歌单', path, 'ctrl+l');
    await waitToast(app, '恢复成功~');
    expect((await sheetsOf(app))['夜跑']).toEqual(['1', '2']);
  });

  it('refuses a damaged backup file and changes nothing', async () => {
    const before = await sheetsOf(app);
    const damaged = join(folder, 'damaged.json');
    const whole = readFileSync(join(folder, 'my-backup.json'), 'utf8');
    writeFileSync(damaged, whole.slice(0, Math.floor(whole.length / 2)));
    const wrongKind = join(folder, 'wrong-kind.json');
    writeFileSync(wrongKind, JSON.stringify({ version: 2, musicSheets: [] }));

    for (const file of [damaged, wrongKind]) {
      const result = await app.run<{ success: boolean; error?: string }>(
        'main',
        `answer(window['@infra/backup'].restoreFromFile(arguments[0], 'overwrite'))`,
        file,
      );
      expect(result.success).toBe(false);
      expect(result.error).not.toBe('');
    }
    expect(await sheetsOf(app)).toEqual(before);
  });

  it('ends a restore when its dialog is closed while the sheets go in, changing nothing', async () => {
    const before = await sheetsOf(app);
    const big = join(folder, 'many-sheets.json');
    const musicSheets = Array.from({ length: 1000 }, (_, s) => ({
      id: `big${s}`,
      title: `大 ${s}`,
      musicList: Array.from({ length: 100 }, (_, i) => track(`${s}-${i}`)),
    }));
    writeFileSync(big, JSON.stringify({ version: 1, createdAt: 1, musicSheets }));
    await openBackupTab(app);

    // The dialog's close button is pressed as soon as the first sheet's progress shows: from here
    // it could land after the import, which takes well under a second.
    await app.execute(
      'main',
      `const observer = new MutationObserver(() => {
         const text = document.querySelector('.backup-progress__text')?.textContent ?? '';
         if (!text.includes(' / ')) return;
         observer.disconnect();
         document.querySelector('.backup-progress .modal__close').click();
       });
       observer.observe(document.body, { childList: true, subtree: true, characterData: true });
       return true;`,
    );
    await app.click('main', '[data-action="restore-file"]');
    await answerDialog('备份歌单', big, 'ctrl+l');
    await app.waitForPage('main', `return document.querySelector('.backup-progress') === null;`);
    await waitToast(app, '已取消恢复歌单');
    expect(await sheetsOf(app)).toEqual(before);
  });

  it('works with WebDAV from the settings, and keeps the password out of the configuration file', async () => {
    await app.click('main', '[data-section="backup"] [role="radio"]:nth-child(2)');
    await app.waitForPage(
      'main',
      `return document.querySelector('input[name="backup.webdav.url"]') !== null;`,
    );
    await app.type('main', 'input[name="backup.webdav.url"]', server.url + '/');
    await app.type('main', 'input[name="backup.webdav.username"]', DAV_USER);
    await app.type('main', '[data-section="backup"] input[type="password"]', 'not-the-password');

    await app.click('main', '[data-action="webdav-test"]');
    await waitToast(app, '账号或密码错误（HTTP 401）');
    await app.click('main', '[data-action="webdav-sync"]');
    await app.waitForPage(
      'main',
      `return document.querySelector('[data-sync-phase="error"]')?.textContent.includes('HTTP 401') === true;`,
    );

    await app.type('main', '[data-section="backup"] input[type="password"]', DAV_PASSWORD);
    await app.click('main', '[data-action="webdav-test"]');
    await waitToast(app, 'WebDAV 连接成功');

    await app.click('main', '[data-action="webdav-backup"]');
    await waitFor('the backup on the server', () => serverIds('夜跑'), { until: (ids) => ids?.length === 2 });
    // The file is on the server before the app has its answer; until then the section's buttons
    // stay disabled and a click on them does nothing, so go on as a user does, after the notice.
    await waitToast(app, '备份成功~');
    await app.waitForPage(
      'main',
      `return document.querySelector('[data-action="webdav-restore"]')?.disabled === false;`,
    );

    // Restoring from the server in the default mode appends what is missing.
    await app.run(
      'main',
      `const sheets = window['@infra/music-sheet'];
       answer(sheets.getAllSheets().then((list) => sheets.deleteSheet(list.find((s) => s.title === '夜跑').id)));`,
    );
    await app.click('main', '[data-action="webdav-restore"]');
    await waitFor('the sheet back from the server', () => sheetsOf(app), {
      until: (sheets) => sheets['夜跑']?.join() === '1,2',
    });

    await app.click('main', '[data-section="backup"] [role="switch"]');
    await app.waitForPage(
      'main',
      `return document.querySelector('[data-sync-phase="success"]')?.textContent.startsWith('上次同步：') === true;`,
    );
    const config = readFileSync(join(app.xdg.data, 'UlvoPlayer', 'app-config.json'), 'utf8');
    expect(JSON.parse(config)['backup.webdav.autoSync']).toBe(true);
    expect(config).not.toContain(DAV_PASSWORD);
  });
});

// A copy of its own: the restore appends sheets that the other tests count.
describe('a backup file whose name is not UTF-8', () => {
  let app: RunningApp;
  beforeAll(async () => {
    app = await startApp();
    await app.waitReady('main');
  });
  afterAll(() => app?.stop());

  it('offers a backup whose file name is not UTF-8 beside a plain one, and restores it', async () => {
    const names = mkdtempSync(join(folder, 'names-'));
    await addSongs(app, '异名', ['7', '8']);
    const made = join(names, 'made.json');
    await app.run('main', `answer(window['@infra/backup'].backupToFile(arguments[0]))`, made);
    const backup = readFileSync(made, 'utf8');
    rmSync(made);
    // The names sort the plain file first, so the chooser's last row is the other one.
    writeFileSync(join(names, 'plain.json'), backup.replaceAll('异名', '普通'));
    writeFileSync(Buffer.from(`${names}/restore-\xff\xfe-x.json`, 'latin1'), backup);
    await app.run(
      'main',
      `const sheets = window['@infra/music-sheet'];
       answer(sheets.getAllSheets().then((list) => sheets.deleteSheet(list.find((s) => s.title === '异名').id)));`,
    );

    await openBackupTab(app);
    await app.click('main', '[data-action="restore-file"]');
    const id = await waitFor('the file dialog', () => dialogId('备份歌单'));
    await sleep(500); // the chooser fills its list after it maps
    execFileSync('xdotool', ['windowactivate', '--sync', id]);
    // Into the folder by its path: the first Return may only take the location field's completion.
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
    execFileSync('xdotool', ['type', '--clearmodifiers', `${names}/`]);
    for (let press = 0; press < 2; press++) {
      execFileSync('xdotool', ['key', '--clearmodifiers', 'Return']);
      await sleep(1000);
    }
    // The list's last row is the other file.
    execFileSync('xdotool', ['key', '--clearmodifiers', 'End', 'Return']);
    await waitFor('the file dialog to close', () => dialogId('备份歌单') === null);
    await waitToast(app, '恢复成功~');
    const sheets = await sheetsOf(app);
    expect(sheets['异名']).toEqual(['7', '8']);
    expect(sheets['普通']).toBeUndefined();
  });
});

describe('two installations syncing through the server', () => {
  let first: RunningApp;
  let second: RunningApp;

  async function connect(app: RunningApp): Promise<void> {
    await configure(app, { ...davAccount(server.url), 'backup.webdav.autoSync': true });
  }

  let secondXdg: XdgDirs;

  // One after the other: two start-ups at once on a loaded machine can outlast the ready wait.
  async function startReady(xdg?: XdgDirs): Promise<RunningApp> {
    const app = await startApp(xdg ? { xdg } : {});
    await app.waitReady('main');
    return app;
  }

  beforeAll(async () => {
    rmSync(join(server.dir, 'dav', 'UlvoPlayer'), { recursive: true, force: true });
    secondXdg = makeXdgDirs();
    first = await startReady();
    second = await startReady(secondXdg);
    await connect(first);
    await connect(second);
  });
  afterAll(async () => {
    await first?.stop();
    await second?.stop();
    if (secondXdg) removeFolder(secondXdg.root);
  });

  it('carries one change each way, on its own after an edit', async () => {
    await addSongs(first, '共享', ['a1']);
    // The edit alone starts the sync, a few seconds later.
    await waitFor('the first change on the server', () => serverIds('共享'), {
      until: (ids) => ids?.join() === 'a1',
    });
    expect(await syncNow(second)).toMatchObject({ success: true, direction: 'pull' });
    expect((await sheetsOf(second))['共享']).toEqual(['a1']);

    await addSongs(second, '共享', ['b1']);
    await waitFor('the second change on the server', () => serverIds('共享'), {
      until: (ids) => ids?.length === 2,
    });
    expect(await syncNow(first)).toMatchObject({ success: true, direction: 'pull' });
    expect((await sheetsOf(first))['共享']).toEqual(['b1', 'a1']);
  });

  it('merges changes made on both at once, each sync holding the server lock', async () => {
    const added: string[] = [];
    const waited = () => server.accessLog().some((line) => /^LOCK \S+ 423$/.test(line));
    // Until one sync had to wait for the other's lock (nearly always the first round).
    for (let round = 1; round <= 6; round += 1) {
      await Promise.all([addSongs(first, '共享', [`x${round}`]), addSongs(second, '共享', [`y${round}`])]);
      added.push(`x${round}`, `y${round}`);
      const results = await Promise.all([syncNow(first), syncNow(second)]);
      expect(results.map((r) => (r.success ? 'ok' : r.error))).toEqual(['ok', 'ok']);
      if (waited()) break;
    }
    const log = server.accessLog();
    expect(log.filter((line) => /^LOCK \S+ 20[01]$/.test(line)).length).toBeGreaterThan(0);
    expect(log.filter((line) => /^UNLOCK \S+ 204$/.test(line)).length).toBeGreaterThan(0);

    // Whoever merged last uploaded everything; one more sync each brings both to it.
    await syncNow(first);
    await syncNow(second);
    const want = ['a1', 'b1', ...added].sort();
    expect([...(serverIds('共享') ?? [])].sort()).toEqual(want);
    expect([...((await sheetsOf(first))['共享'] ?? [])].sort()).toEqual(want);
    expect([...((await sheetsOf(second))['共享'] ?? [])].sort()).toEqual(want);
  });

  it('keeps local changes while the server is down and sends them once it is back', async () => {
    await server.stop();
    await addSongs(first, '离线', ['z1']);
    const failed = await syncNow(first);
    expect(failed.success).toBe(false);
    expect(
      await first.run('main', `answer(Promise.resolve(window['@infra/backup'].getSyncStatus().phase))`),
    ).toBe('error');
    expect((await sheetsOf(first))['离线']).toEqual(['z1']);

    await server.start();
    expect(await syncNow(first)).toMatchObject({ success: true, direction: 'push' });
    expect(serverIds('离线')).toEqual(['z1']);

    // The server fails between the sync's read and its upload: the merge it was making is not
    // half applied here, and the next sync makes it again.
    await addSongs(second, '离线', ['z2']);
    expect(await syncNow(second)).toMatchObject({ success: true, direction: 'merge' });
    await addSongs(first, '离线', ['z3']);
    const collection = join(server.dir, 'dav', 'UlvoPlayer');
    chmodSync(collection, 0o555);
    try {
      const cut = await syncNow(first);
      expect(cut.success).toBe(false);
      expect(cut.error).toMatch(/WebDAV PUT failed: HTTP \d+/);
    } finally {
      chmodSync(collection, 0o755);
    }
    expect((await sheetsOf(first))['离线']).toEqual(['z3', 'z1']);
    expect(await syncNow(first)).toMatchObject({ success: true, direction: 'merge' });
    expect([...(serverIds('离线') ?? [])].sort()).toEqual(['z1', 'z2', 'z3']);
  });

  it('syncs at start-up when automatic sync is on', async () => {
    await second.stop();
    await addSongs(first, '共享', ['w1']);
    expect(await syncNow(first)).toMatchObject({ success: true });
    second = await startReady(secondXdg);
    await waitFor('the start-up sync to bring the change', () => sheetsOf(second), {
      until: (sheets) => sheets['共享']?.includes('w1') === true,
      timeoutMs: 60_000,
    });
  });

  // Apache checks an upload's condition and writes as two steps; without its lock two uploads
  // over the same version can both pass.
  it('loses nothing when both sync at once through a server that refuses locks', async () => {
    const front = await lockRefusingFront(server.url);
    try {
      for (const app of [first, second]) {
        await configure(app, { 'backup.webdav.url': front.url });
      }
      const apacheLocks = () => server.accessLog().filter((line) => line.startsWith('LOCK ')).length;
      const locksBefore = apacheLocks();
      const added: string[] = [];
      for (let round = 1; round <= 6; round += 1) {
        await Promise.all([addSongs(first, '无锁', [`p${round}`]), addSongs(second, '无锁', [`q${round}`])]);
        added.push(`p${round}`, `q${round}`);
        const results = await Promise.all([syncNow(first), syncNow(second)]);
        expect(results.map((r) => (r.success ? 'ok' : r.error))).toEqual(['ok', 'ok']);
      }
      expect(front.requests.some((line) => line.startsWith('LOCK '))).toBe(true);
      expect(apacheLocks()).toBe(locksBefore);

      // A change lost on the server is gone for good: more syncs cannot bring it back.
      const want = [...added].sort();
      const everywhere = async () => [
        [...(serverIds('无锁') ?? [])].sort(),
        [...((await sheetsOf(first))['无锁'] ?? [])].sort(),
        [...((await sheetsOf(second))['无锁'] ?? [])].sort(),
      ];
      await waitFor(
        'every song on the server and in both installations',
        async () => {
          await syncNow(first);
          await syncNow(second);
          return everywhere();
        },
        { until: (lists) => lists.every((ids) => ids.join() === want.join()), timeoutMs: 120_000 },
      );
    } finally {
      await front.close();
    }
  });
});

describe('servers that grant locks they do not keep', () => {
  let first: RunningApp;
  let second: RunningApp;
  let secondXdg: XdgDirs;

  beforeAll(async () => {
    rmSync(join(server.dir, 'dav', 'UlvoPlayer'), { recursive: true, force: true });
    secondXdg = makeXdgDirs();
    first = await startApp();
    await first.waitReady('main');
    second = await startApp({ xdg: secondXdg });
    await second.waitReady('main');
  });
  afterAll(async () => {
    await first?.stop();
    await second?.stop();
    if (secondXdg) removeFolder(secondXdg.root);
  });

  // Each holds a "lock" at the same moment: only the version check and the read-back keep one
  // upload from replacing the other.
  it('loses nothing when both sync at once', async () => {
    const front = await lockIgnoringFront(server.url);
    try {
      for (const app of [first, second]) await configure(app, davAccount(front.url));
      const added: string[] = [];
      for (let round = 1; round <= 4; round += 1) {
        await Promise.all([addSongs(first, '假锁', [`f${round}`]), addSongs(second, '假锁', [`s${round}`])]);
        added.push(`f${round}`, `s${round}`);
        const results = await Promise.all([syncNow(first), syncNow(second)]);
        expect(results.map((r) => (r.success ? 'ok' : r.error))).toEqual(['ok', 'ok']);
      }
      expect(front.requests.filter((line) => line.startsWith('LOCK ')).length).toBeGreaterThan(0);
      const want = [...added].sort();
      await waitFor(
        'every song on the server and in both installations',
        async () => {
          await syncNow(first);
          await syncNow(second);
          return [
            [...(serverIds('假锁') ?? [])].sort(),
            [...((await sheetsOf(first))['假锁'] ?? [])].sort(),
            [...((await sheetsOf(second))['假锁'] ?? [])].sort(),
          ];
        },
        { until: (lists) => lists.every((ids) => ids.join() === want.join()), timeoutMs: 120_000 },
      );
    } finally {
      await front.close();
    }
  });

  it('counts nothing as synced that the server answered 201 to and did not keep', async () => {
    await configure(first, davAccount(server.url));
    expect((await syncNow(first)).success).toBe(true);
    const serverBefore = readFileSync(join(server.dir, 'dav', 'UlvoPlayer', 'UlvoPlayerBackup.json'), 'utf8');
    const front = await lockIgnoringFront(server.url, { dropUploads: true });
    try {
      await configure(first, davAccount(front.url));
      await addSongs(first, '未保存', ['u1']);
      const synced = await syncNow(first);
      expect(synced.success).toBe(false);
      expect(front.requests.filter((line) => line.startsWith('PUT ')).length).toBeGreaterThan(0);
      const backedUp = await first.run<{ success: boolean; error?: string }>(
        'main',
        `answer(window['@infra/backup'].backupToWebDAV())`,
      );
      expect(backedUp).toEqual({ success: false, error: expect.stringContaining('服务器未保存') });
      expect((await sheetsOf(first))['未保存']).toEqual(['u1']);
    } finally {
      await front.close();
    }
    expect(readFileSync(join(server.dir, 'dav', 'UlvoPlayer', 'UlvoPlayerBackup.json'), 'utf8')).toBe(
      serverBefore,
    );
    // Had either counted, the server's older file would look like the newer side, and be pulled.
    await configure(first, davAccount(server.url));
    expect(await syncNow(first)).toMatchObject({ success: true, direction: 'push' });
    expect(serverIds('未保存')).toEqual(['u1']);
  });
});

describe('a server that trickles its answers', () => {
  let app: RunningApp;
  let slow: Front;
  beforeAll(async () => {
    slow = await tricklingServer();
    app = await startApp();
    await app.waitReady('main');
    await addSongs(app, '留着', ['k1']);
    await configure(app, davAccount(slow.url));
  });
  afterAll(async () => {
    await app?.stop();
    await slow?.close();
  });

  it('lets the restore dialog be closed and the stuck sync be stopped, then syncs again', async () => {
    const before = await sheetsOf(app);
    await openBackupTab(app);
    await app.click('main', '[data-action="webdav-restore"]');
    await app.waitForPage(
      'main',
      `return document.querySelector('.backup-progress')?.textContent.includes('加载中') === true;`,
    );
    await waitFor('the download to begin', () => slow.requests.some((line) => line.startsWith('GET ')));
    // Escape, as a user presses it while the dialog has nothing else to offer.
    await app.type('main', '.backup-progress .modal__close', '\uE00C');
    await app.waitForPage('main', `return document.querySelector('.backup-progress') === null;`);
    await waitToast(app, '已取消恢复歌单');
    expect(await sheetsOf(app)).toEqual(before);

    await app.click('main', '[data-action="webdav-sync"]');
    await app.waitForPage(
      'main',
      `return document.querySelector('[data-action="webdav-sync-stop"]') !== null;`,
    );
    expect(
      await app.execute('main', `return document.querySelector('[data-sync-phase]')?.textContent;`),
    ).toBe('正在同步歌单...');
    await app.click('main', '[data-action="webdav-sync-stop"]');
    await app.waitForPage(
      'main',
      `return document.querySelector('[data-sync-phase="error"]')?.textContent === '同步失败：已取消' &&
         document.querySelector('[data-action="webdav-sync"]')?.disabled === false;`,
    );

    // The next sync runs: against a working server it goes through.
    await configure(app, { 'backup.webdav.url': server.url });
    await app.click('main', '[data-action="webdav-sync"]');
    await app.waitForPage(
      'main',
      `return document.querySelector('[data-sync-phase="success"]')?.textContent.startsWith('上次同步：') === true;`,
    );
    expect(serverIds('留着')).toEqual(['k1']);
    expect((await sheetsOf(app))['留着']).toEqual(['k1']);
  });
});

describe('a server file that is not a backup', () => {
  let app: RunningApp;
  beforeAll(async () => {
    rmSync(join(server.dir, 'dav', 'UlvoPlayer'), { recursive: true, force: true });
    app = await startApp();
    await app.waitReady('main');
  });
  afterAll(() => app?.stop());

  const sheetFile = () => join(app.xdg.data, 'UlvoPlayer', 'ulvo-player-data', 'music-sheet.json');
  const flushSheets = () => app.run('main', `answer(window['@infra/music-sheet'].flush())`);

  it('fails the sync with its reason and leaves the sheets, their file and the server alone', async () => {
    await addSongs(app, '留着', ['k1', 'k2']);
    await configure(app, davAccount(server.url));
    // Both sides alike after this: a sync that finds only the server's file changed would pull.
    expect(await syncNow(app)).toMatchObject({ success: true, direction: 'push' });
    const before = await sheetsOf(app);
    await flushSheets();
    const fileBefore = readFileSync(sheetFile(), 'utf8');
    const notABackup = '{"version":1,"musicSheets":[[]]}';
    writeFileSync(join(server.dir, 'dav', 'UlvoPlayer', 'UlvoPlayerBackup.json'), notABackup);

    await openBackupTab(app);
    await app.waitForPage('main', `return document.querySelector('[data-action="webdav-sync"]') !== null;`);
    await app.click('main', '[data-action="webdav-sync"]');
    await waitToast(app, '同步失败：不支持的备份文件格式');
    await app.waitForPage(
      'main',
      `return document.querySelector('[data-sync-phase="error"]')?.textContent.includes('不支持的备份文件格式') === true;`,
    );

    expect(await sheetsOf(app)).toEqual(before);
    await flushSheets();
    expect(readFileSync(sheetFile(), 'utf8')).toBe(fileBefore);
    expect(readFileSync(join(server.dir, 'dav', 'UlvoPlayer', 'UlvoPlayerBackup.json'), 'utf8')).toBe(
      notABackup,
    );
  });

  // Taken in as one, the two pass a sheet's cap of 100,000: cut, the next sync would upload the
  // cut sheet.
  it('refuses to sync a server file with the favourites twice, 60,000 songs in each', async () => {
    const before = await sheetsOf(app);
    const favourites = (prefix: string) => ({
      id: 'favorite',
      title: '默认收藏',
      musicList: Array.from({ length: 60_000 }, (_, i) => ({ platform: 'kw', id: `${prefix}${i}` })),
    });
    const twice = JSON.stringify({ version: 1, musicSheets: [favourites('a'), favourites('b')] });
    const remote = join(server.dir, 'dav', 'UlvoPlayer', 'UlvoPlayerBackup.json');
    mkdirSync(dirname(remote), { recursive: true });
    writeFileSync(remote, twice);
    await configure(app, davAccount(server.url));

    expect(await syncNow(app)).toEqual({
      success: false,
      error: expect.stringContaining('歌单「默认收藏」超过 100000 首歌曲，无法同步'),
    });
    expect(await sheetsOf(app)).toEqual(before);
    expect(readFileSync(remote, 'utf8')).toBe(twice);
  });
});
