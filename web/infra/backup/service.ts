import {
  FAVORITE_SHEET_ID,
  SHEET_COUNT_LIMIT,
  type ImportMode,
  type MusicSheetService,
} from '../music-sheet';
import {
  WEBDAV_BACKUP_PATH,
  backupFileName,
  NotJsonError,
  capSheets,
  countSongs,
  makeBackup,
  readBackup,
  tooLongToSync,
  type BackupDocument,
  type Descent,
} from './format';
import { sheetShapes, sheetsHash, type BackupSheet } from './hash';
import { CANCELLED, Cancellation } from './cancellation';
import { backupPieces, holdsPieces } from './pieces';
import { cameBack, mergeSheets, putBack, removalsSince } from './merge';
import { EMPTY_LIBRARY_NOTE, decideTrust, keptBackNote, lineageAfter } from './round-trust';
import {
  conditionsKept,
  fieldsDropped,
  readMergeBase,
  recordFieldsDropped,
  recordConditionsKept,
  readSyncMeta,
  serverKeyOf,
  writeSyncState,
  type KeyValue,
  type SyncDirection,
  type SyncMeta,
} from './sync-state';

export const BACKUP_KEY = '@infra/backup' as const;

export type SyncPhase = 'idle' | 'syncing' | 'success' | 'error';

export interface SyncStatus {
  phase: SyncPhase;
  lastSyncAt: number | null;
  lastDirection: SyncDirection | null;
  error?: string;
  /** What the last sync has to tell beyond its direction (kept-back removals, a doubtful read-back). */
  note?: string;
}

export interface RestoreProgress {
  current: number;
  total: number;
  sheetTitle: string;
}

export interface BackupResult {
  success: boolean;
  error?: string;
  sheetsCount?: number;
  songsCount?: number;
  direction?: SyncDirection;
  /** As SyncStatus.note. */
  note?: string;
  /** Songs past a sheet's cap that a restore left out (a sync leaves none out); absent when none were. */
  leftOut?: number;
  /** Sheets past the cap on the number of sheets that a restore left out; absent when none were. */
  sheetsLeftOut?: number;
}

type SheetAccess = Pick<
  MusicSheetService,
  | 'getExportableSheets'
  | 'getSheetMusicRaw'
  | 'importSheets'
  | 'applySyncedSheets'
  | 'onUserSheetsMutated'
  | 'getSyncMark'
  | 'setSyncMark'
>;

type Config = Record<string, unknown>;

/** Whether the user wants a restore to go on that would leave the library without a song. */
export type ConfirmEmpty = () => Promise<boolean>;

/** A server file's content: its text, or its bytes where they came apart from the reply. */
export type ServerBody = string | ArrayBuffer;

interface RemoteFile {
  body: ServerBody;
  etag: string | null;
}

/** What an upload sent: its text, or its UTF-8 pieces where it went as a request body. */
type Uploaded = string | Uint8Array[];

type GetReply =
  string | { content?: unknown; etag?: unknown; bodyTicket?: unknown; bodyPort?: unknown } | null | undefined;

type LockReply = { token?: string; busy?: boolean } | null;
type TestReply = boolean | { ok: boolean; reason?: string } | null;

export interface BackupDeps {
  sheets: () => SheetAccess;
  fetchConfig: () => Promise<Config>;
  onConfigUpdate: (listener: (patch: Config) => void) => void;
  invoke: <T>(command: string, args: Record<string, unknown>) => Promise<T>;
  readFile: (path: string) => Promise<string | null>;
  /** The backup in a file, read off the window's thread; null where it cannot be read that way. */
  readBackupOffThread?: (path: string, now: number) => Promise<BackupDocument | null>;
  /**
   * The backup in a server's answer, read off the window's thread (bytes given are gone here);
   * null where it cannot be read that way.
   */
  readServerBackupOffThread?: (body: ServerBody, now: number) => Promise<BackupDocument | null>;
  /**
   * Where the shell hands an answer's content over apart from its reply (see webdav_get's
   * `bodyApart`), what fetches it as bytes; absent or undefined where it does not.
   */
  answerFetcher?: () => ((ticket: string, port?: number) => Promise<ArrayBuffer>) | undefined;
  /** Where the shell carries a call's content as its request body, what makes such a call. */
  bodySender?: () =>
    | ((command: string, args: Record<string, unknown>, body: readonly Uint8Array[]) => Promise<unknown>)
    | undefined;
  writeFile: (path: string, text: string) => Promise<boolean>;
  /** Where the shell carries request bodies, what writes a file from UTF-8 pieces. */
  bodyWriter?: () => ((path: string, body: readonly Uint8Array[]) => Promise<boolean>) | undefined;
  storage: KeyValue;
  visibility: { hidden: () => boolean; onChange: (listener: () => void) => void };
  now: () => number;
  sleep: (ms: number) => Promise<void>;
  /** A number in [0, 1) that spreads the retries of devices racing each other; Math.random by default. */
  random?: () => number;
}

export const NOT_COMPLETE = 'webdav_data_not_complete';
export const NOT_EXIST = 'webdav_backup_file_not_exist';
const WRITE_FAILED = '写入备份文件失败';
const READ_FAILED = '读取备份文件失败';
const CONNECT_FAILED = 'WebDAV 连接失败';
const PRECONDITION_FAILED = /HTTP 412\b/;
const LOCKED_TOO_LONG = 'WebDAV 备份文件正被其他设备锁定，请稍后再试';
// Why a sync gave up after its last try. Each try that could not finish changed nothing here and
// left other devices' uploads on the server, so the next sync carries on from there.
const SYNC_RACE_LOST = '其他设备正在同时同步，多次重试仍未完成；本地歌单未改动，请稍后再试';
const EDITED_DURING_SYNC = '同步期间歌单一直在改动，多次重试仍未完成；本地歌单未改动，请稍后再试';
const UNREADABLE_REMOTE =
  '服务器上的备份文件不完整，无法读取；本地和服务器上的歌单都未改动。请稍后再试；如一直如此，可在一台设备上使用「备份到 WebDAV」重新上传';
const NOT_A_BACKUP_ON_SERVER = '服务器返回的内容不是备份文件，本地歌单未改动';
const UPLOAD_NOT_KEPT = '服务器未保存上传的备份文件，本地歌单未改动，请稍后再试';
// With this device's lock held no other device uploads: a 412 then is the server's own doing, as
// a server does whose file's version (ETag) changes from one read to the next. Waiting does not
// help; a backup by hand sends no version, and a restore by hand needs none.
const REFUSED_UNDER_LOCK =
  '此 WebDAV 服务器无法保持备份文件的版本（按版本上传每次都被拒绝，HTTP 412），因此无法自动同步；本地和服务器上的歌单都未改动。可改用「备份到 WebDAV」上传、「从 WebDAV 恢复」取回（手动，不合并），或换用能保持文件版本（ETag）的 WebDAV 服务器';
const WEAK_ETAGS =
  '服务器只给出弱 ETag，多次重试仍无法确认备份文件的版本；本地和服务器上的歌单都未改动，请稍后再试';
const CONDITIONS_IGNORED =
  '此 WebDAV 服务器不遵守条件上传（If-Match），同步可能覆盖其他设备的歌单，因此不进行同步；本地和服务器上的歌单都未改动。仍可手动备份到 WebDAV 或从 WebDAV 恢复';
const SYNC_CANCELLED = '已取消';
// The host reads no answer past 64 MiB: a larger backup could never be read back, by this device
// or any other, and would have replaced a file that can.
export const MAX_BACKUP_BYTES = 64 * 1024 * 1024;
function tooLargeToUpload(bytes: number): string {
  const mib = (bytes / (1024 * 1024)).toFixed(1);
  return `备份有 ${mib} MiB，超过可读回的上限 64 MiB，未上传；服务器上的备份文件未改动`;
}
// Where a server's uploads are seen to keep their conditions: an upload over a version that never
// existed must be refused (412). It goes to a file of its own, never over the backup.
const CONDITION_CHECK_PATH = '/UlvoPlayer/.ulvo-condition-check';
const NEVER_MATCHES = '"ulvo-condition-check"';

const DEBOUNCE_MS = 3000;
const FOLLOW_UP_MS = 800;
const PERIODIC_MS = 300_000;
// Another device uploaded between this sync's read and its upload: read again and merge again.
// Apache never matches an ETag it marked weak (a file changed within the last second), so the
// next try waits until that second is over. Two devices started together keep the same pace and
// can keep overwriting each other's uploads; a random pause that grows with each try sets them
// apart, so one gets through and the other merges after it.
const SYNC_ATTEMPTS = 10;
const RETRY_PAUSE_MS = 300;
const WEAK_ETAG_PAUSE_MS = 1100;
const RETRY_SPREAD_MS = 400;
// While another device syncs it holds the server's lock; wait for it. A lock its device never
// released ends on the server after 60 s, so the wait is longer than that.
const LOCK_PAUSE_MS = 500;
const LOCK_WAITS = 180;
// A server may check an upload's condition and write as two steps, grant locks it does not
// enforce, or answer an upload with success and keep the old file: so another device's upload
// over the same version can land just after this one, or this one never land. Read the file back
// a moment later and count the round as synced only when it still holds this upload.
const SETTLE_MS = 1000;

interface Credentials {
  url: string;
  username: string;
  password: string;
}

// What the user can do about a sheet count past the cap: only a backup by hand replaces the
// server's file with fewer sheets (a sync keeps what either side has).
const FEWER_SHEETS = '可在一台设备上删除部分歌单后使用「备份到 WebDAV」替换服务器上的备份';

function tooManySheetsOnServer(count: number): string {
  return `服务器上的备份有 ${count} 个歌单，超过上限 ${SHEET_COUNT_LIMIT}，无法同步；本地和服务器上的歌单都未改动。${FEWER_SHEETS}`;
}

function tooManySheetsToSync(count: number): string {
  return `合并后歌单数量（${count}）超过上限 ${SHEET_COUNT_LIMIT}，无法同步；本地和服务器上的歌单都未改动。${FEWER_SHEETS}`;
}

// A sync takes its sheets in only at the very end: a failure on the way leaves the library as it
// was. The server's and the connection's own failures say what went wrong; this adds what changed
// and what the user can do.
function syncFailureText(message: string): string {
  const unchanged = `${message}；本地歌单未改动`;
  if (/HTTP 507\b/.test(message))
    return `${unchanged}，服务器空间不足时上传不会保存。请清理服务器上的空间后再同步`;
  if (/HTTP 5\d\d\b/.test(message)) return `${unchanged}。请稍后再同步；如一直如此，请联系服务器的管理员`;
  if (/^(连接中断|连接超时)/.test(message)) return `${unchanged}。请稍后再同步`;
  return message;
}

// Said on every device that had taken the removals in, the one that made them among them.
function cameBackNote(count: number): string {
  return `${count} 首已删除的歌曲被另一台设备放回了服务器（它无法确认这些删除：太久没有同步、歌单文件曾被修复或恢复，或尚未更新），现已回到本设备；如确要删除，请在本设备上再次删除后同步`;
}

function repairedOnServerNote(count: number): string {
  return `服务器上的备份中有 ${count} 个歌单与其他歌单编号重复（文件曾损坏），已将它们的歌曲合并到同一歌单，并上传了修复后的备份`;
}

const UNCONFIRMED_NOTE =
  '已上传本地歌单；上传后服务器一度读回了不同的内容（此地址后可能有多台服务器或缓存），再次读取时服务器已保存此次上传';

// A round whose earlier upload was read back as something else, and whose later read found the
// server holding this library: what happened is an upload, not a round with nothing to do.
function afterUnconfirmedUpload(
  outcome: Extract<Attempt, { kind: 'done' }>,
): Extract<Attempt, { kind: 'done' }> {
  const direction = outcome.direction === 'noop' ? 'push' : outcome.direction;
  const note = outcome.note ? `${UNCONFIRMED_NOTE}。${outcome.note}` : UNCONFIRMED_NOTE;
  return { ...outcome, direction, note };
}

export function errorMessage(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

type Attempt =
  | { kind: 'done'; direction: SyncDirection; sheets: BackupSheet[]; descent: Descent; note?: string }
  | { kind: 'again'; pauseMs: number; reason: string; unconfirmed?: boolean };

// A server without locks lets a read meet another device's upload half written: a backup that
// ends before its JSON does is to be read again a moment later. Any other text (a login page, a
// listing) and a whole document outside the backup shape are refused at once.
async function readServerBackup(read: Promise<BackupDocument>): Promise<BackupDocument | Attempt> {
  try {
    return await read;
  } catch (error) {
    const reason = serverReadFailure(error);
    if (!(error instanceof NotJsonError) || !error.cutOff) throw new Error(reason, { cause: error });
    return { kind: 'again', pauseMs: RETRY_PAUSE_MS, reason };
  }
}

// Why a server's file was not taken in; the parser's own words go to the log.
function serverReadFailure(error: unknown): string {
  if (!(error instanceof NotJsonError)) return errorMessage(error);
  console.warn('[backup] the server file is not JSON:', error.detail);
  return error.cutOff ? UNREADABLE_REMOTE : NOT_A_BACKUP_ON_SERVER;
}

// The user's sheets to a file or a WebDAV server and back, and the automatic two-way sync.
export class BackupService {
  private config: Config = {};
  private status: SyncStatus;
  private readonly statusListeners = new Set<(status: SyncStatus) => void>();
  private readonly progressListeners = new Set<(progress: RestoreProgress) => void>();
  private running: Promise<BackupResult> | null = null;
  private followUp = false;
  private debounce: ReturnType<typeof setTimeout> | null = null;
  private autoSyncSetUp = false;
  private syncCancel: Cancellation | null = null;
  private restoreCancel: Cancellation | null = null;

  constructor(private readonly deps: BackupDeps) {
    const meta = readSyncMeta(deps.storage);
    this.status = {
      phase: 'idle',
      lastSyncAt: meta?.lastSyncAt ?? null,
      lastDirection: meta?.lastDirection ?? null,
    };
    deps.onConfigUpdate((patch) => {
      this.config = { ...this.config, ...patch };
      if (patch['backup.webdav.autoSync'] === false) this.cancelDebounce();
    });
  }

  // ---- files ----

  async backupToFile(path: string): Promise<BackupResult> {
    try {
      const sheets = await this.localSheets();
      if (!(await this.writeBackup(path, sheets))) return { success: false, error: WRITE_FAILED };
      return { success: true, sheetsCount: sheets.length, songsCount: countSongs(sheets) };
    } catch (error) {
      return { success: false, error: errorMessage(error) };
    }
  }

  /**
   * `confirmEmpty`: asked before an overwrite with a backup that holds no song, which would leave
   * the library empty; declined, the restore ends as cancelled with nothing changed.
   */
  async restoreFromFile(path: string, mode: ImportMode, confirmEmpty?: ConfirmEmpty): Promise<BackupResult> {
    const cancel = this.beginRestore();
    try {
      const backup = await cancel
        .run(() => this.readBackupFile(path))
        .catch((error: unknown) => {
          if (error instanceof NotJsonError) console.warn('[backup] the file is not JSON:', error.detail);
          throw error;
        });
      if (backup === null) return { success: false, error: READ_FAILED };
      const result = await this.importBackup(backup, mode, cancel, confirmEmpty);
      this.onUserSheetsChanged();
      return { success: true, ...result };
    } catch (error) {
      return { success: false, error: errorMessage(error) };
    }
  }

  // As an upload: made in pieces and written as a request body where the shell carries one.
  private async writeBackup(path: string, sheets: BackupSheet[]): Promise<boolean> {
    const write = this.deps.bodyWriter?.();
    if (write) return write(path, await backupPieces(sheets, this.deps.now()));
    return this.deps.writeFile(path, JSON.stringify(makeBackup(sheets, this.deps.now())));
  }

  // ---- WebDAV by hand ----

  async backupToWebDAV(): Promise<BackupResult> {
    try {
      await this.refreshConfig();
      const credentials = this.credentials();
      if (!credentials) return { success: false, error: NOT_COMPLETE };
      const sheets = await this.localSheets();
      // Made from the file this device last synced with, where the library is still the one that
      // sync marked: devices still at that file take it. A library repaired, restored or reset
      // since is not provably made from it, and names no making: other devices merge it.
      const known = this.knownRecord(credentials);
      const mark = await this.deps.sheets().getSyncMark();
      const proven = known !== null && mark === known.lastSyncHash;
      const descent: Descent = {
        generation: (known?.generation ?? 0) + 1,
        lineage: proven ? lineageAfter(known.lastSyncHash, known.lineage) : [],
      };
      const content = await this.uploadContent(sheets, descent);
      const held = await this.withLock(credentials, null, async (token) => {
        await this.put(credentials, content, token ? { lockToken: token } : {}, null);
        return this.serverHolds(credentials, content, sheets, null);
      });
      // Recorded as synced, a backup the server dropped would make the next sync pull its old file.
      if (!held) return { success: false, error: UPLOAD_NOT_KEPT };
      await this.recordSync(credentials, sheets, 'push', descent);
      return { success: true, sheetsCount: sheets.length, songsCount: countSongs(sheets) };
    } catch (error) {
      return { success: false, error: errorMessage(error) };
    }
  }

  /** `confirmEmpty` as for restoreFromFile. */
  async restoreFromWebDAV(mode: ImportMode, confirmEmpty?: ConfirmEmpty): Promise<BackupResult> {
    const cancel = this.beginRestore();
    try {
      await this.refreshConfig();
      const credentials = this.credentials();
      if (!credentials) return { success: false, error: NOT_COMPLETE };
      const file = await this.readRemote(credentials, cancel);
      if (file === null || isEmptyFile(file.body)) return { success: false, error: NOT_EXIST };
      const backup = await cancel
        .run(() => this.readServerBody(file.body))
        .catch((error: unknown) => {
          throw new Error(serverReadFailure(error), { cause: error });
        });
      const result = await this.importBackup(backup, mode, cancel, confirmEmpty);
      // The server's sheets are now all here: the next sync sees only what changes after this,
      // and with "append" the sheets that were here before go up instead of being pulled away.
      // Sheets the cap left out are not here: recorded, they would count as deleted here.
      await this.recordSync(
        credentials,
        takenSheets(backup.sheets, result.sheetsLeftOut ?? 0),
        mode === 'overwrite' ? 'pull' : 'merge',
        { generation: backup.generation, lineage: backup.lineage },
      );
      return { success: true, ...result };
    } catch (error) {
      return { success: false, error: errorMessage(error) };
    }
  }

  async testWebDAV(): Promise<BackupResult> {
    try {
      await this.refreshConfig();
      const credentials = this.credentials();
      if (!credentials) return { success: false, error: NOT_COMPLETE };
      const reply = await this.deps.invoke<TestReply>('webdav_test', { ...credentials, withReason: true });
      if (reply === true || (typeof reply === 'object' && reply?.ok)) return { success: true };
      const reason = typeof reply === 'object' && reply?.reason ? reply.reason : null;
      return { success: false, error: reason ?? CONNECT_FAILED };
    } catch (error) {
      return { success: false, error: errorMessage(error) };
    }
  }

  // ---- sync ----

  syncWebDAV(): Promise<BackupResult> {
    if (this.running) {
      this.followUp = true;
      return this.running;
    }
    const run = this.runSync().finally(() => {
      this.running = null;
      if (!this.followUp) return;
      this.followUp = false;
      if (this.autoSyncOn()) this.scheduleSync(FOLLOW_UP_MS);
    });
    this.running = run;
    return run;
  }

  /** Ends the running sync now (a slow server holds it); nothing it has not finished is kept. */
  cancelSync(): void {
    this.syncCancel?.cancel();
  }

  /** Ends a restore, while it reads its file or download or takes its sheets in; nothing is changed. */
  cancelRestore(): void {
    this.restoreCancel?.cancel();
  }

  getSyncStatus(): SyncStatus {
    return { ...this.status };
  }

  onSyncStatus(listener: (status: SyncStatus) => void): () => void {
    this.statusListeners.add(listener);
    return () => this.statusListeners.delete(listener);
  }

  onProgress(listener: (progress: RestoreProgress) => void): () => void {
    this.progressListeners.add(listener);
    return () => this.progressListeners.delete(listener);
  }

  async initAutoSync(): Promise<void> {
    if (!this.autoSyncSetUp) {
      this.autoSyncSetUp = true;
      await this.refreshConfig();
      this.deps.sheets().onUserSheetsMutated(() => this.onUserSheetsChanged());
      this.deps.visibility.onChange(() => {
        if (!this.deps.visibility.hidden() || !this.debounce) return;
        this.cancelDebounce();
        void this.syncWebDAV();
      });
      setInterval(() => {
        if (this.autoSyncOn() && !this.deps.visibility.hidden() && !this.running && this.credentials())
          void this.syncWebDAV();
      }, PERIODIC_MS);
    }
    if (this.autoSyncOn() && this.credentials()) await this.syncWebDAV();
  }

  /** The file name offered when saving a backup. */
  defaultFileName(): string {
    return backupFileName(new Date(this.deps.now()));
  }

  // ---- inside ----

  private async runSync(): Promise<BackupResult> {
    const cancel = new Cancellation((id) => this.endRequest(id));
    this.syncCancel = cancel;
    try {
      return await this.runSyncWith(cancel);
    } finally {
      if (this.syncCancel === cancel) this.syncCancel = null;
    }
  }

  private async runSyncWith(cancel: Cancellation): Promise<BackupResult> {
    this.cancelDebounce();
    this.setStatus({
      phase: 'syncing',
      lastSyncAt: this.status.lastSyncAt,
      lastDirection: this.status.lastDirection,
    });
    try {
      await this.refreshConfig();
      const credentials = this.credentials();
      if (!credentials) {
        this.setError(NOT_COMPLETE);
        return { success: false, error: NOT_COMPLETE };
      }
      // A library too large to read back is refused before the server is touched; a merge only
      // adds to it.
      await this.uploadContent(await this.localSheets(), { generation: 0, lineage: [] });
      await this.checkConditions(credentials, cancel);
      // An earlier try of this round uploaded, and the server read back something else.
      let unconfirmed = false;
      for (let attempt = 1; ; attempt += 1) {
        const outcome = await this.withLock(credentials, cancel, (token) =>
          this.syncAttempt(credentials, token, cancel),
        );
        if (outcome.kind === 'done') {
          const done = unconfirmed ? afterUnconfirmedUpload(outcome) : outcome;
          await this.recordSync(credentials, done.sheets, done.direction, done.descent, done.note);
          return {
            success: true,
            direction: done.direction,
            sheetsCount: done.sheets.length,
            songsCount: countSongs(done.sheets),
            ...(done.note ? { note: done.note } : {}),
          };
        }
        unconfirmed ||= outcome.unconfirmed === true;
        if (attempt >= SYNC_ATTEMPTS) throw new Error(outcome.reason);
        const spread = Math.floor((this.deps.random ?? Math.random)() * RETRY_SPREAD_MS * attempt);
        await cancel.run(() => this.deps.sleep(outcome.pauseMs + spread));
      }
    } catch (error) {
      const message = cancel.cancelled ? SYNC_CANCELLED : syncFailureText(errorMessage(error));
      this.setError(message);
      return { success: false, error: message };
    }
  }

  // A server that stores an upload whatever its If-Match says lets two devices' uploads replace
  // each other unseen, lock or no lock: no sync is safe there. Checked once per server that passes.
  private async checkConditions(credentials: Credentials, cancel: Cancellation): Promise<void> {
    const serverKey = serverKeyOf(credentials.url, credentials.username);
    if (conditionsKept(this.deps.storage, serverKey)) return;
    try {
      await this.dav(cancel, 'webdav_put', {
        ...credentials,
        path: CONDITION_CHECK_PATH,
        content: '{}',
        ifMatch: NEVER_MATCHES,
      });
    } catch (error) {
      if (!PRECONDITION_FAILED.test(errorMessage(error))) throw error;
      recordConditionsKept(this.deps.storage, serverKey);
      return;
    }
    throw new Error(CONDITIONS_IGNORED);
  }

  // The record of the last sync with this server and user, null for another server.
  private knownRecord(credentials: Credentials): SyncMeta | null {
    const meta = readSyncMeta(this.deps.storage);
    const serverKey = serverKeyOf(credentials.url, credentials.username);
    return meta !== null && meta.serverKey === serverKey ? meta : null;
  }

  // One read, merge and upload. With the server's lock held (`token`), no other device uploads in
  // between; a server without locks gets uploads conditional on the version read.
  private async syncAttempt(
    credentials: Credentials,
    token: string | null,
    cancel: Cancellation,
  ): Promise<Attempt> {
    const seen = { repaired: 0, cameBack: 0 };
    const outcome = await this.roundAttempt(credentials, token, cancel, seen);
    if (outcome.kind !== 'done') return outcome;
    const told = [
      seen.repaired > 0 ? repairedOnServerNote(seen.repaired) : '',
      seen.cameBack > 0 && outcome.direction !== 'noop' ? cameBackNote(seen.cameBack) : '',
      outcome.note ?? '',
    ].filter(Boolean);
    return told.length > 0 ? { ...outcome, note: told.join('。') } : outcome;
  }

  private async roundAttempt(
    credentials: Credentials,
    token: string | null,
    cancel: Cancellation,
    seen: { repaired: number; cameBack: number },
  ): Promise<Attempt> {
    const meta = this.knownRecord(credentials);
    const mark = await this.deps.sheets().getSyncMark();
    const local = await this.localSheets();
    const localHash = sheetsHash(local);
    const read = await this.readRemote(credentials, cancel);
    // Locking a file that is not there yet leaves an empty one: that is no backup.
    const remoteFile = read && !isEmptyFile(read.body) ? read : null;
    const parsed = remoteFile
      ? await readServerBackup(cancel.run(() => this.readServerBody(remoteFile.body)))
      : null;
    if (parsed && 'kind' in parsed) return parsed;
    const backup = parsed;
    // Unlike a restore, a sync may not cut a sheet at the cap: the cut sheet would go up next.
    if (backup?.overfullTitle != null) throw new Error(tooLongToSync(backup.overfullTitle));
    const remote = backup?.sheets ?? [];
    // A file whose sheets were joined on the way in goes back up repaired, whatever else the
    // round finds: other devices could not read it as it is.
    const repaired = backup?.mergedDuplicates ?? 0;
    seen.repaired = repaired;
    // Sheets past the cap on their number cannot all be here; one left out would go as deleted.
    const remoteSheets = remote.filter((sheet) => sheet.id !== FAVORITE_SHEET_ID).length + 1;
    if (remoteSheets > SHEET_COUNT_LIMIT) throw new Error(tooManySheetsOnServer(remoteSheets));
    const remoteHash = sheetsHash(remote);
    const remoteGeneration = backup?.generation ?? 0;
    const remoteDescent: Descent = { generation: remoteGeneration, lineage: backup?.lineage ?? [] };
    // The last sync's record tells deletions from additions only where it describes both sides
    // (see decideTrust); otherwise the two sides are merged as they are, and nothing is deleted.
    const trust = decideTrust({
      record: meta ? { hash: meta.lastSyncHash, generation: meta.generation } : null,
      mark,
      localSongs: countSongs(local),
      remote: backup
        ? {
            hash: remoteHash,
            writtenHash: backup.writtenHash,
            generation: remoteGeneration,
            lineage: backup.lineage,
            songs: countSongs(remote),
          }
        : null,
    });
    const base = trust.trusted && meta ? meta.lastSyncHash : null;
    const knownBase = meta ? readMergeBase(this.deps.storage, meta) : null;
    seen.cameBack = backup && knownBase ? cameBack(local, remote, knownBase, backup.restored) : 0;
    const descent: Descent = {
      generation: Math.max(remoteGeneration, meta?.generation ?? 0) + 1,
      lineage: lineageAfter(backup ? remoteHash : null, backup?.lineage ?? []),
    };
    // A server file without a song never empties a library that has some: whatever emptied it
    // (another program, a damaged upload, a wipe elsewhere), both sides are kept.
    const emptying = countSongs(remote) === 0 && countSongs(local) > 0;
    // Upload only over the version read here, or only where there is none yet. A server may hand
    // out locks without keeping other devices to them: the lock is an extra guard, never the only
    // one.
    const versionCondition = read ? (read.etag ? { ifMatch: read.etag } : {}) : { ifNoneExists: true };
    const condition = token ? { ...versionCondition, lockToken: token } : versionCondition;
    const weak = read?.etag?.startsWith('W/') === true;
    const again = (reason: string): Extract<Attempt, { kind: 'again' }> => ({
      kind: 'again',
      reason,
      pauseMs: weak ? WEAK_ETAG_PAUSE_MS : RETRY_PAUSE_MS,
    });
    // Why an upload did not land, in what this device can tell of it: only without a lock may
    // another device have been uploading at the same time.
    const raceLost = (): Attempt => {
      if (weak) return again(WEAK_ETAGS);
      return again(token ? REFUSED_UNDER_LOCK : SYNC_RACE_LOST);
    };
    const notKept = (): Attempt => ({
      ...again(token ? UPLOAD_NOT_KEPT : SYNC_RACE_LOST),
      unconfirmed: true,
    });

    const upload = async (sheets: BackupSheet[], restored: string[] = []): Promise<Attempt | null> => {
      const content = await this.uploadContent(
        sheets,
        restored.length > 0 ? { ...descent, restored } : descent,
      );
      try {
        await this.put(credentials, content, condition, cancel);
      } catch (error) {
        if (PRECONDITION_FAILED.test(errorMessage(error))) return raceLost();
        throw error;
      }
      // Whatever the server answered, the round counts only once it is seen to hold the upload.
      return (await this.serverHolds(credentials, content, sheets, cancel)) ? null : notKept();
    };
    const pushed = async (sheets: BackupSheet[], direction: SyncDirection): Promise<Attempt> =>
      (await upload(sheets)) ?? { kind: 'done', direction, sheets, descent };
    // Sheets edited while this sync talked to the server must not be replaced: sync again.
    const apply = async (sheets: BackupSheet[]): Promise<boolean> => {
      cancel.throwIfCancelled();
      if (sheetsHash(await this.localSheets()) !== localHash) return false;
      await this.deps.sheets().applySyncedSheets(sheets);
      return true;
    };
    // A user who emptied the library hears that the server's backup is not emptied by a sync.
    const emptiedNote = !trust.trusted && trust.why === 'library-empty' ? { note: EMPTY_LIBRARY_NOTE } : {};
    const pulled = async (): Promise<Attempt> =>
      (await apply(remote))
        ? { kind: 'done', direction: 'pull', sheets: remote, descent: remoteDescent, ...emptiedNote }
        : again(EDITED_DURING_SYNC);
    if (!backup || (remote.length === 0 && backup.writtenCount > 0)) {
      if (remoteFile && local.every((s) => s.id === FAVORITE_SHEET_ID && s.musicList.length === 0))
        return { kind: 'done', direction: 'noop', sheets: local, descent: remoteDescent };
      return pushed(local, 'push');
    }
    if (localHash === remoteHash)
      return repaired > 0
        ? pushed(local, 'push')
        : { kind: 'done', direction: 'noop', sheets: local, descent: remoteDescent };
    if (repaired === 0) {
      if (!emptying && base !== null && base === localHash) return pulled();
      if (base !== null && (base === remoteHash || base === backup.writtenHash)) return pushed(local, 'push');
      if (base === null && local.length <= 1 && countSongs(local) === 0) return pulled();
    }

    // The removals the record would have carried, were it trusted, are kept back and told; those
    // of the server's side go back up named, so that the device that made them is told.
    const recordBase = knownBase;
    const restored = !trust.trusted && recordBase ? putBack(local, remote, recordBase) : [];
    const keptNote = (): string | null => {
      if (trust.trusted || recordBase === null) return null;
      const dropsFields =
        (trust.why === 'server-unversioned' || trust.why === 'server-unnamed') &&
        fieldsDropped(this.deps.storage, serverKeyOf(credentials.url, credentials.username));
      return keptBackNote(
        dropsFields ? 'server-drops-fields' : trust.why,
        removalsSince(local, remote, recordBase),
      );
    };
    // The union of two full sheets may pass the cap: then neither side can hold the merge.
    const { sheets: merged, overfullTitle } = capSheets(
      mergeSheets(local, remote, trust.trusted && !emptying ? recordBase : null),
    );
    if (overfullTitle !== null) throw new Error(tooLongToSync(overfullTitle));
    const userSheets = merged.filter((sheet) => sheet.id !== FAVORITE_SHEET_ID).length + 1;
    if (userSheets > SHEET_COUNT_LIMIT) throw new Error(tooManySheetsToSync(userSheets));
    const mergedHash = sheetsHash(merged);
    const uploads = mergedHash !== remoteHash || repaired > 0;
    if (uploads) {
      const failed = await upload(merged, restored);
      if (failed) return failed;
    }
    if (mergedHash !== localHash && !(await apply(merged))) return again(EDITED_DURING_SYNC);
    const note = keptNote();
    return {
      kind: 'done',
      direction: 'merge',
      sheets: merged,
      descent: uploads ? descent : remoteDescent,
      ...(note ? { note } : {}),
    };
  }

  private async withLock<T>(
    credentials: Credentials,
    cancel: Cancellation | null,
    work: (token: string | null) => Promise<T>,
  ): Promise<T> {
    const token = await this.lock(credentials, cancel);
    try {
      return await work(token);
    } finally {
      // A cancelled run ends now; its lock is released in the background (or ends by itself).
      if (token && cancel?.cancelled) void this.unlock(credentials, token);
      else if (token) await this.unlock(credentials, token);
    }
  }

  // The lock's token, or null from a server that does not lock.
  private async lock(credentials: Credentials, cancel: Cancellation | null): Promise<string | null> {
    for (let wait = 0; ; wait += 1) {
      const reply = await this.dav<LockReply>(cancel, 'webdav_lock', {
        ...credentials,
        path: WEBDAV_BACKUP_PATH,
      });
      if (reply?.token) return reply.token;
      if (!reply?.busy) return null;
      if (wait >= LOCK_WAITS) throw new Error(LOCKED_TOO_LONG);
      await (cancel ? cancel.run(() => this.deps.sleep(LOCK_PAUSE_MS)) : this.deps.sleep(LOCK_PAUSE_MS));
    }
  }

  // The server's file, null where there is none. Where the shell can, its content comes apart
  // from the reply as bytes: tens of megabytes of reply are otherwise parsed on the window's thread.
  private async readRemote(
    credentials: Credentials,
    cancel: Cancellation | null,
  ): Promise<RemoteFile | null> {
    const fetchAnswer = this.deps.answerFetcher?.();
    const reply = await this.dav<GetReply>(cancel, 'webdav_get', {
      ...credentials,
      path: WEBDAV_BACKUP_PATH,
      withEtag: true,
      ...(fetchAnswer ? { bodyApart: true } : {}),
    });
    if (reply === null || reply === undefined) return null;
    if (typeof reply === 'string') return { body: reply, etag: null };
    const etag = typeof reply.etag === 'string' ? reply.etag : null;
    if (typeof reply.content === 'string') return { body: reply.content, etag };
    const { bodyTicket: ticket, bodyPort: port } = reply;
    if (typeof ticket !== 'string' || !fetchAnswer) throw new Error(READ_FAILED);
    const fetchBody = () => fetchAnswer(ticket, typeof port === 'number' ? port : undefined);
    const body = await (cancel ? cancel.run(fetchBody) : fetchBody());
    return { body, etag };
  }

  // Whether the server still holds what this sync uploaded, a moment after the upload.
  // A server may store the document in its own layout (spaces, key order, escapes): then the
  // sheets read back are compared with those sent.
  private async serverHolds(
    credentials: Credentials,
    uploaded: Uploaded,
    sheets: readonly BackupSheet[],
    cancel: Cancellation | null,
  ): Promise<boolean> {
    await (cancel ? cancel.run(() => this.deps.sleep(SETTLE_MS)) : this.deps.sleep(SETTLE_MS));
    const read = await this.readRemote(credentials, cancel);
    if (read === null || isEmptyFile(read.body)) return false;
    if (await sameBytes(read.body, uploaded)) return true;
    const sent = sheetsHash(sheets);
    try {
      const back = await this.readServerBody(read.body);
      const held = back.writtenHash === sent || sheetsHash(back.sheets) === sent;
      // The sheets kept and the upload count gone: the server drops what it does not know, and
      // later rounds that cannot trust its file say so rather than blame a device.
      if (held && back.generation === 0 && /"generation":/.test(firstBytes(uploaded)))
        recordFieldsDropped(this.deps.storage, serverKeyOf(credentials.url, credentials.username));
      return held;
    } catch {
      return false;
    }
  }

  // A WebDAV command; under a cancellation it is named so that cancelling ends it on the host.
  private dav<T>(cancel: Cancellation | null, command: string, args: Record<string, unknown>): Promise<T> {
    if (!cancel) return this.deps.invoke<T>(command, args);
    return cancel.run((requestId) => this.deps.invoke<T>(command, { ...args, requestId }));
  }

  private endRequest(requestId: string): void {
    this.deps.invoke('cancel_http_request', { requestId }).catch((error: unknown) => {
      console.error('[backup] cancel failed:', error);
    });
  }

  private beginRestore(): Cancellation {
    this.restoreCancel?.cancel();
    const cancel = new Cancellation((id) => this.endRequest(id));
    this.restoreCancel = cancel;
    return cancel;
  }

  // A lock that cannot be released ends on the server by itself; the sync's result stands.
  private async unlock(credentials: Credentials, token: string): Promise<void> {
    try {
      await this.deps.invoke('webdav_unlock', { ...credentials, path: WEBDAV_BACKUP_PATH, token });
    } catch (error) {
      console.error('[backup] unlock failed:', error);
    }
  }

  // The backup of the sheets as it will be uploaded: in pieces between which the window runs
  // where the shell carries request bodies, else its text. Refused, before anything reaches the
  // server, when larger than what can be read back.
  private async uploadContent(sheets: BackupSheet[], descent: Descent): Promise<Uploaded> {
    if (this.deps.bodySender?.()) {
      const pieces = await backupPieces(sheets, this.deps.now(), descent);
      const bytes = pieces.reduce((sum, piece) => sum + piece.length, 0);
      if (bytes > MAX_BACKUP_BYTES) throw new Error(tooLargeToUpload(bytes));
      return pieces;
    }
    const content = JSON.stringify(makeBackup(sheets, this.deps.now(), descent));
    const bytes = new TextEncoder().encode(content).length;
    if (bytes > MAX_BACKUP_BYTES) throw new Error(tooLargeToUpload(bytes));
    return content;
  }

  // Uploads a backup made by uploadContent, as the call's body where it is in pieces.
  private async put(
    credentials: Credentials,
    content: Uploaded,
    condition: Record<string, unknown>,
    cancel: Cancellation | null,
  ): Promise<void> {
    const args = { ...credentials, ...condition, path: WEBDAV_BACKUP_PATH };
    const send = this.deps.bodySender?.();
    if (typeof content !== 'string' && send) {
      const upload = (more: Record<string, unknown>) =>
        send('webdav_put_body', { ...args, ...more }, content);
      await (cancel ? cancel.run((requestId) => upload({ requestId })) : upload({}));
      return;
    }
    const text = typeof content === 'string' ? content : new TextDecoder().decode(joinPieces(content));
    await this.dav(cancel, 'webdav_put', { ...args, content: text });
  }

  // The record and the library's mark name the same state: the record is trusted only while the
  // sheet file, as saved, carries its mark (see syncAttempt).
  private async recordSync(
    credentials: Credentials,
    sheets: BackupSheet[],
    direction: SyncDirection,
    descent: Descent,
    note?: string,
  ): Promise<void> {
    const now = this.deps.now();
    const hash = writeSyncState(
      this.deps.storage,
      {
        serverKey: serverKeyOf(credentials.url, credentials.username),
        lastSyncAt: now,
        lastDirection: direction,
        generation: descent.generation,
        lineage: [...descent.lineage],
      },
      sheetShapes(sheets),
    );
    await this.deps.sheets().setSyncMark(hash);
    this.setStatus({
      phase: 'success',
      lastSyncAt: now,
      lastDirection: direction,
      ...(note ? { note } : {}),
    });
  }

  private async importBackup(
    backup: BackupDocument,
    mode: ImportMode,
    cancel: Cancellation,
    confirmEmpty?: ConfirmEmpty,
  ) {
    cancel.throwIfCancelled();
    // A file of nothing but the legacy radio sheet has nothing to take in, and replaces nothing.
    if (backup.sheets.length === 0 && backup.writtenCount > 0) return { sheetsCount: 0, songsCount: 0 };
    if (mode === 'overwrite' && countSongs(backup.sheets) === 0 && confirmEmpty) {
      if (!(await cancel.run(() => confirmEmpty()))) throw new Error(CANCELLED);
    }
    let imported: Awaited<ReturnType<SheetAccess['importSheets']>>;
    try {
      imported = await this.deps
        .sheets()
        .importSheets(
          backup.sheets,
          mode,
          (current, total, sheetTitle) => this.emitProgress({ current, total, sheetTitle }),
          cancel.signal,
        );
    } catch (error) {
      cancel.throwIfCancelled();
      throw error;
    } finally {
      if (this.restoreCancel === cancel) this.restoreCancel = null;
    }
    const { sheetsCount, songsCount, leftOut, sheetsLeftOut } = imported;
    // Past the cap in the file, or past the room a sheet that had songs already had left.
    const left = backup.leftOut + (leftOut ?? 0);
    return {
      sheetsCount,
      songsCount,
      ...(left > 0 ? { leftOut: left } : {}),
      ...(sheetsLeftOut ? { sheetsLeftOut } : {}),
    };
  }

  private async readBackupFile(path: string): Promise<BackupDocument | null> {
    const now = this.deps.now();
    const read = await this.deps.readBackupOffThread?.(path, now);
    if (read) return read;
    const text = await this.deps.readFile(path);
    return text === null ? null : readBackup(text, now);
  }

  // A server's answer is parsed and checked off the window's thread as a file is: tens of
  // megabytes of JSON would hold the window for as long. Bytes are read where they go.
  private async readServerBody(body: ServerBody): Promise<BackupDocument> {
    const now = this.deps.now();
    const read = await this.deps.readServerBackupOffThread?.(body, now);
    if (read) return read;
    // Bytes moved to a worker that then failed are gone (an empty file never comes here).
    if (typeof body !== 'string' && body.byteLength === 0) throw new Error(READ_FAILED);
    return readBackup(textOf(body), now);
  }

  private async localSheets(): Promise<BackupSheet[]> {
    const sheets = this.deps.sheets();
    const list = await sheets.getExportableSheets();
    const out: BackupSheet[] = [];
    for (const { id, title } of list) out.push({ id, title, musicList: await sheets.getSheetMusicRaw(id) });
    return out;
  }

  private async refreshConfig(): Promise<void> {
    const fetched = await this.deps.fetchConfig();
    this.config = { ...fetched, ...this.config };
  }

  private credentials(): Credentials | null {
    const text = (key: string) => {
      const value = this.config[key];
      return typeof value === 'string' ? value : '';
    };
    const url = text('backup.webdav.url').trim();
    const username = text('backup.webdav.username').trim();
    const password = text('backup.webdav.password');
    return url && username && password ? { url, username, password } : null;
  }

  private autoSyncOn(): boolean {
    return this.config['backup.webdav.autoSync'] === true;
  }

  private onUserSheetsChanged(): void {
    if (this.autoSyncOn() && this.credentials()) this.scheduleSync(DEBOUNCE_MS);
  }

  private scheduleSync(ms: number): void {
    this.cancelDebounce();
    this.debounce = setTimeout(() => {
      this.debounce = null;
      if (this.autoSyncOn()) void this.syncWebDAV();
    }, ms);
  }

  private cancelDebounce(): void {
    if (this.debounce) clearTimeout(this.debounce);
    this.debounce = null;
  }

  private setError(error: string): void {
    this.setStatus({
      phase: 'error',
      lastSyncAt: this.status.lastSyncAt,
      lastDirection: this.status.lastDirection,
      error,
    });
  }

  private setStatus(status: SyncStatus): void {
    this.status = status;
    for (const listener of Array.from(this.statusListeners)) {
      try {
        listener({ ...status });
      } catch (error) {
        console.error('[backup] sync status listener error:', error);
      }
    }
  }

  private emitProgress(progress: RestoreProgress): void {
    for (const listener of Array.from(this.progressListeners)) {
      try {
        listener(progress);
      } catch (error) {
        console.error('[backup] progress listener error:', error);
      }
    }
  }
}

// The sheets a restore took in: past the cap on their number, the last ones were left out (the
// favourites always go in).
function takenSheets(sheets: BackupSheet[], leftOut: number): BackupSheet[] {
  if (leftOut <= 0) return sheets;
  let room = sheets.filter((sheet) => sheet.id !== FAVORITE_SHEET_ID).length - leftOut;
  return sheets.filter((sheet) => sheet.id === FAVORITE_SHEET_ID || room-- > 0);
}

function joinPieces(pieces: readonly Uint8Array[]): Uint8Array {
  const out = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
  let at = 0;
  for (const piece of pieces) {
    out.set(piece, at);
    at += piece.length;
  }
  return out;
}

// Bytes handed to a worker are gone here: they are compared before the body is read as a backup.
async function sameBytes(body: ServerBody, uploaded: Uploaded): Promise<boolean> {
  if (typeof uploaded === 'string') return textOf(body) === uploaded;
  const bytes = typeof body === 'string' ? new TextEncoder().encode(body) : new Uint8Array(body);
  return holdsPieces(bytes, uploaded);
}

// The document's head, where an upload's count is written (see makeBackup and backupPieces).
function firstBytes(uploaded: Uploaded): string {
  if (typeof uploaded === 'string') return uploaded.slice(0, 200);
  return new TextDecoder().decode(uploaded[0] ?? new Uint8Array()).slice(0, 200);
}

function textOf(body: ServerBody): string {
  return typeof body === 'string' ? body : new TextDecoder().decode(body);
}

const BLANK_BYTES = new Set([0x20, 0x09, 0x0a, 0x0d]);

// Looks no further than the first byte of a backup, which is never blank.
function isEmptyFile(body: ServerBody): boolean {
  if (typeof body === 'string') return body.trim() === '';
  return new Uint8Array(body).every((byte) => BLANK_BYTES.has(byte));
}
