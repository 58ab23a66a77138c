// Values by song, kept by platform and then by id. Looking up an id string as it is costs far less
// than making a joined key for each of 100,000 songs and hashing that new string: the engine
// keeps the hash of a string it has hashed once.
//
// A platform's ids are spread over parts by their last characters. A map grows by copying its
// whole table into one twice the size in a single step: at 98,304 songs of one platform that step
// held the window 22 ms, where a part of a sixteenth of that copies in about a millisecond.
const PARTS = 16;

// Ids are mostly decimal numbers or hex: their last three characters spread them evenly.
function partOf(id: string): number {
  const n = id.length;
  const last = n > 0 ? id.charCodeAt(n - 1) : 0;
  const second = n > 1 ? id.charCodeAt(n - 2) : 0;
  const third = n > 2 ? id.charCodeAt(n - 3) : 0;
  return (last + 7 * second + 49 * third) & (PARTS - 1);
}

export class SongMap<V> {
  private readonly byPlatform = new Map<string, Array<Map<string, V> | undefined>>();

  set(platform: string, id: string | number, value: V): void {
    const key = String(id);
    let parts = this.byPlatform.get(platform);
    if (!parts) {
      parts = new Array<Map<string, V> | undefined>(PARTS).fill(undefined);
      this.byPlatform.set(platform, parts);
    }
    const part = partOf(key);
    let ids = parts[part];
    if (!ids) {
      ids = new Map();
      parts[part] = ids;
    }
    ids.set(key, value);
  }

  get(platform: string, id: string | number): V | undefined {
    const key = String(id);
    return this.byPlatform.get(platform)?.[partOf(key)]?.get(key);
  }

  has(platform: string, id: string | number): boolean {
    const key = String(id);
    return this.byPlatform.get(platform)?.[partOf(key)]?.has(key) ?? false;
  }

  delete(platform: string, id: string | number): void {
    const key = String(id);
    this.byPlatform.get(platform)?.[partOf(key)]?.delete(key);
  }

  /**
   * The values a part at a time, with their platform and by id: a platform comes once for each of
   * its parts, in an order that stays put while values are added.
   */
  *groups(): Generator<[string, Map<string, V>]> {
    for (const [platform, parts] of this.byPlatform) {
      for (const ids of parts) if (ids) yield [platform, ids];
    }
  }
}
