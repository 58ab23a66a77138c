// Tuning by turning the globe: a release settles for a moment, then the station under the
// crosshair starts, never sooner than a fixed spacing after the last start, so a user sweeping
// across the map does not open a connection for every point it passes.
import type { RadioMusicItem, RadioPlaybackState } from '@web/radio';

export type TuningStatus = 'idle' | 'interacting' | 'settling' | 'locked';

export const SETTLE_MS = 700;
export const AUTO_START_SPACING_MS = 1200;

export interface TunerDeps {
  /** The platform the page shows; a station of another one is never started here. */
  platform(): string;
  player(): { state: RadioPlaybackState; station: RadioMusicItem | null };
  play(station: RadioMusicItem): Promise<boolean>;
  centerKey(): string | null;
  stationOf(key: string): RadioMusicItem | null;
  select(key: string): void;
  /** A panel or drawer is open: a release then only browses. */
  blocked(): boolean;
  hidden(): boolean;
  onStatus(status: TuningStatus): void;
  now(): number;
}

const sameStation = (a: RadioMusicItem | null, b: RadioMusicItem) =>
  a !== null && a.platform === b.platform && a.id === b.id;

export class Tuner {
  private locked = false;
  private status: TuningStatus = 'idle';
  private timer: ReturnType<typeof setTimeout> | null = null;
  private generation = 0;
  private lastStart = Number.NEGATIVE_INFINITY;

  constructor(private readonly deps: TunerDeps) {}

  get isLocked(): boolean {
    return this.locked;
  }

  setLocked(locked: boolean): void {
    this.locked = locked;
    this.cancel();
    this.setStatus(this.restingStatus());
  }

  interactionStart(): void {
    this.cancel();
    this.setStatus(this.locked ? 'locked' : 'interacting');
  }

  interactionEnd(key: string | null): void {
    this.cancel();
    if (key === null || this.locked || this.deps.blocked()) {
      this.setStatus(this.restingStatus());
      return;
    }
    this.deps.select(key);
    this.setStatus('settling');
    this.timer = setTimeout(() => this.settle(key), SETTLE_MS);
  }

  /** A click on a node selects it without starting anything. */
  pick(key: string): void {
    this.cancel();
    this.deps.select(key);
    this.setStatus(this.restingStatus());
  }

  /** Drops a pending automatic start (a panel opened, the filters changed). */
  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.status === 'settling') this.setStatus(this.restingStatus());
  }

  /** Everything shown changed: no start still under way may count as the last one. */
  reset(): void {
    this.cancel();
    this.generation += 1;
    this.setStatus(this.restingStatus());
  }

  async start(station: RadioMusicItem, auto = false): Promise<void> {
    if (station.platform !== this.deps.platform()) return;
    const { state, station: current } = this.deps.player();
    const running = state === 'buffering' || state === 'playing' || (auto && state === 'paused');
    if (sameStation(current, station) && running) {
      this.setStatus(this.restingStatus());
      return;
    }
    const generation = ++this.generation;
    this.setStatus(this.restingStatus());
    const started = await this.deps.play(station);
    if (started && generation === this.generation) this.lastStart = this.deps.now();
  }

  dispose(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.generation += 1;
  }

  private settle(releasedKey: string): void {
    this.timer = null;
    const key = this.deps.centerKey() ?? releasedKey;
    const station = this.deps.stationOf(key);
    if (!station || this.locked || this.deps.hidden()) {
      this.setStatus(this.restingStatus());
      return;
    }
    this.deps.select(key);
    const wait = this.lastStart + AUTO_START_SPACING_MS - this.deps.now();
    if (wait > 0) {
      this.timer = setTimeout(() => {
        this.timer = null;
        void this.start(station, true);
      }, wait);
    } else {
      void this.start(station, true);
    }
  }

  private restingStatus(): TuningStatus {
    return this.locked ? 'locked' : 'idle';
  }

  private setStatus(status: TuningStatus): void {
    if (status === this.status) return;
    this.status = status;
    this.deps.onStatus(status);
  }
}
