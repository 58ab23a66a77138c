// Read-only access to the IndexedDB databases the older version of the player left in this
// web view's profile.

/**
 * Opens an existing database, or gives null. Opening a name that does not exist would create an
 * empty database; that creation is aborted and undone so detection leaves no trace behind.
 */
export function openExistingDatabase(name: string): Promise<IDBDatabase | null> {
  return new Promise((resolve) => {
    let creating = false;
    let request: IDBOpenDBRequest;
    try {
      request = indexedDB.open(name);
    } catch {
      resolve(null);
      return;
    }
    request.onupgradeneeded = (event) => {
      if (event.oldVersion !== 0) return;
      creating = true;
      request.transaction?.abort();
    };
    request.onsuccess = () => {
      if (!creating) {
        resolve(request.result);
        return;
      }
      request.result.close();
      indexedDB.deleteDatabase(name);
      resolve(null);
    };
    request.onerror = (event) => {
      event.preventDefault();
      if (creating) indexedDB.deleteDatabase(name);
      resolve(null);
    };
    request.onblocked = () => resolve(null);
  });
}

function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

export function hasStores(db: IDBDatabase, ...names: string[]): boolean {
  return names.every((name) => db.objectStoreNames.contains(name));
}

export async function countRecords(db: IDBDatabase, stores: readonly string[]): Promise<number[]> {
  const transaction = db.transaction(stores as string[], 'readonly');
  return Promise.all(stores.map((store) => requestResult(transaction.objectStore(store).count())));
}

export async function readAllRecords(db: IDBDatabase, store: string): Promise<unknown[]> {
  if (!hasStores(db, store)) return [];
  return requestResult(db.transaction(store, 'readonly').objectStore(store).getAll());
}

/** Reads each key; a key that is missing or cannot be read gives undefined in its place. */
export function readEach(db: IDBDatabase, store: string, keys: readonly IDBValidKey[]): Promise<unknown[]> {
  if (!hasStores(db, store) || keys.length === 0) return Promise.resolve(keys.map(() => undefined));
  const objectStore = db.transaction(store, 'readonly').objectStore(store);
  return Promise.all(
    keys.map(
      (key) =>
        new Promise<unknown>((resolve) => {
          try {
            const request = objectStore.get(key);
            request.onsuccess = () => resolve(request.result);
            request.onerror = (event) => {
              // One bad record must not abort the reads of the others.
              event.preventDefault();
              resolve(undefined);
            };
          } catch {
            resolve(undefined);
          }
        }),
    ),
  );
}
