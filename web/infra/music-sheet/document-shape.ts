import { forEachSliced, type Slicer } from './slicer';

// The sheet file as this store writes it, checked where it is read: a document with a member or
// an entry of another kind (a hand edit, another program, a half-restored copy) is not the user's
// library in a form the store can keep. Taken apart and saved again it would lose what did not fit,
// so the file is refused whole and kept aside instead.

type Fields = Record<string, unknown>;

const isRecord = (value: unknown): value is Fields =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const isText = (value: unknown) => typeof value === 'string';
const isNumber = (value: unknown) => typeof value === 'number' && Number.isFinite(value);
// Fields the store writes as null when empty; a hand-written file may leave them out.
const isOptionalText = (value: unknown) => value === undefined || value === null || typeof value === 'string';
const isOptionalNumber = (value: unknown) => value === undefined || value === null || isNumber(value);

function isSheetRecord(entry: unknown): boolean {
  if (!isRecord(entry)) return false;
  return (
    isText(entry.id) &&
    isText(entry.title) &&
    (entry.type === 'user' || entry.type === 'system') &&
    isNumber(entry.sortOrder) &&
    isNumber(entry.createdAt) &&
    isNumber(entry.updatedAt) &&
    isOptionalText(entry.artwork) &&
    isOptionalText(entry.description) &&
    isOptionalText(entry.folderPath)
  );
}

function isRelation(entry: unknown): boolean {
  if (!isRecord(entry)) return false;
  return (
    isText(entry.sheetId) &&
    isText(entry.platform) &&
    isText(entry.musicId) &&
    isNumber(entry.sortOrder) &&
    isNumber(entry.addedAt)
  );
}

function isStoredSong(key: string, entry: unknown): boolean {
  if (!isRecord(entry)) return false;
  return (
    isText(entry.platform) &&
    isText(entry.id) &&
    key === `${entry.platform as string}\u0000${entry.id as string}` &&
    isText(entry.title) &&
    isText(entry.artist) &&
    isText(entry.album) &&
    isOptionalNumber(entry.duration) &&
    isOptionalText(entry.artwork) &&
    isOptionalText(entry.raw)
  );
}

function isStarredSheet(entry: unknown): boolean {
  if (!isRecord(entry)) return false;
  return (
    isText(entry.platform) &&
    isText(entry.id) &&
    isText(entry.raw) &&
    isNumber(entry.sortOrder) &&
    isNumber(entry.starredAt) &&
    isOptionalText(entry.title) &&
    isOptionalText(entry.artwork)
  );
}

async function everyEntry(
  list: unknown,
  valid: (entry: unknown) => boolean,
  slicer: Slicer,
): Promise<boolean> {
  if (list === undefined) return true;
  if (!Array.isArray(list)) return false;
  let ok = true;
  await forEachSliced(list, (entry) => void (ok &&= valid(entry)), slicer);
  return ok;
}

/**
 * Whether a document read from the sheet file has the shape the store writes: each of the four
 * members absent (its default is used) or of its kind, with every entry complete. Long lists are
 * walked in slices.
 */
export async function isSheetDocument(value: unknown, slicer: Slicer): Promise<boolean> {
  if (!isRecord(value)) return false;
  if (!(await everyEntry(value.sheets, isSheetRecord, slicer))) return false;
  if (!(await everyEntry(value.relations, isRelation, slicer))) return false;
  if (!(await everyEntry(value.starred, isStarredSheet, slicer))) return false;
  const items = value.items;
  if (items === undefined) return true;
  if (!isRecord(items)) return false;
  let ok = true;
  await forEachSliced(Object.keys(items), (key) => void (ok &&= isStoredSong(key, items[key])), slicer);
  return ok;
}
