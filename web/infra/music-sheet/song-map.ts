// Values by song, kept by platform and then by id. Looking up an id string as it is costs far less
// than making a joined key for each of 100,000 songs and hashing that new string: the engine
// keeps the hash of a string it has hashed once.
//
// A platform's ids are spread over parts by their last characters. A map grows by copying its
// whole table into a larger one in a single step, which in this engine costs about a microsecond
// an entry: at 98,304 songs of one platform that step held the window 31 ms. Parts of equal shares
// fill in step with each other, so a sixteenth each grew together, 16 copies within a few dozen
// songs (14 ms). The parts' shares differ (the smallest a fifth of the largest): each grows on
// its own, and at 100,000 songs none holds more than about 2,700.
const PARTS = 64;
const PART_OF_BUCKET = partShares();

function partShares(): Uint8Array {
  const buckets: number[] = [];
  for (let part = 0; part < PARTS; part += 1) {
    for (let share = 0; share < 16 + part; share += 1) buckets.push(part);
  }
  return Uint8Array.from(buckets);
}

// Ids are mostly decimal numbers or hex: their last five characters, mixed, spread them. Numbered
// ids repeat their last three every thousand songs, which gave parts of equal counts per thousand
// that again grew within the same few dozen songs.
function partOf(id: string): number {
  let mixed = 0;
  for (let k = Math.max(0, id.length - 5); k < id.length; k += 1)
    mixed = Math.imul(mixed ^ id.charCodeAt(k), 0x9e3779b1);
  return PART_OF_BUCKET[(mixed >>> 8) % PART_OF_BUCKET.length];
}

export class SongMap<V> {
  private readonly byPlatform = new Map<string, Array<Map<string, V> | undefined>>();

  set(platform: string, id: string | number, value: V): void {
    const key = String(id);
    this.partFor(platform, key).set(key, value);
  }

  /** The map that holds the song's value, by its id as text: a look-up and a store in one finding. */
  partFor(platform: string, key: string): Map<string, V> {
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
    return ids;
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
