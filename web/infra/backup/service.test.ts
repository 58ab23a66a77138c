import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMusicSheetService, type MusicSheetService } from '../music-sheet';
import { memoryFile, song } from '../music-sheet/test-support';
import { collectBackup, sendBackup, type BackupReply } from './backup-slices';
import { syncHash } from './hash';
import { BackupService, type BackupDeps } from './service';
import { WEBDAV_BACKUP_PATH } from './format';

// A WebDAV server in memory with the ETag rules the sync relies on; `beforePut` lets another
// device upload between this device's read and its upload. Like Apache, it checks an upload's
// condition and writes as two steps, so two uploads over the same version can both pass; with
// `locks` on it also grants exclusive write locks (off: a server that does not lock).
class FakeDav {
  content: string | null = null;
  version = 0;
  beforePut: (() => Promise<unknown>) | null = null;
  // Runs once right after an upload was written: another device's upload that passed its
  // condition before this one was written may land here.
  afterPut: (() => void) | null = null;
  // While set, reads wait for it: a server that trickles its answer.
  stall: Promise<void> | null = null;
  cancelled: string[] = [];
  held = new Map<string, ArrayBuffer>();
  puts = 0;
  locks = false;
  // A server that stores every upload, whatever its If-Match says.
  ignoresConditions = false;
  checks = 0;
  // Apache's answer for a file changed within the last second: an ETag no If-Match ever matches.
  weakEtags = false;
  // Every upload of the backup refused with 412, whatever it carries.
  refusesUploads = false;
  private lockToken: string | null = null;
  private lockCount = 0;

  async handle(command: string, args: Record<string, unknown>): Promise<unknown> {
    if (command === 'cancel_http_request') {
      this.cancelled.push(String(args.requestId));
      return null;
    }
    if (command === 'webdav_lock') return this.lock(args);
    if (command === 'webdav_put_body') throw new Error('an upload with a body goes through put()');
    if (command === 'webdav_test')
      return args.password === 'pw' ? { ok: true } : { ok: false, reason: '账号或密码错误（HTTP 401）' };
    if (args.password !== 'pw') throw `WebDAV ${command === 'webdav_put' ? 'PUT' : 'GET'} failed: HTTP 401`;
    if (command === 'webdav_put' && args.path === '/UlvoPlayer/.ulvo-condition-check') {
      this.checks += 1;
      if (!this.ignoresConditions) throw 'WebDAV PUT failed: HTTP 412';
      return null;
    }
    expect(args.path).toBe(WEBDAV_BACKUP_PATH);
    if (command === 'webdav_unlock') {
      const held = this.lockToken === args.token;
      if (held) this.lockToken = null;
      return held;
    }
    if (command === 'webdav_get') {
      await this.stall;
      if (this.content === null) return null;
      const etag = `${this.weakEtags ? 'W/' : ''}"v${this.version}"`;
      if (args.bodyApart) {
        // As the shell does: the content is held under a ticket, taken once as bytes.
        const ticket = `t${this.held.size}`;
        this.held.set(ticket, new TextEncoder().encode(this.content).buffer);
        return { etag, bodyTicket: ticket, bodyPort: 9 };
      }
      return args.withEtag ? { content: this.content, etag } : this.content;
    }
    const hook = this.beforePut;
    this.beforePut = null;
    await hook?.();
    if (this.lockToken !== null && args.lockToken !== this.lockToken) throw 'WebDAV PUT failed: HTTP 423';
    if (this.refusesUploads) throw 'WebDAV PUT failed: HTTP 412';
    if (!this.ignoresConditions && args.ifMatch !== undefined && args.ifMatch !== `"v${this.version}"`)
      throw 'WebDAV PUT failed: HTTP 412';
    if (args.ifNoneExists && this.content !== null) throw 'WebDAV PUT failed: HTTP 412';
    await new Promise((resolve) => setTimeout(resolve, 0));
    this.content = String(args.content);
    this.version += 1;
    this.puts += 1;
    const after = this.afterPut;
    this.afterPut = null;
    after?.();
    return null;
  }

  private lock(args: Record<string, unknown>): unknown {
    if (!this.locks || args.password !== 'pw') return null;
    if (this.lockToken !== null) return { busy: true };
    this.lockToken = `<opaquelocktoken:${++this.lockCount}>`;
    // Locking a missing file leaves an empty one behind, as Apache does.
    if (this.content === null) this.content = '';
    return { token: this.lockToken };
  }

  // An upload whose content came as a request body, as the shell hands it to the host.
  put(args: Record<string, unknown>, body: readonly Uint8Array[]): Promise<unknown> {
    return this.handle('webdav_put', { ...args, content: new TextDecoder().decode(Buffer.concat(body)) });
  }

  locked(): boolean {
    return this.lockToken !== null;
  }

  /** The song ids of the server's sheet of that title. */
  idsOf(title: string): string[] | undefined {
    return this.sheets().find((s) => s.title === title)?.ids;
  }

  sheets(): Array<{ id: string; title: string; ids: string[] }> {
    const doc = JSON.parse(this.content ?? '{"musicSheets":[]}') as {
      musicSheets: Array<{ id: string; title: string; musicList: Array<{ id: string }> }>;
    };
    return doc.musicSheets.map((s) => ({
      id: s.id,
      title: s.title,
      ids: s.musicList.map((m) => String(m.id)),
    }));
  }
}

class MemoryStorage {
  private readonly map = new Map<string, string>();
  getItem(key: string) {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.map.set(key, value);
  }
}

interface Device {
  sheets: MusicSheetService;
  backup: BackupService;
  setConfig: (patch: Record<string, unknown>) => void;
}

let nextId = 0;

function device(
  dav: FakeDav,
  config: Record<string, unknown> = {},
  overrides: Partial<BackupDeps> = {},
): Device {
  const sheets = createMusicSheetService({
    file: memoryFile(),
    newId: () => `id-${++nextId}`,
    now: () => 1000,
  });
  const full = {
    'backup.webdav.url': 'http://127.0.0.1:8/dav/',
    'backup.webdav.username': 'me',
    'backup.webdav.password': 'pw',
    ...config,
  };
  let onPatch: (patch: Record<string, unknown>) => void = () => {};
  const deps: BackupDeps = {
    sheets: () => sheets,
    fetchConfig: async () => full,
    onConfigUpdate: (listener) => {
      onPatch = listener;
    },
    invoke: async <T>(command: string, args: Record<string, unknown>) => dav.handle(command, args) as T,
    readFile: async () => null,
    writeFile: async () => true,
    storage: new MemoryStorage(),
    visibility: { hidden: () => false, onChange: () => {} },
    now: () => 5000,
    // A real pause lets the other device's sync go on while this one waits for the lock.
    sleep: () => new Promise((resolve) => setTimeout(resolve, 0)),
    ...overrides,
  };
  return { sheets, backup: new BackupService(deps), setConfig: (patch) => onPatch(patch) };
}

// The worker's side run here: what the window gets when a backup's text is read off its thread.
function viaSlices(text: string, now: number) {
  const replies: BackupReply[] = [];
  sendBackup(text, now, (reply) => replies.push(reply));
  const { take, result } = collectBackup();
  replies.forEach((reply) => take(reply));
  return result;
}
const readViaSlices = (text: string) => (_path: string, now: number) => viaSlices(text, now);
// Every server answer read as the app reads it where workers run; `texts` gets what was handed
// over. With `dav`, the answers come apart from the replies, as bytes, and uploads go as request
// bodies, as the app's shell carries them.
const serverViaSlices = (texts: string[] = [], dav?: FakeDav): Partial<BackupDeps> => ({
  bodySender: () =>
    dav &&
    ((command, args, body) => {
      expect(command).toBe('webdav_put_body');
      return dav.put(args, body);
    }),
  readServerBackupOffThread: (body, now) => {
    const text = typeof body === 'string' ? body : new TextDecoder().decode(body);
    texts.push(text);
    return viaSlices(text, now);
  },
  answerFetcher: () =>
    dav &&
    (async (ticket: string) => {
      const bytes = dav.held.get(ticket);
      dav.held.delete(ticket);
      if (!bytes) throw new Error('the host holds no such answer');
      return bytes;
    }),
});

async function titles(d: Device) {
  const out: Record<string, string[]> = {};
  for (const sheet of await d.sheets.getExportableSheets())
    out[sheet.title] = (await d.sheets.getSheetMusicRaw(sheet.id)).map((m) => String(m.id));
  return out;
}

/** A server holding a backup with the sheet 远程, and a device with its own sheet 本地. */
async function remoteAndLocal(): Promise<{ dav: FakeDav; a: Device }> {
  const dav = new FakeDav();
  dav.content = JSON.stringify({
    version: 1,
    musicSheets: [{ id: 'r', title: '远程', musicList: [song('5')] }],
  });
  const a = device(dav);
  await a.sheets.addMusic((await a.sheets.createSheet({ title: '本地' })).id, [song('1')]);
  return { dav, a };
}

async function sheetId(d: Device, title: string): Promise<string> {
  const found = (await d.sheets.getExportableSheets()).find((s) => s.title === title);
  if (!found) throw new Error(`no sheet ${title}`);
  return found.id;
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('syncWebDAV', () => {
  it('pushes to an empty server, then pulls and pushes single-sided changes', async () => {
    const dav = new FakeDav();
    const a = device(dav);
    const sheet = await a.sheets.createSheet({ title: '通勤' });
    await a.sheets.addMusic(sheet.id, [song('1'), song('2')]);
    expect(await a.backup.syncWebDAV()).toMatchObject({ success: true, direction: 'push', sheetsCount: 2 });
    expect(await a.backup.syncWebDAV()).toMatchObject({ success: true, direction: 'noop' });

    // A fresh installation takes the server's sheets as they are.
    const b = device(dav);
    expect(await b.backup.syncWebDAV()).toMatchObject({ direction: 'pull' });
    expect(await titles(b)).toEqual({ 默认收藏: [], 通勤: ['1', '2'] });

    await b.sheets.addMusic(await sheetId(b, '通勤'), [song('3')]);
    expect(await b.backup.syncWebDAV()).toMatchObject({ direction: 'push' });
    expect(await a.backup.syncWebDAV()).toMatchObject({ direction: 'pull' });
    expect((await titles(a))['通勤']).toEqual(['3', '1', '2']);
  });

  it('merges both sides, local first, and keeps deletions made since the last sync', async () => {
    const dav = new FakeDav();
    const a = device(dav);
    const commute = await a.sheets.createSheet({ title: '通勤' });
    const old = await a.sheets.createSheet({ title: '旧歌单' });
    await a.sheets.addMusic(commute.id, [song('1'), song('2')]);
    await a.sheets.addMusic(old.id, [song('9')]);
    await a.backup.syncWebDAV();
    const b = device(dav);
    await b.backup.syncWebDAV();

    // A removes song 1 and the old sheet; B adds song 3 and a sheet of its own.
    await a.sheets.removeMusic(commute.id, [song('1')]);
    await a.sheets.deleteSheet(old.id);
    await b.sheets.addMusic(await sheetId(b, '通勤'), [song('3')]);
    const gym = await b.sheets.createSheet({ title: '健身' });
    await b.sheets.addMusic(gym.id, [song('7')]);
    expect(await b.backup.syncWebDAV()).toMatchObject({ direction: 'push' });
    expect(await a.backup.syncWebDAV()).toMatchObject({ direction: 'merge' });

    expect(await titles(a)).toEqual({ 默认收藏: [], 通勤: ['2', '3'], 健身: ['7'] });
    expect(await b.backup.syncWebDAV()).toMatchObject({ direction: 'pull' });
    expect(await titles(b)).toEqual(await titles(a));
  });

  it('merges again when another device uploads between the read and the upload', async () => {
    const dav = new FakeDav();
    const a = device(dav);
    const sheet = await a.sheets.createSheet({ title: '通勤' });
    await a.sheets.addMusic(sheet.id, [song('1')]);
    await a.backup.syncWebDAV();
    const b = device(dav);
    await b.backup.syncWebDAV();

    await a.sheets.addMusic(sheet.id, [song('A')]);
    await b.sheets.addMusic(await sheetId(b, '通勤'), [song('B')]);
    dav.beforePut = () => b.backup.syncWebDAV();
    expect(await a.backup.syncWebDAV()).toMatchObject({ success: true, direction: 'merge' });
    expect(dav.idsOf('通勤')?.sort()).toEqual(['1', 'A', 'B']);
    await b.backup.syncWebDAV();
    expect((await titles(b))['通勤']?.sort()).toEqual(['1', 'A', 'B']);
  });

  it.each([
    { way: 'in the replies', shell: () => ({}) },
    { way: 'as bytes apart from the replies', shell: (dav: FakeDav) => serverViaSlices([], dav) },
  ])(
    'merges again when an upload over the same version lands just after its own (content $way)',
    async ({ shell }) => {
      const dav = new FakeDav();
      const a = device(dav, {}, shell(dav));
      const sheet = await a.sheets.createSheet({ title: '通勤' });
      await a.sheets.addMusic(sheet.id, [song('1')]);
      await a.backup.syncWebDAV();
      const b = device(dav);
      await b.backup.syncWebDAV();

      // B's upload passed its condition before A's was written and lands right after it: the
      // server now holds B's song and not A's.
      await b.sheets.addMusic(await sheetId(b, '通勤'), [song('B')]);
      const theirs = JSON.stringify({
        version: 1,
        musicSheets: [
          { id: 'favorite', title: '默认收藏', musicList: [] },
          { id: sheet.id, title: '通勤', musicList: [song('B'), song('1')] },
        ],
      });
      await a.sheets.addMusic(sheet.id, [song('A')]);
      dav.afterPut = () => {
        dav.content = theirs;
        dav.version += 1;
      };
      expect(await a.backup.syncWebDAV()).toMatchObject({ success: true, direction: 'merge' });
      expect(dav.idsOf('通勤')?.sort()).toEqual(['1', 'A', 'B']);
      // A's base is what the server holds, so A's next sync neither pulls its song away nor uploads.
      expect(await a.backup.syncWebDAV()).toMatchObject({ success: true, direction: 'noop' });
    },
  );

  it('keeps merging while other uploads land over its own, and then gets through', async () => {
    const dav = new FakeDav();
    const pauses: number[] = [];
    const a = device(
      dav,
      {},
      {
        sleep: (ms) => {
          pauses.push(ms);
          return new Promise((resolve) => setTimeout(resolve, 0));
        },
      },
    );
    const sheet = await a.sheets.createSheet({ title: '通勤' });
    await a.sheets.addMusic(sheet.id, [song('1')]);
    await a.backup.syncWebDAV();
    await a.sheets.addMusic(sheet.id, [song('A')]);

    // Seven times in a row another device's upload over the same version lands just after A's,
    // each with one more song of its own.
    const theirs: ReturnType<typeof song>[] = [song('1')];
    const loseOnce = (left: number) => {
      dav.afterPut = () => {
        theirs.unshift(song(`B${left}`));
        dav.content = JSON.stringify({
          version: 1,
          musicSheets: [
            { id: 'favorite', title: '默认收藏', musicList: [] },
            { id: sheet.id, title: '通勤', musicList: theirs },
          ],
        });
        dav.version += 1;
        if (left > 1) loseOnce(left - 1);
      };
    };
    loseOnce(7);
    expect(await a.backup.syncWebDAV()).toMatchObject({ success: true, direction: 'merge' });
    const want = ['1', 'A', 'B1', 'B2', 'B3', 'B4', 'B5', 'B6', 'B7'];
    expect(dav.idsOf('通勤')?.sort()).toEqual(want);
    expect((await titles(a))['通勤']?.sort()).toEqual(want);
    // The pauses between tries are spread, so that two devices at the same pace fall apart.
    expect(new Set(pauses).size).toBeGreaterThan(1);
  });

  it.each([
    { torn: 1, success: true, way: 'on the window', offThread: {} },
    { torn: Infinity, success: false, way: 'on the window', offThread: {} },
    { torn: 1, success: true, way: 'off the thread', offThread: serverViaSlices() },
    { torn: Infinity, success: false, way: 'off the thread', offThread: serverViaSlices() },
  ])(
    'reads the server file again after a read met it half written ($torn times, read $way)',
    async ({ torn, success, offThread }) => {
      const dav = new FakeDav();
      const a = device(dav);
      const sheet = await a.sheets.createSheet({ title: '通勤' });
      await a.sheets.addMusic(sheet.id, [song('1')]);
      await a.backup.syncWebDAV();
      let left = torn;
      // Another device's upload being written: the read gets its first half.
      const b = device(
        dav,
        {},
        {
          invoke: async <T>(command: string, args: Record<string, unknown>) => {
            const reply = (await dav.handle(command, args)) as { content: string } | null;
            if (command !== 'webdav_get' || !reply || left <= 0) return reply as T;
            left -= 1;
            return { ...reply, content: reply.content.slice(0, reply.content.length / 2) } as T;
          },
          ...offThread,
        },
      );
      const keep = await b.sheets.createSheet({ title: '留着' });
      await b.sheets.addMusic(keep.id, [song('k')]);
      const result = await b.backup.syncWebDAV();
      expect(result.success).toBe(success);
      if (success) {
        expect((await titles(b))['通勤']).toEqual(['1']);
      } else {
        expect(result.error).toContain('服务器上的备份文件不完整');
        expect(await titles(b)).toEqual({ 默认收藏: [], 留着: ['k'] });
        expect(dav.sheets().map((s) => s.title)).toEqual(['默认收藏', '通勤']);
      }
    },
  );

  // Only a backup cut short is a read to make again; any other answer is no backup at all.
  it.each([
    { name: 'a login page', body: '<!DOCTYPE html><html><body><form>登录</form></body></html>' },
    {
      name: 'a 207 listing',
      body: '<?xml version="1.0"?><D:multistatus xmlns:D="DAV:"><D:response/></D:multistatus>',
    },
    { name: 'a backup followed by more text', body: '{"version":1,"musicSheets":[]} <html>' },
  ])('says at once that $name is not a backup, read on the window or off it', async ({ body }) => {
    for (const offThread of [{}, serverViaSlices()]) {
      const dav = new FakeDav();
      dav.content = body;
      const gets: string[] = [];
      const a = device(
        dav,
        {},
        {
          invoke: async <T>(command: string, args: Record<string, unknown>) => {
            if (command === 'webdav_get') gets.push(command);
            return (await dav.handle(command, args)) as T;
          },
          ...offThread,
        },
      );
      await a.sheets.addMusic('favorite', [song('k')]);
      const refused = { success: false, error: '服务器返回的内容不是备份文件，本地歌单未改动' };
      expect(await a.backup.syncWebDAV()).toEqual(refused);
      expect(gets).toHaveLength(1);
      expect(await a.backup.restoreFromWebDAV('overwrite')).toEqual(refused);
      expect(await titles(a)).toEqual({ 默认收藏: ['k'] });
      expect(dav.content).toBe(body);
    }
  });

  it('loses no change when two devices sync at the same moment', async () => {
    const dav = new FakeDav();
    dav.locks = true;
    const a = device(dav);
    const sheet = await a.sheets.createSheet({ title: '通勤' });
    await a.sheets.addMusic(sheet.id, [song('1')]);
    expect(await a.backup.syncWebDAV()).toMatchObject({ success: true, direction: 'push' });
    const b = device(dav);
    expect(await b.backup.syncWebDAV()).toMatchObject({ success: true, direction: 'pull' });

    await a.sheets.addMusic(sheet.id, [song('A')]);
    await b.sheets.addMusic(await sheetId(b, '通勤'), [song('B')]);
    const results = await Promise.all([a.backup.syncWebDAV(), b.backup.syncWebDAV()]);
    expect(results.map((r) => r.success)).toEqual([true, true]);
    expect(dav.locked()).toBe(false);
    await a.backup.syncWebDAV();
    await b.backup.syncWebDAV();
    for (const ids of [dav.idsOf('通勤'), (await titles(a))['通勤'], (await titles(b))['通勤']])
      expect([...(ids ?? [])].sort()).toEqual(['1', 'A', 'B']);
  });

  it('merges for another user name and pushes for the same address written differently', async () => {
    const dav = new FakeDav();
    const a = device(dav);
    await a.sheets.addMusic((await a.sheets.createSheet({ title: '本地' })).id, [song('1')]);
    await a.backup.syncWebDAV();
    const b = device(dav);
    await b.backup.syncWebDAV();
    await b.sheets.addMusic((await b.sheets.createSheet({ title: '远程' })).id, [song('2')]);
    await b.backup.syncWebDAV();

    a.setConfig({ 'backup.webdav.username': 'me2' });
    expect(await a.backup.syncWebDAV()).toMatchObject({ direction: 'merge' });
    await a.sheets.addMusic(await sheetId(a, '本地'), [song('3')]);
    a.setConfig({ 'backup.webdav.url': 'http://127.0.0.1:8/dav' });
    expect(await a.backup.syncWebDAV()).toMatchObject({ direction: 'push' });
  });

  it.each([
    { name: 'version 2', text: '{"version":2,"musicSheets":[]}', error: '不支持的备份文件格式' },
    { name: 'no sheet list', text: '{"version":1}', error: '不支持的备份文件格式' },
    {
      name: 'broken JSON',
      text: '{"version":1,"musicSheets":[',
      error: '服务器上的备份文件不完整，无法读取',
    },
  ])('fails on a remote file with $name and uploads nothing over it', async ({ text, error }) => {
    const dav = new FakeDav();
    dav.content = text;
    const a = device(dav);
    await a.sheets.addMusic((await a.sheets.createSheet({ title: 'x' })).id, [song('1')]);
    const result = await a.backup.syncWebDAV();
    expect(result.success).toBe(false);
    expect(result.error).toMatch(error);
    expect(a.backup.getSyncStatus()).toMatchObject({ phase: 'error' });
    expect(dav.content).toBe(text);
  });

  it('reports the server refusing the password and the missing credentials', async () => {
    const dav = new FakeDav();
    expect(await device(dav, { 'backup.webdav.password': 'bad' }).backup.syncWebDAV()).toEqual({
      success: false,
      error: 'WebDAV PUT failed: HTTP 401',
    });
    expect(await device(dav, { 'backup.webdav.username': '  ' }).backup.syncWebDAV()).toEqual({
      success: false,
      error: 'webdav_data_not_complete',
    });
  });

  // No other device is involved in either: the reason says what happened instead.
  it.each([
    ['the server gives only weak ETags', (dav: FakeDav) => (dav.weakEtags = true), '弱 ETag'],
    [
      'the server refuses uploads under this sync’s own lock',
      (dav: FakeDav) => {
        dav.locks = true;
        dav.refusesUploads = true;
      },
      '无法保持备份文件的版本（按版本上传每次都被拒绝，HTTP 412）',
    ],
  ])('gives up with its own reason when %s', async (_, setUp, reason) => {
    const { dav, a } = await remoteAndLocal();
    setUp(dav);
    const before = dav.content;
    const result = await a.backup.syncWebDAV();
    expect(result).toEqual({ success: false, error: expect.stringContaining(reason) });
    expect(result.error).not.toContain('其他设备');
    expect(dav.content).toBe(before);
    expect((await titles(a))['远程']).toBeUndefined();
  });

  it('refuses to sync where an upload over a version that never existed is stored', async () => {
    const { dav, a } = await remoteAndLocal();
    dav.ignoresConditions = true;
    const before = dav.content;
    expect(await a.backup.syncWebDAV()).toEqual({
      success: false,
      error: expect.stringContaining('不遵守条件上传'),
    });
    expect(dav.content).toBe(before);
    expect(await a.backup.backupToWebDAV()).toMatchObject({ success: true });
    // A server seen to keep its conditions is checked once.
    const kept = await remoteAndLocal();
    await kept.a.backup.syncWebDAV();
    await kept.a.backup.syncWebDAV();
    expect(kept.dav.checks).toBe(1);
  });

  it('accepts a remote file without a version', async () => {
    const dav = new FakeDav();
    dav.content = JSON.stringify({ musicSheets: [{ id: 'r', title: '远程', musicList: [song('5')] }] });
    const a = device(dav);
    expect(await a.backup.syncWebDAV()).toMatchObject({ success: true, direction: 'pull' });
    expect((await titles(a))['远程']).toEqual(['5']);
  });
});

describe('a slow server', () => {
  it('lets a restore be given up while it downloads, changing nothing', async () => {
    const { dav, a } = await remoteAndLocal();
    const before = await titles(a);
    dav.stall = new Promise(() => {});
    const restore = a.backup.restoreFromWebDAV('overwrite');
    await new Promise((resolve) => setTimeout(resolve, 0));
    a.backup.cancelRestore();
    expect(await restore).toEqual({ success: false, error: 'cancelled' });
    expect(dav.cancelled).toHaveLength(1);
    expect(await titles(a)).toEqual(before);
  });

  it('ends a stuck sync on request, and the next sync runs', async () => {
    const dav = new FakeDav();
    const a = device(dav);
    await a.sheets.addMusic((await a.sheets.createSheet({ title: '本地' })).id, [song('1')]);
    let release = () => {};
    dav.stall = new Promise((resolve) => {
      release = resolve;
    });
    const stuck = a.backup.syncWebDAV();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(a.backup.getSyncStatus().phase).toBe('syncing');
    a.backup.cancelSync();
    // The window stops waiting before the host has ended the request: still said in Chinese.
    expect(await stuck).toEqual({ success: false, error: '已取消' });
    expect(a.backup.getSyncStatus()).toMatchObject({ phase: 'error', error: '已取消' });
    expect(dav.cancelled.length).toBeGreaterThan(0);

    dav.stall = null;
    release();
    expect(await a.backup.syncWebDAV()).toMatchObject({ success: true, direction: 'push' });
    expect(dav.sheets().map((s) => s.title)).toEqual(['默认收藏', '本地']);
  });
});

it('says why the connection test failed', async () => {
  expect(await device(new FakeDav(), { 'backup.webdav.password': 'bad' }).backup.testWebDAV()).toEqual({
    success: false,
    error: '账号或密码错误（HTTP 401）',
  });
});

describe('backupToFile', () => {
  it.each([
    { way: 'as text', body: false },
    { way: 'in pieces as a request body', body: true },
  ])('writes a backup that restores to the same sheets ($way)', async ({ body }) => {
    const files = new Map<string, string>();
    const deps: Partial<BackupDeps> = {
      writeFile: async (path, text) => {
        files.set(path, text);
        return true;
      },
      bodyWriter: () =>
        body
          ? async (path, pieces) => {
              files.set(path, new TextDecoder().decode(Buffer.concat(pieces)));
              return true;
            }
          : undefined,
      readFile: async (path) => files.get(path) ?? null,
    };
    const a = device(new FakeDav(), {}, deps);
    const sheet = await a.sheets.createSheet({ title: '通勤 "早"' });
    await a.sheets.addMusic(
      sheet.id,
      Array.from({ length: 1200 }, (_, i) => song(`s${i}`)),
    );
    await a.sheets.addMusic('favorite', [song('f')]);
    const before = await titles(a);
    expect(await a.backup.backupToFile('/b.json')).toEqual({
      success: true,
      sheetsCount: 2,
      songsCount: 1201,
    });

    const b = device(new FakeDav(), {}, deps);
    await b.sheets.createSheet({ title: '旧' });
    expect(await b.backup.restoreFromFile('/b.json', 'overwrite')).toMatchObject({
      success: true,
      songsCount: 1201,
    });
    expect(await titles(b)).toEqual(before);
  });
});

describe('restoreFromWebDAV', () => {
  it('asks before an overwrite with a backup that holds no song, and a no changes nothing', async () => {
    const dav = new FakeDav();
    dav.content = JSON.stringify({ version: 1, musicSheets: [{ id: 'e', title: '空', musicList: [] }] });
    const a = device(dav);
    await a.sheets.addMusic((await a.sheets.createSheet({ title: '本地' })).id, [song('1')]);
    const ask = vi.fn(async () => false);
    expect(await a.backup.restoreFromWebDAV('overwrite', ask)).toEqual({
      success: false,
      error: 'cancelled',
    });
    expect(ask).toHaveBeenCalledTimes(1);
    expect((await titles(a))['本地']).toEqual(['1']);
    expect(await a.backup.restoreFromWebDAV('append', ask)).toMatchObject({ success: true });
    expect(ask).toHaveBeenCalledTimes(1);
  });

  it('after an append restore the next sync uploads the sheets that were here before', async () => {
    const { dav, a } = await remoteAndLocal();
    expect(await a.backup.restoreFromWebDAV('append')).toMatchObject({ success: true, sheetsCount: 1 });
    expect(await a.backup.syncWebDAV()).toMatchObject({ direction: 'push' });
    expect(dav.sheets().map((s) => s.title)).toEqual(['默认收藏', '本地', '远程']);
  });
});

it('syncHash hashes UTF-16 code units with the length', () => {
  expect(syncHash('')).toBe('811c9dc59e3779b90');
  expect(syncHash('a')).toMatch(/^[0-9a-f]{16}1$/);
  expect(syncHash('歌')).not.toBe(syncHash('a'));
});

const DEEP = 200_000;

// Files that are not a backup of this app, each refused whole by every way in.
const notBackups = [
  { name: 'a list as a sheet', text: '{"version":1,"musicSheets":[[]]}' },
  {
    name: 'a song list that is text',
    text: '{"version":1,"musicSheets":[{"id":"a","title":"T","musicList":"oops"}]}',
  },
  {
    name: 'a numeric id, no title',
    text: '{"version":1,"musicSheets":[{"id":1,"title":null,"musicList":"x"}]}',
  },
  { name: 'values as sheets', text: '{"version":1,"musicSheets":[1,"x",null,[]]}' },
  {
    name: 'songs without platform or id',
    text: '{"version":1,"musicSheets":[{"id":"a","title":"A","musicList":[{"title":"x"},{"platform":"qq"},{"id":"2"}]}]}',
  },
  {
    name: 'one bad song among good ones',
    text: JSON.stringify({
      version: 1,
      musicSheets: [{ id: 'a', title: 'A', musicList: [song('1'), { platform: 'qq', id: null }] }],
    }),
  },
  { name: 'an empty sheet object', text: '{"version":1,"musicSheets":[{}]}' },
  {
    name: "another program's export",
    text: JSON.stringify({ musicSheets: [{ name: 'x', songs: [song('1')] }] }),
  },
  {
    name: 'favourites with a text song list',
    text: '{"musicSheets":[{"id":"favorite","musicList":"notalist"}]}',
  },
  {
    name: `a song list nested ${DEEP} levels`,
    text: `{"version":1,"musicSheets":[{"id":"a","title":"A","musicList":${'['.repeat(DEEP)}${']'.repeat(DEEP)}}]}`,
  },
];

// Texts that are not JSON: each restore says so in the app's words, whatever the parser said.
const notJson = [
  { name: 'NaN', text: '{"version":1,"createdAt":NaN,"musicSheets":[]}' },
  { name: 'Infinity', text: '{"version":1,"createdAt":Infinity,"musicSheets":[]}' },
  { name: 'trailing text', text: '{"version":1,"musicSheets":[]} and more' },
  { name: 'two documents', text: '{"version":1,"musicSheets":[]}\n{"version":1,"musicSheets":[]}' },
  {
    name: 'UTF-16 with a byte order mark',
    text: new TextDecoder().decode(
      new Uint8Array([0xff, 0xfe, ...[...'{"musicSheets":[]}'].flatMap((c) => [c.charCodeAt(0), 0])]),
    ),
  },
  { name: 'NUL bytes', text: '\0\0\0\0' },
  { name: 'an empty file', text: '' },
  { name: 'a backup cut short', text: '{"version":1,"musicSheets":[{"id":"a","ti' },
];

describe('a file that is not a backup of this app', () => {
  it.each(notJson)('$name: a restore from the file reads the format refusal', async ({ text }) => {
    for (const offThread of [{}, { readBackupOffThread: readViaSlices(text) }]) {
      const a = device(new FakeDav(), {}, { readFile: async () => text, ...offThread });
      await a.sheets.addMusic('favorite', [song('k')]);
      expect(await a.backup.restoreFromFile('/backup.json', 'overwrite')).toEqual({
        success: false,
        error: '不支持的备份文件格式',
      });
      expect(await titles(a)).toEqual({ 默认收藏: ['k'] });
    }
  });

  async function withLibrary(dav: FakeDav, text: string, overrides: Partial<BackupDeps> = {}) {
    const a = device(dav, {}, { readFile: async () => text, ...overrides });
    const mine = await a.sheets.createSheet({ title: '我的' });
    await a.sheets.addMusic(mine.id, [song('1'), song('2')]);
    await a.sheets.addMusic('favorite', [song('3')]);
    return a;
  }

  it.each(notBackups)('$name: refused by every restore and by a sync, nothing changed', async ({ text }) => {
    const dav = new FakeDav();
    const a = await withLibrary(dav, text);
    // The last sync left both sides alike: with the server's file changed alone, a sync would pull.
    expect(await a.backup.syncWebDAV()).toMatchObject({ direction: 'push' });
    const before = await titles(a);
    dav.content = text;

    const refused = { success: false, error: '不支持的备份文件格式' };
    expect(await a.backup.restoreFromFile('/backup.json', 'overwrite')).toEqual(refused);
    expect(await a.backup.restoreFromFile('/backup.json', 'append')).toEqual(refused);
    expect(await a.backup.restoreFromWebDAV('overwrite')).toEqual(refused);
    expect(await a.backup.restoreFromWebDAV('append')).toEqual(refused);
    expect(await a.backup.syncWebDAV()).toEqual(refused);
    expect(a.backup.getSyncStatus()).toMatchObject({ phase: 'error', error: '不支持的备份文件格式' });
    expect(await titles(a)).toEqual(before);
    expect(dav.content).toBe(text);
    expect(dav.puts).toBe(1);
  });

  it.each([
    { name: 'no sheets', text: '{"musicSheets":[]}' },
    {
      name: 'only empty sheets',
      text: '{"version":1,"musicSheets":[{"id":"favorite","title":"默认收藏","musicList":[]}]}',
    },
  ])('a sync pulling a server file of $name merges and keeps every local song', async ({ text }) => {
    const dav = new FakeDav();
    const a = await withLibrary(dav, text);
    await a.backup.syncWebDAV();
    const before = await titles(a);
    dav.content = text;

    expect(await a.backup.syncWebDAV()).toMatchObject({ success: true, direction: 'merge' });
    expect(await titles(a)).toEqual(before);
    expect(dav.sheets().map((s) => [s.title, s.ids])).toEqual(Object.entries(before));
  });

  it.each(notBackups)('$name: refused whole when read off the thread too', async ({ text }) => {
    const dav = new FakeDav();
    const read: string[] = [];
    const a = await withLibrary(dav, text, {
      readFile: async () => null,
      readBackupOffThread: readViaSlices(text),
      ...serverViaSlices(read, dav),
    });
    expect(await a.backup.syncWebDAV()).toMatchObject({ direction: 'push' });
    const before = await titles(a);
    dav.content = text;

    const refused = { success: false, error: '不支持的备份文件格式' };
    expect(await a.backup.restoreFromFile('/backup.json', 'overwrite')).toEqual(refused);
    expect(await a.backup.restoreFromWebDAV('overwrite')).toEqual(refused);
    expect(await a.backup.syncWebDAV()).toEqual(refused);
    expect(await titles(a)).toEqual(before);
    expect(dav.content).toBe(text);
    // Both WebDAV reads of the bad file went to the reader off the thread.
    expect(read.filter((t) => t === text)).toHaveLength(2);
  });

  it('a server file listing a sheet twice is taken in as one sheet, said, and uploaded repaired', async () => {
    const dav = new FakeDav();
    const a = await withLibrary(dav, '');
    expect(await a.backup.syncWebDAV()).toMatchObject({ direction: 'push' });
    const doc = JSON.parse(dav.content!) as { musicSheets: Array<{ id: string; musicList: unknown[] }> };
    const mine = doc.musicSheets.find((sheet) => sheet.id !== 'favorite')!;
    doc.musicSheets.push({ ...mine, musicList: [song('9')] });
    dav.content = JSON.stringify(doc);
    dav.version += 1;

    const result = await a.backup.syncWebDAV();
    expect(result).toMatchObject({
      success: true,
      note: expect.stringContaining('1 个歌单与其他歌单编号重复'),
    });
    expect((await titles(a))['我的']).toEqual(['1', '2', '9']);
    expect(dav.sheets().map((sheet) => sheet.id)).toEqual([
      ...new Set(dav.sheets().map((sheet) => sheet.id)),
    ]);
    expect(dav.idsOf('我的')).toEqual(['1', '2', '9']);
  });

  it('tells the device that removed songs when another device that could not trust its record put them back', async () => {
    const dav = new FakeDav();
    const a = device(dav);
    const b = device(dav);
    const mine = await a.sheets.createSheet({ title: '共同' });
    await a.sheets.addMusic(mine.id, [song('1'), song('2')]);
    await a.backup.syncWebDAV();
    await b.backup.syncWebDAV();
    const shared = (await b.sheets.getExportableSheets()).find((sheet) => sheet.title === '共同')!;
    await a.sheets.removeMusic(mine.id, [song('1')]);
    expect(await a.backup.syncWebDAV()).toMatchObject({ direction: 'push' });
    // B's library no longer carries its sync's mark (restored, repaired): it merges as a union.
    await b.sheets.setSyncMark('another');
    await b.sheets.addMusic(shared.id, [song('3')]);
    const onB = await b.backup.syncWebDAV();
    expect(onB).toMatchObject({
      direction: 'merge',
      note: expect.stringContaining('其他设备上删除的 1 首歌曲'),
    });
    expect(onB.note).not.toContain('再次删除');

    const onA = await a.backup.syncWebDAV();
    expect(onA.note).toContain('1 首已删除的歌曲被另一台设备放回了服务器');
    expect((await titles(a))['共同']).toEqual(expect.arrayContaining(['1', '2', '3']));
    // Said once: the next round has nothing new to tell.
    expect((await a.backup.syncWebDAV()).note).toBeUndefined();
  });

  it('names a server that drops the upload count, once seen on a read-back, as the reason', async () => {
    const dav = new FakeDav();
    // Stored in its own layout, without the fields it does not know.
    const stripping: Partial<BackupDeps> = {
      invoke: async <T>(command: string, args: Record<string, unknown>) => {
        if (command !== 'webdav_put' || args.path !== WEBDAV_BACKUP_PATH)
          return dav.handle(command, args) as T;
        const {
          generation: _g,
          lineage: _l,
          ...kept
        } = JSON.parse(String(args.content)) as Record<string, unknown>;
        return dav.handle(command, { ...args, content: JSON.stringify(kept, null, 1) }) as T;
      },
    };
    const a = device(dav, {}, stripping);
    const b = device(dav, {}, stripping);
    const mine = await a.sheets.createSheet({ title: '共同' });
    await a.sheets.addMusic(mine.id, [song('1'), song('2')]);
    expect((await a.backup.syncWebDAV()).note).toBeUndefined();
    await b.backup.syncWebDAV();
    const shared = (await b.sheets.getExportableSheets()).find((sheet) => sheet.title === '共同')!;
    await b.sheets.addMusic(shared.id, [song('3')]);
    await b.backup.syncWebDAV();
    await a.sheets.removeMusic(mine.id, [song('1')]);

    const result = await a.backup.syncWebDAV();
    expect(result.note).toContain('本设备上删除的 1 首歌曲');
    expect(result.note).toContain('会去掉备份文件中的版本和来源字段');
    expect(result.note).not.toContain('可能被其他设备的上传覆盖');
  });

  it('a restore takes the sheets read off the thread', async () => {
    const text = JSON.stringify({
      version: 1,
      musicSheets: [{ id: 'x', title: '新', musicList: [song('n1'), song('n2')] }],
    });
    const a = await withLibrary(new FakeDav(), text, {
      readFile: async () => null,
      readBackupOffThread: readViaSlices(text),
    });
    expect(await a.backup.restoreFromFile('/backup.json', 'overwrite')).toEqual({
      success: true,
      sheetsCount: 1,
      songsCount: 2,
    });
    expect(await titles(a)).toEqual({ 默认收藏: [], 新: ['n1', 'n2'] });
  });

  it("a WebDAV restore takes the server's sheets read off the thread, ids beyond 2^53 kept", async () => {
    const dav = new FakeDav();
    dav.content = `{"version":1,"musicSheets":[{"id":"x","title":"远程","musicList":[
      {"platform":"qq","id":12345678901234567890},{"platform":"qq","id":12345678901234567891}]}]}`;
    const read: string[] = [];
    const a = await withLibrary(dav, '', serverViaSlices(read, dav));
    expect(await a.backup.restoreFromWebDAV('overwrite')).toEqual({
      success: true,
      sheetsCount: 1,
      songsCount: 2,
    });
    expect(read).toEqual([dav.content]);
    expect(await titles(a)).toEqual({
      默认收藏: [],
      远程: ['12345678901234567890', '12345678901234567891'],
    });
    // A sync after it uploads a change and finds it on the server when it reads it back as bytes.
    await a.sheets.addMusic(await sheetId(a, '远程'), [song('n')]);
    expect(await a.backup.syncWebDAV()).toMatchObject({ success: true, direction: 'push' });
    expect(dav.idsOf('远程')).toEqual(['n', '12345678901234567890', '12345678901234567891']);
    expect(dav.held.size).toBe(0);
  });

  it('a file of only the legacy radio sheet restores nothing and deletes nothing', async () => {
    const text = JSON.stringify({
      version: 1,
      musicSheets: [{ id: '__radio_favorite__', title: '电台', musicList: [song('r1')] }],
    });
    const a = await withLibrary(new FakeDav(), text);
    const before = await titles(a);
    expect(await a.backup.restoreFromFile('/backup.json', 'overwrite')).toEqual({
      success: true,
      sheetsCount: 0,
      songsCount: 0,
    });
    expect(await titles(a)).toEqual(before);
  });
});

describe('song ids beyond 2^53', () => {
  // Written as numbers, as another program may: as JavaScript numbers both are 12345678901234567000.
  const text =
    '{"version":1,"musicSheets":[{"id":"big","title":"大","musicList":[' +
    '{"platform":"netease","id":12345678901234567890,"title":"甲"},' +
    '{"platform":"netease","id":12345678901234567891,"title":"乙"},' +
    '{"platform":"netease","id":12345678901234567891,"title":"乙"}]}]}';
  const ids = ['12345678901234567890', '12345678901234567891'];

  it('a restore keeps both songs and counts what it stored', async () => {
    const a = device(new FakeDav(), {}, { readFile: async () => text });
    expect(await a.backup.restoreFromFile('/backup.json', 'overwrite')).toEqual({
      success: true,
      sheetsCount: 1,
      songsCount: 2,
    });
    expect((await titles(a))['大']).toEqual(ids);
  });

  it('a sync pulls both songs', async () => {
    const dav = new FakeDav();
    dav.content = text;
    const a = device(dav);
    expect(await a.backup.syncWebDAV()).toMatchObject({ success: true, direction: 'pull', songsCount: 2 });
    expect((await titles(a))['大']).toEqual(ids);
  });
});

describe('the sheet cap', () => {
  const CAP = 100_000;
  const songs = (count: number, prefix: string) =>
    Array.from({ length: count }, (_, i) => song(`${prefix}${i}`));
  const backupOf = (...sheets: Array<{ id: string; title: string; musicList: unknown[] }>) =>
    JSON.stringify({ version: 1, musicSheets: sheets });
  // The first songs of a sheet and its length, without reading every stored song back.
  async function sheetHead(d: Device, title: string) {
    const detail = await d.sheets.getSheetDetail(await sheetId(d, title));
    return { count: detail?.worksNum, first: detail?.musicList.slice(0, 3).map((m) => m.id) };
  }

  it('a restore stores a sheet up to the cap and says how many songs it left out', async () => {
    const text = backupOf({ id: 'favorite', title: '默认收藏', musicList: songs(CAP + 1, 'f') });
    const a = device(new FakeDav(), {}, { readFile: async () => text });
    await a.sheets.addMusic('favorite', [song('old')]);
    // One song past the cap in the file, and one more that the favourites' own song leaves no room for.
    expect(await a.backup.restoreFromFile('/backup.json', 'append')).toEqual({
      success: true,
      sheetsCount: 1,
      songsCount: CAP - 1,
      leftOut: 2,
    });
    expect(await sheetHead(a, '默认收藏')).toEqual({ count: CAP, first: ['old', 'f0', 'f1'] });
  });

  // A sync writes both sides: cutting a sheet would upload the cut sheet over the longer one
  // (or keep the cut one here), so it refuses and leaves both as they were.
  it.each([
    ['a pull of a sheet past the cap', CAP + 1, null],
    ['a merge whose union passes the cap', CAP, 'mine'],
  ])('a sync refuses %s and changes nothing', async (_, remoteCount, localSong) => {
    const dav = new FakeDav();
    dav.content = backupOf({ id: 'big', title: '大', musicList: songs(remoteCount, 'r') });
    const before = dav.content;
    const a = device(dav);
    if (localSong)
      await a.sheets.addMusic((await a.sheets.createSheet({ title: '大' })).id, [song(localSong)]);
    const local = await titles(a);
    const message = '歌单「大」超过 100000 首歌曲，无法同步；本地和服务器上的歌单都未改动';
    expect(await a.backup.syncWebDAV()).toEqual({ success: false, error: message });
    expect(a.backup.getSyncStatus()).toMatchObject({ phase: 'error', error: message });
    expect(await titles(a)).toEqual(local);
    expect(dav.content).toBe(before);
    expect(dav.puts).toBe(0);
  });

  it("after a restore cut a sheet at the cap, the next sync keeps the server's longer sheet", async () => {
    const dav = new FakeDav();
    dav.content = backupOf({ id: 'big', title: '大', musicList: songs(CAP + 2, 'r') });
    const a = device(dav);
    expect(await a.backup.restoreFromWebDAV('overwrite')).toMatchObject({ success: true, leftOut: 2 });
    // An edit here would make the next sync a push of the cut sheet.
    await a.sheets.addMusic('favorite', [song('new')]);
    expect(await a.backup.syncWebDAV()).toMatchObject({ success: false });
    expect(dav.idsOf('大')?.length).toBe(CAP + 2);
    expect(dav.puts).toBe(0);
  });
});

describe('the cap on the number of sheets', () => {
  const CAP = 1000;
  const emptySheets = (count: number, prefix: string) =>
    Array.from({ length: count }, (_, i) => ({ id: `${prefix}${i}`, title: `${prefix}${i}`, musicList: [] }));
  const backupOf = (sheets: unknown[]) => JSON.stringify({ version: 1, musicSheets: sheets });

  it('a restore takes sheets up to the cap, the favourites always, and says how many it left out', async () => {
    const text = backupOf([
      ...emptySheets(CAP + 4, 's'),
      { id: 'favorite', title: '默认收藏', musicList: [song('f')] },
    ]);
    const a = device(new FakeDav(), {}, { readFile: async () => text });
    await a.sheets.createSheet({ title: '我的' });
    // The favourites and "我的" leave room for CAP - 2 of the file's other sheets.
    expect(await a.backup.restoreFromFile('/backup.json', 'append')).toEqual({
      success: true,
      sheetsCount: CAP - 1,
      songsCount: 1,
      sheetsLeftOut: 6,
    });
    const sheets = await a.sheets.getExportableSheets();
    expect(sheets).toHaveLength(CAP);
    expect(sheets.at(-1)?.title).toBe(`s${CAP - 3}`);
    expect((await titles(a))['默认收藏']).toEqual(['f']);
    await expect(a.sheets.createSheet({ title: '再一个' })).rejects.toThrow('歌单数量已达上限（1000）');
  });

  // A sync writes both sides: a list it cannot hold whole is refused, never cut.
  it.each([
    ['a pull', []],
    ['a merge', ['mine']],
  ])('%s of more sheets than the cap is refused and changes nothing', async (_, localSongs) => {
    const dav = new FakeDav();
    dav.content = backupOf(emptySheets(CAP, 'r'));
    const before = dav.content;
    const a = device(dav);
    if (localSongs.length > 0)
      await a.sheets.addMusic(
        (await a.sheets.createSheet({ title: '本地' })).id,
        localSongs.map((id) => song(id)),
      );
    const local = await titles(a);
    const result = await a.backup.syncWebDAV();
    expect(result).toMatchObject({ success: false, error: expect.stringContaining('超过上限 1000') });
    expect(await titles(a)).toEqual(local);
    expect(dav.content).toBe(before);
  });

  it('closing the dialog during the import ends the restore with nothing changed', async () => {
    const text = backupOf(
      Array.from({ length: 50 }, (_, i) => ({ id: `n${i}`, title: `新${i}`, musicList: [song(`n${i}`)] })),
    );
    const a = device(new FakeDav(), {}, { readFile: async () => text });
    await a.sheets.addMusic((await a.sheets.createSheet({ title: '留着' })).id, [song('k')]);
    const before = await titles(a);
    const seen: number[] = [];
    a.backup.onProgress(({ current }) => {
      seen.push(current);
      if (current === 3) a.backup.cancelRestore();
    });
    expect(await a.backup.restoreFromFile('/backup.json', 'overwrite')).toEqual({
      success: false,
      error: 'cancelled',
    });
    expect(Math.max(...seen)).toBeLessThan(50);
    expect(await titles(a)).toEqual(before);
  });
});
