import type { StreamLine } from './station-record';

const TTL_MS = 5 * 60 * 1000;
const MAX_STATIONS = 512;

/** Stream lines by station id for five minutes; past 512 stations the oldest insertion goes. */
export class StreamCache {
  private readonly lines = new Map<string, { lines: StreamLine[]; at: number }>();

  constructor(private readonly now: () => number = Date.now) {}

  get(id: string): StreamLine[] | null {
    const entry = this.lines.get(id);
    if (!entry) return null;
    if (this.now() - entry.at > TTL_MS || entry.at > this.now()) {
      this.lines.delete(id);
      return null;
    }
    return entry.lines.map((line) => ({ ...line }));
  }

  set(id: string, lines: StreamLine[]): void {
    this.lines.delete(id);
    this.lines.set(id, { lines: lines.map((line) => ({ ...line })), at: this.now() });
    while (this.lines.size > MAX_STATIONS) {
      const oldest = this.lines.keys().next().value as string;
      this.lines.delete(oldest);
    }
  }

  delete(id: string): void {
    this.lines.delete(id);
  }

  get size(): number {
    return this.lines.size;
  }
}
