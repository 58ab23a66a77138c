import { whenContextAnswered, whenContextReady } from './context';
import { readJsonObjectOffThread } from './json-off-thread';
import { dirname } from './paths';
import {
  canWriteBody,
  isFile,
  readLargeTextFile,
  renamePath,
  writeBodyFile,
  writeTextFile,
  writeTextFileInPieces,
  ensureDir,
} from './file-functions';

const DEFAULT_SAVE_DELAY_MS = 400;

type Parsed = { ok: true; value: object } | { ok: false };

function parseDocument(text: string | null): Parsed {
  if (!text) return { ok: false };
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === 'object' ? { ok: true, value } : { ok: false };
  } catch {
    return { ok: false };
  }
}

// A piece is text, or (when the shell carries request bodies) that text already encoded as
// UTF-8: encoding costs about as much as writing the JSON, so it is done a piece at a time too.
export type SerializedPiece = string | Uint8Array;
export type Serializer<T> = (
  data: T,
  options: { asBytes: boolean },
) => string | Promise<readonly SerializedPiece[]>;

async function writeSerialized(path: string, text: string | readonly SerializedPiece[]): Promise<boolean> {
  if (typeof text === 'string') return writeTextFile(path, text);
  if (text.every((piece) => typeof piece === 'string')) return writeTextFileInPieces(path, text as string[]);
  // One request body: the host writes the bytes as they come, with nothing to parse.
  return writeBodyFile(
    path,
    text.map((piece) => (typeof piece === 'string' ? encoder.encode(piece) : piece)),
  );
}

const encoder = new TextEncoder();

// Every store of this window, so that all pending saves can be written before the app quits.
const liveStores = new Set<{ flush(): Promise<unknown> }>();

export function flushAllJsonFileStores(): Promise<void> {
  return Promise.all(Array.from(liveStores, (store) => store.flush())).then(() => undefined);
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

  // A large document may bring its own serialiser, one that does not hold the thread and hands
  // its text over in pieces.
  private readonly serialize: Serializer<T>;
  // An owner that changes the data over several turns says when it is done: a save waits for it.
  private readonly settle: () => Promise<void>;
  // A large document is parsed a slice at a time from a worker's reading of the file.
  private readonly readOffThread: boolean;

  constructor(
    private readonly resolvePath: () => string,
    private readonly createDefaults: () => T,
    options: { serialize?: Serializer<T>; settle?: () => Promise<void>; readOffThread?: boolean } = {},
  ) {
    this.serialize = options.serialize ?? ((data) => JSON.stringify(data));
    this.settle = options.settle ?? (() => Promise.resolve());
    this.readOffThread = options.readOffThread ?? false;
    liveStores.add(this);
  }

  isWriting(): boolean {
    return this.writing !== null;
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

  private async write(path: string, data: T): Promise<boolean> {
    try {
      await ensureDir(dirname(path));
      const text = await this.serialize(data, { asBytes: canWriteBody() });
      if (await writeSerialized(path, text)) return true;
    } catch {
      // counted as a refused write below
    }
    this.dirty = true;
    return false;
  }

  private async loadFromDisk(): Promise<T> {
    await whenContextReady();
    const path = this.resolvePath() || (await this.pathOnceAnswered());
    if (!path) throw new Error('用户数据目录尚未就绪');
    const sliced = this.readOffThread ? await readJsonObjectOffThread(path) : null;
    const parsed: Parsed = sliced
      ? { ok: true, value: sliced }
      : parseDocument(await readLargeTextFile(path));
    if (parsed.ok) {
      this.data = { ...this.createDefaults(), ...(parsed.value as Partial<T>) };
    } else {
      if (await isFile(path)) await this.moveAside(path);
      this.data = this.createDefaults();
    }
    return this.data;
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
    } catch (error) {
      this.writeBlocked = true;
      console.error(`[JsonFileStore] unreadable document kept in place, saving disabled: ${path}`, error);
    }
  }
}
