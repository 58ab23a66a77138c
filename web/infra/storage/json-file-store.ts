import { whenContextReady } from './context';
import { dirname } from './paths';
import { isFile, readTextFile, renamePath, writeTextFile, ensureDir } from './file-functions';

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

// One JSON document in the user-data folder: loaded once, changed in place by its owner, written
// (atomically, by the host) 400 ms after the last change.
export class JsonFileStore<T extends object> {
  private data: T | null = null;
  private loading: Promise<T> | null = null;
  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private dirty = false;
  private writing: Promise<void> | null = null;
  // Set when an unusable file could not be moved aside: writing would destroy it.
  private writeBlocked = false;

  constructor(
    private readonly resolvePath: () => string,
    private readonly createDefaults: () => T,
  ) {}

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

  /** Resolves whether the file now holds the data as it was when the call was made. */
  async flush(): Promise<boolean> {
    // One write at a time, so an older snapshot can never land after a newer one.
    while (this.writing) await this.writing;
    if (!this.data || !this.dirty) return true;
    if (this.writeBlocked) return false;
    const path = this.resolvePath();
    if (!path) return false;
    let text: string;
    try {
      // Taken now: the owner keeps changing the data in place while the write is under way.
      text = JSON.stringify(this.data);
    } catch {
      return false;
    }
    this.dirty = false;
    const write = this.write(path, text);
    this.writing = write.then(() => {
      this.writing = null;
    });
    return write;
  }

  private async write(path: string, text: string): Promise<boolean> {
    try {
      await ensureDir(dirname(path));
      if (await writeTextFile(path, text)) return true;
    } catch {
      // reported below like a refused write
    }
    this.dirty = true;
    return false;
  }

  private async loadFromDisk(): Promise<T> {
    await whenContextReady();
    const path = this.resolvePath();
    if (!path) throw new Error('用户数据目录尚未就绪');
    const text = await readTextFile(path);
    const parsed = parseDocument(text);
    if (parsed.ok) {
      this.data = { ...this.createDefaults(), ...(parsed.value as Partial<T>) };
    } else {
      if (await isFile(path)) await this.moveAside(path);
      this.data = this.createDefaults();
    }
    return this.data;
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
