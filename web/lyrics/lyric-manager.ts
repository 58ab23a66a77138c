import { getDefaultStore, type Atom } from 'jotai';
import { musicItemKey } from '@infra/music-sheet';
import { associatedLyricItemAtom, lyricStateAtom } from './lyric-atoms';
import { LyricParser } from './lyric-parser';

export interface LyricMusicItem {
  platform: string;
  id: string | number;
  [field: string]: unknown;
}

export interface LyricAnswer {
  rawLrc?: string | null;
  lrc?: string | null;
  translation?: string | null;
}

// The plugin manager's lyric operation (it also resolves linked and matched lyrics).
export interface LyricSource {
  getLyric(item: LyricMusicItem): Promise<LyricAnswer | null | undefined>;
}

// The signed-in outside service's own lyric for a "wy" id; none when nobody is signed in.
export type OutsideLyricLookup = (id: string) => Promise<LyricAnswer | null | undefined>;

export interface TrackLyricMeta {
  lyricOffset?: number | null;
  associatedLyric?: { musicItem?: unknown } | null;
}

// The media metadata of one track, by platform and id.
export interface TrackMetaStore {
  getMeta(platform: string, musicId: string): Promise<TrackLyricMeta | null | undefined>;
  setMeta(platform: string, musicId: string, patch: { lyricOffset: number | null }): Promise<unknown>;
}

export interface PlaybackProgress {
  currentTime: number;
  duration: number;
}

type Store = ReturnType<typeof getDefaultStore>;

export interface LyricManagerDeps {
  lyricSource: LyricSource;
  metaStore: TrackMetaStore;
  progressAtom: Atom<PlaybackProgress>;
  outsideLyric?: OutsideLyricLookup;
  store?: Store;
}

const OUTSIDE_PLATFORM = 'wy';
// Dragging the offset control fires many changes; only the value the user settles on is stored.
const OFFSET_SAVE_DELAY_MS = 500;

function hasText(answer: LyricAnswer | null | undefined): answer is LyricAnswer {
  return !!answer && (!!answer.rawLrc || !!answer.lrc);
}

export class LyricManager {
  parser: LyricParser<LyricMusicItem> | null = null;
  currentMusicKey: string | null = null;
  currentPlatform: string | null = null;
  currentMusicId: string | null = null;
  userOffset = 0;
  persistTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly store: Store;

  constructor(private readonly deps: LyricManagerDeps) {
    this.store = deps.store ?? getDefaultStore();
  }

  async fetchLyric(item: LyricMusicItem): Promise<void> {
    const key = musicItemKey(item);
    this.currentMusicKey = key;
    this.currentPlatform = item.platform;
    this.currentMusicId = String(item.id);
    const isCurrent = () => this.currentMusicKey === key;
    try {
      const meta = await this.deps.metaStore.getMeta(item.platform, String(item.id));
      if (!isCurrent()) return;
      this.userOffset = typeof meta?.lyricOffset === 'number' ? meta.lyricOffset : 0;
      this.store.set(associatedLyricItemAtom, meta?.associatedLyric?.musicItem ?? null);

      const answer = await this.resolveLyric(item);
      if (!isCurrent()) return;
      if (!hasText(answer)) {
        this.clearLyric();
        return;
      }
      const parser = new LyricParser(answer.rawLrc || answer.lrc || '', {
        musicItem: item,
        translation: answer.translation,
      });
      this.parser = parser;
      const line = parser.getPosition(this.currentTime() + this.userOffset);
      this.store.set(lyricStateAtom, { parser, currentLrc: line ?? undefined });
    } catch {
      // A track whose lyric cannot be had simply shows none.
      if (isCurrent()) this.clearLyric();
    }
  }

  updatePosition(seconds: number): void {
    const parser = this.parser;
    if (!parser) return;
    const line = parser.getPosition(seconds + this.userOffset);
    const shown = this.store.get(lyricStateAtom)?.currentLrc;
    if (line?.index === shown?.index) return;
    this.store.set(lyricStateAtom, { parser, currentLrc: line ?? undefined });
  }

  reset(): void {
    this.cancelSave();
    this.parser = null;
    this.currentMusicKey = null;
    this.currentPlatform = null;
    this.currentMusicId = null;
    this.userOffset = 0;
    this.store.set(lyricStateAtom, null);
    this.store.set(associatedLyricItemAtom, null);
  }

  getUserOffset(): number {
    return this.userOffset;
  }

  setUserOffset(seconds: number): void {
    this.userOffset = seconds;
    this.updatePosition(this.currentTime());
    this.cancelSave();
    const platform = this.currentPlatform;
    const musicId = this.currentMusicId;
    if (platform === null || musicId === null) return;
    this.persistTimer = setTimeout(() => {
      this.persistTimer = null;
      if (platform !== this.currentPlatform || musicId !== this.currentMusicId) return;
      // Zero removes the key: the track then follows the lyric's own timing again.
      this.deps.metaStore
        .setMeta(platform, musicId, { lyricOffset: seconds === 0 ? null : seconds })
        .catch(() => {});
    }, OFFSET_SAVE_DELAY_MS);
  }

  async refreshLyric(item: LyricMusicItem): Promise<void> {
    this.parser = null;
    this.currentMusicKey = null;
    this.store.set(lyricStateAtom, null);
    await this.fetchLyric(item);
  }

  private async resolveLyric(item: LyricMusicItem): Promise<LyricAnswer | null | undefined> {
    const answer = await this.deps.lyricSource.getLyric(item);
    if (hasText(answer) || item.platform !== OUTSIDE_PLATFORM || !this.deps.outsideLyric) return answer;
    try {
      const outside = await this.deps.outsideLyric(String(item.id));
      if (outside?.rawLrc) return { rawLrc: outside.rawLrc, translation: outside.translation };
    } catch {
      // The outside service is only a second chance.
    }
    return answer;
  }

  private clearLyric(): void {
    this.parser = null;
    this.store.set(lyricStateAtom, null);
  }

  private cancelSave(): void {
    if (this.persistTimer !== null) clearTimeout(this.persistTimer);
    this.persistTimer = null;
  }

  private currentTime(): number {
    return this.store.get(this.deps.progressAtom).currentTime;
  }
}
