import { whenContextAnswered, whenContextReady } from './context';
import { readJsonObjectOffThread } from './json-off-thread';
import { dirname } from './paths';
import { announceStoreNotice, type UnsavedStore } from './store-notices';
import {
  canWriteBody,
  copyFile,
  readFileHead,
  readLargeTextFileDecoded,
  renamePath,
  statPath,
  writeBodyFileWithReason,
  writeTextFileWithReason,
  writeTextFileInPiecesWithReason,
  ensureDir,
} from './file-functions';

const DEFAULT_SAVE_DELAY_MS = 400;
// After a refused save the store tries again on its own, sooner at first (a disk remounted, space
// freed) and then less often, so that a change is written once the disk takes it even when the
// user changes nothing more.
const RETRY_DELAYS_MS = [2_000, 5_000, 10_000, 30_000, 60_000];

type Parsed = { ok: true; value: object; lossy: boolean } | { ok: false };

// Only a JSON object holds a store's document: an array, a number or null is not the user's data
// in any shape the store could keep.
function parseDocument(read: { text: string; lossy: boolean } | null): Parsed {
  if (!read?.text) return { ok: false };
  try {
    const value: unknown = JSON.parse(read.text);
    return isPlainObject(value) ? { ok: true, value, lossy: read.lossy } : { ok: false };
  } catch {
    return { ok: false };
  }
}

function isPlainObject(value: unknown): value is object {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// A document the app wrote starts with its brace. A file that does not (zeros after a crash of the
// disk, another program's data) is judged by its first bytes, never read whole.
const HEAD_BYTES = 4096;
const BOM = [0xef, 0xbb, 0xbf];
const JSON_SPACE = new Set([0x20, 0x09, 0x0a, 0x0d]);

function startsLikeObject(head: Uint8Array): boolean {
  let at = BOM.every((byte, i) => head[i] === byte) ? BOM.length : 0;
  while (at < head.length && JSON_SPACE.has(head[at])) at += 1;
  return head[at] === 0x7b;
}

const DEFAULT_MAX_BYTES = 64 * 1024 * 1024;

// A piece is text, or (when the shell carries request bodies) that text already encoded as
// UTF-8: encoding costs about as much as writing the JSON, so it is done a piece at a time too.
export type SerializedPiece = string | Uint8Array;
export type Serializer<T> = (
  data: T,
  options: { asBytes: boolean },
) => string | Promise<readonly SerializedPiece[]>;

// Null once written, else the host's reason.
async function writeSerialized(
  path: string,
  text: string | readonly SerializedPiece[],
): Promise<string | null> {
  if (typeof text === 'string') return writeTextFileWithReason(path, text);
  if (text.every((piece) => typeof piece === 'string'))
    return writeTextFileInPiecesWithReason(path, text as string[]);
  // One request body: the host writes the bytes as they come, with nothing to parse.
  return writeBodyFileWithReason(
    path,
    text.map((piece) => (typeof piece === 'string' ? encoder.encode(piece) : piece)),
  );
}

const encoder = new TextEncoder();

// Every store of this window, so that all pending saves can be written before the app quits.
const liveStores = new Set<{
  flush(): Promise<unknown>;
  unsaved(): UnsavedStore | null;
  isWriting(): boolean;
  hasChanges(): boolean;
  readonly label: string;
}>();

/** Writes every store's pending changes; answers the stores whose changes are still not on disk. */
export async function flushAllJsonFileStores(): Promise<UnsavedStore[]> {
  const stores = Array.from(liveStores);
  await Promise.all(stores.map((store) => store.flush()));
  return stores.map((store) => store.unsaved()).filter((entry): entry is UnsavedStore => entry !== null);
}

/** What the user knows the stores as that hold changes not yet on disk, or are writing them now. */
export function storesWithChanges(): string[] {
  return Array.from(liveStores)
    .filter((store) => store.hasChanges())
    .map((store) => store.label || '数据');
}

/** What the user knows the stores as whose save is under way at this moment. */
export function storesBeingWritten(): string[] {
  return Array.from(liveStores)
    .filter((store) => store.isWriting() && store.label !== '')
    .map((store) => store.label);
}

// One JSON document in the user-data folder: loaded once, changed in place by its owner, written
// (atomically, by the host) 400 ms after the last change.
export class JsonFileStore<T extends object> {
  private data: T | null = null;
  private loading: Promise<T> | null = null;
  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private dirty = false;
  // Set when an unusable file could not be moved aside: writing would destroy it.
  private writeBlocked = false;
  // The write under way; a flush waits for it so that "flushed" means "on disk".
  private writing: Promise<void> | null = null;
  // Why the last save failed, while no later one has succeeded: the user is told when saving
  // starts to fail (or fails for a new reason), not at every retry.
  private failure: { path: string; reason: string } | null = null;
  // The retry after a refused save, and how many came before it since the last save that worked.
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private retries = 0;

  // A large document may bring its own serialiser, one that does not hold the thread and hands
  // its text over in pieces.
  private readonly serialize: Serializer<T>;
  // An owner that changes the data over several turns says when it is done: a save waits for it.
  private readonly settle: () => Promise<void>;
  // A large document is parsed a slice at a time from a worker's reading of the file.
  private readonly readOffThread: boolean;
  // Far above what the document can grow to: a larger file is not one, and reading it would hold
  // the window and its memory for nothing.
  private readonly maxBytes: number;
  // What the user knows the document as, in the notices.
  readonly label: string;
  // Whether a parsed document has the shape its owner writes; one that has not is set aside as
  // an unreadable one is, so that the owner never sees (and never saves over) what it cannot keep.
  private readonly accept: (value: object) => boolean | Promise<boolean>;

  constructor(
    private readonly resolvePath: () => string,
    private readonly createDefaults: () => T,
    options: {
      serialize?: Serializer<T>;
      settle?: () => Promise<void>;
      readOffThread?: boolean;
      maxBytes?: number;
      label?: string;
      accept?: (value: object) => boolean | Promise<boolean>;
    } = {},
  ) {
    this.serialize = options.serialize ?? ((data) => JSON.stringify(data));
    this.settle = options.settle ?? (() => Promise.resolve());
    this.readOffThread = options.readOffThread ?? false;
    this.maxBytes = options.maxBytes ?? DEFAULT_MAX_BYTES;
    this.label = options.label ?? '';
    this.accept = options.accept ?? (() => true);
    liveStores.add(this);
  }

  isWriting(): boolean {
    return this.writing !== null;
  }

  hasChanges(): boolean {
    return (this.dirty && !this.writeBlocked) || this.writing !== null;
  }

  /** The changes that are not on disk and why, or null when there are none (or none were refused). */
  unsaved(): UnsavedStore | null {
    if (!this.dirty) return null;
    if (this.failure) return { label: this.label, ...this.failure };
    if (this.writeBlocked)
      return { label: this.label, path: this.resolvePath(), reason: '文件无法读取，也无法移走' };
    return null;
  }

  load(): Promise<T> {
    if (this.data) return Promise.resolve(this.data);
    if (!this.loading) {
      this.loading = this.loadFromDisk();
      this.loading.catch(() => {
        this.loading = null;
      });
    }
    return this.loading;
  }

  get(): T {
    if (!this.data) throw new Error('JsonFileStore accessed before load()');
    return this.data;
  }

  isLoaded(): boolean {
    return this.data !== null;
  }

  scheduleSave(delay = DEFAULT_SAVE_DELAY_MS): void {
    this.dirty = true;
    if (this.saveTimer !== null) clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => {
      this.saveTimer = null;
      void this.flush();
    }, delay);
  }

  /** Resolves whether the file holds the data once the call ends: false while a change is unsaved. */
  async flush(): Promise<boolean> {
    // This flush writes whatever a pending save would: that save must not run after it and
    // clear the unsaved mark while its own write may fail again.
    this.cancelPendingSave();
    await this.settle();
    while (this.writing) await this.writing;
    if (!this.data || !this.dirty) return true;
    if (this.writeBlocked) return false;
    const path = this.resolvePath();
    if (!path) return false;
    this.dirty = false;
    const write = this.write(path, this.data);
    this.writing = write.then(() => undefined);
    try {
      return await write;
    } finally {
      this.writing = null;
    }
  }

  private cancelPendingSave(): void {
    if (this.saveTimer === null) return;
    clearTimeout(this.saveTimer);
    this.saveTimer = null;
  }

  private async write(path: string, data: T): Promise<boolean> {
    let reason: string;
    try {
      await ensureDir(dirname(path));
      const text = await this.serialize(data, { asBytes: canWriteBody() });
      const refused = await writeSerialized(path, text);
      if (refused === null) {
        this.tellSaved(path);
        return true;
      }
      reason = refused;
    } catch (error) {
      reason = error instanceof Error && error.message ? error.message : String(error);
    }
    this.dirty = true;
    this.tellFailure(path, reason);
    return false;
  }

  // The change stays in memory; the store tries again by itself (as does the next change, or a
  // quit); the file on disk keeps what was last saved.
  private tellFailure(path: string, reason: string): void {
    this.scheduleRetry();
    const known = this.failure;
    this.failure = { path, reason };
    if (known?.path === path && known.reason === reason) return;
    console.error(`[JsonFileStore] save failed: ${path}: ${reason}`);
    announceStoreNotice({ kind: 'save-failed', label: this.label, path, reason });
  }

  private scheduleRetry(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    const delay = RETRY_DELAYS_MS[Math.min(this.retries, RETRY_DELAYS_MS.length - 1)];
    this.retries += 1;
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      void this.flush();
    }, delay);
  }

  // A save that works after refused ones ends the retries, and the user, told of the failure,
  // hears that the changes are now on disk.
  private tellSaved(path: string): void {
    const known = this.failure;
    this.failure = null;
    this.retries = 0;
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
    if (known) announceStoreNotice({ kind: 'saved', label: this.label, path, at: Date.now() });
  }

  private async loadFromDisk(): Promise<T> {
    await whenContextReady();
    const path = this.resolvePath() || (await this.pathOnceAnswered());
    if (!path) throw new Error('用户数据目录尚未就绪');
    const entry = await statPath(path);
    if (entry?.kind === 'missing') return (this.data = this.createDefaults());
    const parsed = (await this.usable(path, entry)) ? await this.read(path) : ({ ok: false } as const);
    if (!parsed.ok || !(await this.accept(parsed.value))) {
      await this.moveAside(path);
      return (this.data = this.createDefaults());
    }
    if (parsed.lossy) await this.keepCopy(path);
    this.data = { ...this.createDefaults(), ...(parsed.value as Partial<T>) };
    return this.data;
  }

  // Judged before anything is read: a folder or device, a file past the limit, or one whose first
  // bytes are no JSON object. A host that cannot tell lets the read judge.
  private async usable(path: string, entry: { kind: string; size: number } | null): Promise<boolean> {
    if (!entry) return true;
    if (entry.kind !== 'file' || entry.size > this.maxBytes || entry.size === 0) return false;
    const head = await readFileHead(path, HEAD_BYTES);
    return head === null || startsLikeObject(head);
  }

  private async read(path: string): Promise<Parsed> {
    const sliced = this.readOffThread ? await readJsonObjectOffThread(path) : null;
    if (sliced) return { ok: true, value: sliced.value, lossy: sliced.lossy };
    return parseDocument(await readLargeTextFileDecoded(path));
  }

  // Readiness gives up on the host after 3 s: a machine busy at start-up answers later, and
  // failing here would fail the window's start-up for want of a second's patience.
  private async pathOnceAnswered(): Promise<string> {
    await whenContextAnswered();
    return this.resolvePath();
  }

  // A file that exists but is unusable keeps the user's data for recovery by hand.
  private async moveAside(path: string): Promise<void> {
    const target = `${path}.corrupt-${Date.now()}`;
    try {
      await renamePath(path, target);
      console.warn(`[JsonFileStore] unreadable document moved aside: ${path} -> ${target}`);
      announceStoreNotice({ kind: 'reset', label: this.label, path, keptAt: target });
    } catch (error) {
      // Gone since it was looked at: nothing of the user's is lost.
      if ((await statPath(path))?.kind === 'missing') return;
      this.blockWrites(path, error);
    }
  }

  /**
   * The file as read is copied aside before its owner saves what it mended of it (`dropped`
   * entries it could not keep), and the user is told where the copy is.
   */
  async keepMended(dropped: number): Promise<void> {
    const path = this.resolvePath();
    if (!path) return;
    const target = `${path}.corrupt-${Date.now()}`;
    try {
      await copyFile(path, target);
      console.warn(
        `[JsonFileStore] document mended (${dropped} entries dropped), copied: ${path} -> ${target}`,
      );
      announceStoreNotice({ kind: 'mended', label: this.label, path, keptAt: target, dropped });
    } catch (error) {
      // Gone since it was read: there is nothing left to keep.
      if ((await statPath(path))?.kind === 'missing') return;
      this.blockWrites(path, error);
    }
  }

  // The text was read with replacement characters where its bytes were no UTF-8; the next save
  // writes them, so the bytes as they were are copied first.
  private async keepCopy(path: string): Promise<void> {
    const target = `${path}.corrupt-${Date.now()}`;
    try {
      await copyFile(path, target);
      console.warn(`[JsonFileStore] document with text that is no UTF-8 copied: ${path} -> ${target}`);
      announceStoreNotice({ kind: 'repaired', label: this.label, path, keptAt: target });
    } catch (error) {
      this.blockWrites(path, error);
    }
  }

  private blockWrites(path: string, error: unknown): void {
    this.writeBlocked = true;
    console.error(`[JsonFileStore] unreadable document kept in place, saving disabled: ${path}`, error);
    announceStoreNotice({ kind: 'unsaved', label: this.label, path });
  }
}
