// Values by song, kept by platform and then by id. Looking up an id string as it is costs far less
// than making a joined key for each of 100,000 songs and hashing that new string: the engine
// keeps the hash of a string it has hashed once.
export class SongMap<V> {
  private readonly byPlatform = new Map<string, Map<string, V>>();

  set(platform: string, id: string | number, value: V): void {
    let ids = this.byPlatform.get(platform);
    if (!ids) {
      ids = new Map();
      this.byPlatform.set(platform, ids);
    }
    ids.set(String(id), value);
  }

  get(platform: string, id: string | number): V | undefined {
    return this.byPlatform.get(platform)?.get(String(id));
  }

  has(platform: string, id: string | number): boolean {
    return this.byPlatform.get(platform)?.has(String(id)) ?? false;
  }

  delete(platform: string, id: string | number): void {
    this.byPlatform.get(platform)?.delete(String(id));
  }

  /** Each platform with its values by id, in the order the platforms came. */
  groups(): IterableIterator<[string, Map<string, V>]> {
    return this.byPlatform.entries();
  }
}
