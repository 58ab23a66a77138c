// Larger values in IndexedDB; one connection per window, opened on first use.
const DB_NAME = 'UlvoPlayerKV';
const DB_VERSION = 1;
const STORE = 'kv';

let opening: Promise<IDBDatabase> | null = null;

function openDatabase(): Promise<IDBDatabase> {
  if (!opening) {
    opening = new Promise<IDBDatabase>((resolve, reject) => {
      const request = indexedDB.open(DB_NAME, DB_VERSION);
      request.onupgradeneeded = () => {
        if (!request.result.objectStoreNames.contains(STORE)) request.result.createObjectStore(STORE);
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    opening.catch(() => {
      opening = null;
    });
  }
  return opening;
}

function settle(transaction: IDBTransaction): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onabort = () => reject(transaction.error);
    transaction.onerror = () => reject(transaction.error);
  });
}

export const kvStore = {
  async get<T = unknown>(key: string): Promise<T | undefined> {
    const db = await openDatabase();
    return new Promise<T | undefined>((resolve, reject) => {
      const request = db.transaction(STORE, 'readonly').objectStore(STORE).get(key);
      request.onsuccess = () => resolve(request.result as T | undefined);
      request.onerror = () => reject(request.error);
    });
  },

  async set(key: string, value: unknown): Promise<void> {
    const db = await openDatabase();
    const transaction = db.transaction(STORE, 'readwrite');
    const done = settle(transaction);
    transaction.objectStore(STORE).put(value, key);
    return done;
  },

  async setMany(
    entries: ReadonlyArray<readonly [string, unknown]>,
    deletions: readonly string[] = [],
  ): Promise<void> {
    const db = await openDatabase();
    const transaction = db.transaction(STORE, 'readwrite');
    const done = settle(transaction);
    const store = transaction.objectStore(STORE);
    try {
      for (const [key, value] of entries) store.put(value, key);
      for (const key of deletions) store.delete(key);
    } catch (error) {
      // A value that cannot be cloned throws here; nothing of the batch may stay.
      done.catch(() => {});
      transaction.abort();
      throw error;
    }
    return done;
  },

  async remove(key: string): Promise<void> {
    const db = await openDatabase();
    const transaction = db.transaction(STORE, 'readwrite');
    const done = settle(transaction);
    transaction.objectStore(STORE).delete(key);
    return done;
  },
};

// Tests start each case with a fresh connection.
export function forgetKvConnectionForTests(): void {
  opening = null;
}
