import type { Slicer } from './slicer';
import type { SheetRelation } from './types';

// Relations per chunk: the unit a change copies and the unit the save writes and reuses.
const CHUNK = 500;

type Chunk = readonly SheetRelation[];

/**
 * Every sheet's relations, in stored order, held as a list of chunks that are never changed once
 * made. A change makes a new list that shares the chunks it left alone: an add of a few songs to
 * 200,000 relations copies a chunk and the short list of chunks, where one list of every
 * relation had to be copied whole (any fresh list of 200,000 entries held the window 5-8 ms on
 * its own). A save still writing an older list goes on with it unchanged, and reuses the text of
 * every chunk it wrote before.
 */
export class RelationList implements Iterable<SheetRelation> {
  static readonly EMPTY = new RelationList([], 0);

  private constructor(
    readonly chunks: readonly Chunk[],
    readonly length: number,
  ) {}

  static fromChunks(chunks: readonly Chunk[]): RelationList {
    let length = 0;
    for (const chunk of chunks) length += chunk.length;
    return length === 0 ? RelationList.EMPTY : new RelationList(chunks, length);
  }

  *[Symbol.iterator](): Iterator<SheetRelation> {
    for (const chunk of this.chunks) yield* chunk;
  }

  /** The relations followed by those given; the last chunk takes them while it has room. */
  append(added: readonly SheetRelation[]): RelationList {
    if (added.length === 0) return this;
    const chunks = this.chunks.slice();
    let from = 0;
    const last = chunks[chunks.length - 1];
    if (last && last.length < CHUNK) {
      from = Math.min(CHUNK - last.length, added.length);
      chunks[chunks.length - 1] = last.concat(added.slice(0, from));
    }
    for (let i = from; i < added.length; i += CHUNK) chunks.push(added.slice(i, i + CHUNK));
    return new RelationList(chunks, this.length + added.length);
  }

  filter(keep: (relation: SheetRelation) => boolean): SheetRelation[] {
    const kept: SheetRelation[] = [];
    for (const chunk of this.chunks) for (const relation of chunk) if (keep(relation)) kept.push(relation);
    return kept;
  }

  /** The list without the relations `drop` names, in one go: for lists known to be short. */
  without(drop: (relation: SheetRelation) => boolean): RelationList {
    const built = new RelationListBuilder();
    for (const chunk of this.chunks)
      built.pushKept(
        chunk,
        chunk.filter((relation) => !drop(relation)),
      );
    return built.finish();
  }

  toArray(): SheetRelation[] {
    return this.filter(() => true);
  }

  // The file keeps the relations as one list.
  toJSON(): SheetRelation[] {
    return this.toArray();
  }
}

// Makes a list chunk by chunk; a chunk kept whole is shared, not copied.
class RelationListBuilder {
  private readonly chunks: Chunk[] = [];
  private open: SheetRelation[] = [];

  push(relation: SheetRelation): void {
    this.open.push(relation);
    if (this.open.length === CHUNK) this.close();
  }

  /** What was kept of a chunk: the chunk itself when nothing was dropped and it is not too small. */
  pushKept(chunk: Chunk, kept: readonly SheetRelation[]): void {
    if (kept.length === chunk.length && chunk.length >= CHUNK / 2) {
      this.close();
      this.chunks.push(chunk);
    } else {
      for (const relation of kept) this.push(relation);
    }
  }

  finish(): RelationList {
    this.close();
    return RelationList.fromChunks(this.chunks);
  }

  private close(): void {
    if (this.open.length === 0) return;
    this.chunks.push(this.open);
    this.open = [];
  }
}

export async function forEachRelation(
  list: RelationList,
  visit: (relation: SheetRelation) => void,
  slicer: Slicer,
): Promise<void> {
  for (const chunk of list.chunks) {
    for (let i = 0; i < chunk.length; i += 1) {
      visit(chunk[i]);
      if (slicer.due()) await slicer.pause();
    }
  }
}

/** The relations `keep` accepts, in slices; chunks kept whole are shared with the list given. */
export async function filterRelations(
  list: RelationList,
  keep: (relation: SheetRelation) => boolean,
  slicer: Slicer,
): Promise<RelationList> {
  const built = new RelationListBuilder();
  for (const chunk of list.chunks) {
    const kept: SheetRelation[] = [];
    for (let i = 0; i < chunk.length; i += 1) {
      if (keep(chunk[i])) kept.push(chunk[i]);
      if (slicer.due()) await slicer.pause();
    }
    built.pushKept(chunk, kept);
  }
  return built.finish();
}

/** Each relation or its replacement, in slices; chunks `map` left alone are shared. */
export async function mapRelations(
  list: RelationList,
  map: (relation: SheetRelation) => SheetRelation,
  slicer: Slicer,
): Promise<RelationList> {
  const chunks: Chunk[] = [];
  for (const chunk of list.chunks) {
    let mapped: SheetRelation[] | null = null;
    for (let i = 0; i < chunk.length; i += 1) {
      const next = map(chunk[i]);
      if (next !== chunk[i]) {
        mapped ??= chunk.slice();
        mapped[i] = next;
      }
      if (slicer.due()) await slicer.pause();
    }
    chunks.push(mapped ?? chunk);
  }
  return RelationList.fromChunks(chunks);
}

/**
 * The relations of a document as it was read, checked one by one: an entry that is not an object
 * with the keys every relation has is dropped.
 */
export async function relationsOf(value: unknown, slicer: Slicer): Promise<RelationList> {
  if (value instanceof RelationList) return value;
  if (!Array.isArray(value)) return RelationList.EMPTY;
  const built = new RelationListBuilder();
  for (let i = 0; i < value.length; i += 1) {
    const entry: unknown = value[i];
    if (isRelationLike(entry)) built.push(entry);
    if (slicer.due()) await slicer.pause();
  }
  return built.finish();
}

function isRelationLike(value: unknown): value is SheetRelation {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const entry = value as Record<string, unknown>;
  return typeof entry.sheetId === 'string' && typeof entry.platform === 'string';
}
