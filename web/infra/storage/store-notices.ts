// What a store did to a file of the user's that it could not use as it was, for the main window to
// tell the user. A store may load before anyone listens (at start) or long after (a page opened
// later): notices wait here until a listener takes them, and reach it as they come afterwards.

export type StoreNotice =
  // The file could not be used: it was moved to `keptAt` and the store starts from its defaults.
  | { kind: 'reset'; label: string; path: string; keptAt: string }
  // Bytes that are no UTF-8 were replaced to read it; the original was copied to `keptAt` first.
  | { kind: 'repaired'; label: string; path: string; keptAt: string }
  // Entries of the file that the store could not keep (`dropped`: a sheet's song with no record of
  // it, a list entry of another kind) were left out; the file as it was is copied to `keptAt`.
  | { kind: 'mended'; label: string; path: string; keptAt: string; dropped: number }
  // The file could not be used and could not be moved aside: nothing is saved over it.
  | { kind: 'unsaved'; label: string; path: string }
  // A save was refused (a read-only or full disk, missing rights): the changes stay in memory and
  // every later change tries again; `reason` is the host's, in Chinese where it knows the cause.
  | { kind: 'save-failed'; label: string; path: string; reason: string }
  // After refused saves, the changes were written (`at`: when, in ms since the epoch).
  | { kind: 'saved'; label: string; path: string; at: number };

type Listener = (notice: StoreNotice) => void;

const waiting: StoreNotice[] = [];
let listener: Listener | null = null;

export function announceStoreNotice(notice: StoreNotice): void {
  if (listener) listener(notice);
  else waiting.push(notice);
}

/** One listener per window (the main window's notices); the ones that came before are handed over at once. */
export function onStoreNotice(callback: Listener): () => void {
  listener = callback;
  for (const notice of waiting.splice(0)) callback(notice);
  return () => {
    if (listener === callback) listener = null;
  };
}

/** A store whose changes could not be written: what the user knows it as, its file and why. */
export type UnsavedStore = { label: string; path: string; reason: string };

type QuitTeller = (stores: UnsavedStore[]) => Promise<void>;
let quitTeller: QuitTeller | null = null;

/**
 * The main window's way to tell, as the app quits, which changes are lost: the quit waits (within
 * the host's bounded time) until the returned promise settles.
 */
export function onQuitWithUnsaved(teller: QuitTeller): () => void {
  quitTeller = teller;
  return () => {
    if (quitTeller === teller) quitTeller = null;
  };
}

export async function tellQuitWithUnsaved(stores: UnsavedStore[]): Promise<void> {
  if (stores.length === 0 || !quitTeller) return;
  try {
    await quitTeller(stores);
  } catch (error) {
    console.error('[storeNotices] quit notice failed:', error);
  }
}

type SavingTeller = (labels: string[]) => () => void;
let savingTeller: SavingTeller | null = null;

/**
 * The main window's way to say, as the app quits, that it waits for saves under way: the teller
 * shows its notice and answers how to take it away.
 */
export function onQuitWhileSaving(teller: SavingTeller): () => void {
  savingTeller = teller;
  return () => {
    if (savingTeller === teller) savingTeller = null;
  };
}

// A quit's saves that take longer than a moment are told.
const SAVING_NOTICE_AFTER_MS = 500;

export async function tellWhileQuitSaves<T>(saving: Promise<T>, labels: () => string[]): Promise<T> {
  let untell: (() => void) | null = null;
  const notice = setTimeout(() => {
    const names = labels();
    if (names.length > 0 && savingTeller) untell = savingTeller(names);
  }, SAVING_NOTICE_AFTER_MS);
  try {
    return await saving;
  } finally {
    clearTimeout(notice);
    (untell as (() => void) | null)?.();
  }
}
