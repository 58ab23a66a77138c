// A quit that had to end without some changes (a page's save that never finished, or a page whose
// process ended during it; a tag write stopped) leaves a note in the data folder. The next start's
// main window says which changes they were, then removes the note.

export const UNSAVED_AT_QUIT_FILE = 'unsaved-at-quit.json';
// The host keeps a few dozen short entries at most; a larger file is not its note.
const MAX_NOTE_BYTES = 256 * 1024;
const MAX_SHOWN = 8;
const MAX_TEXT = 300;

export type LastQuitLoss =
  { kind: 'store'; stores: string[]; reason: 'page-ended' | 'time-limit' } | { kind: 'tag'; path: string };

const shortText = (value: unknown): value is string =>
  typeof value === 'string' && value.length > 0 && value.length <= MAX_TEXT;

function asLoss(entry: unknown): LastQuitLoss | null {
  if (entry === null || typeof entry !== 'object') return null;
  const fields = entry as Record<string, unknown>;
  if (fields.kind === 'tag') return shortText(fields.path) ? { kind: 'tag', path: fields.path } : null;
  if (fields.kind !== 'store' || !Array.isArray(fields.stores)) return null;
  const stores = fields.stores.filter(shortText).slice(0, 16);
  const reason = fields.reason === 'page-ended' ? 'page-ended' : 'time-limit';
  return stores.length > 0 ? { kind: 'store', stores, reason } : null;
}

/** The entries of the host's note that have a shape it writes; anything else is left out. */
export function parseLastQuitNote(text: string): LastQuitLoss[] {
  try {
    const document: unknown = JSON.parse(text);
    if (document === null || typeof document !== 'object') return [];
    const entries = (document as { entries?: unknown }).entries;
    if (!Array.isArray(entries)) return [];
    return entries.map(asLoss).filter((loss): loss is LastQuitLoss => loss !== null);
  } catch {
    return [];
  }
}

export interface LastQuitNoticeDeps {
  notePath(): string;
  size(path: string): Promise<number | null>;
  read(path: string): Promise<string | null>;
  remove(path: string): Promise<void>;
  show(title: string, description: string): void;
  t(key: string, values?: Record<string, string | number>): string;
}

export function describeLosses(losses: LastQuitLoss[], t: LastQuitNoticeDeps['t']): string {
  const lines = losses.slice(0, MAX_SHOWN).map((loss) =>
    loss.kind === 'tag'
      ? t('app.last_quit_tag', { path: loss.path })
      : t(loss.reason === 'page-ended' ? 'app.last_quit_page_ended' : 'app.last_quit_time_limit', {
          stores: loss.stores.join('、'),
        }),
  );
  if (losses.length > MAX_SHOWN) lines.push(t('app.last_quit_more', { count: losses.length - MAX_SHOWN }));
  return lines.join('；');
}

export async function tellOfLastQuit(deps: LastQuitNoticeDeps): Promise<void> {
  const path = deps.notePath();
  if (!path) return;
  const size = await deps.size(path);
  if (size === null) return;
  const text = size > 0 && size <= MAX_NOTE_BYTES ? await deps.read(path) : null;
  const losses = text === null ? [] : parseLastQuitNote(text);
  if (losses.length > 0) deps.show(deps.t('app.last_quit_unsaved'), describeLosses(losses, deps.t));
  await deps.remove(path);
}
