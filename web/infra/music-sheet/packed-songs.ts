import { Slicer } from './slicer';

// A list of songs held as JSON texts of a few thousand songs each, made into objects only when
// they are used. A playlist read from a file can hold hundreds of thousands of songs: as objects
// in the main window they keep its collector busy for tens of milliseconds at a time while the
// user is still choosing a sheet for them, and a sheet takes only so many of them in the end.
export class PackedSongs {
  private readonly parts: (string | readonly unknown[])[] = [];
  private count = 0;

  static of(items: readonly unknown[]): PackedSongs {
    const packed = new PackedSongs();
    packed.pushItems(items);
    return packed;
  }

  get length(): number {
    return this.count;
  }

  /** Adds `count` songs written as the JSON text of an array. */
  pushText(text: string, count: number): void {
    if (count <= 0) return;
    this.parts.push(text);
    this.count += count;
  }

  pushItems(items: readonly unknown[]): void {
    if (items.length === 0) return;
    this.parts.push(items);
    this.count += items.length;
  }

  /** The first `limit` songs (all of them by default) as objects, a part or so per turn. */
  async unpack(limit = Infinity, slicer = new Slicer()): Promise<unknown[]> {
    const items: unknown[] = [];
    for (const part of this.parts) {
      if (items.length >= limit) break;
      const list = typeof part === 'string' ? parsePart(part) : part;
      for (const item of list.slice(0, limit - items.length)) items.push(item);
      if (slicer.spent()) await slicer.pause();
    }
    return items;
  }
}

function parsePart(text: string): readonly unknown[] {
  const list: unknown = JSON.parse(text);
  if (!Array.isArray(list)) throw new TypeError('a packed part is not a list of songs');
  return list;
}
