import {
  MEDIA_META_KEY,
  metaKey,
  type MediaMetaData,
  type MediaMetaService,
  type MetaChange,
  type MetaChangeListener,
} from '@infra/media-meta';
import { getService } from '@infra/index';

function requireService(): MediaMetaService {
  const service = getService<MediaMetaService>(MEDIA_META_KEY);
  if (!service) throw new Error(`service ${MEDIA_META_KEY} is not installed`);
  return service;
}

interface TrackLike {
  platform: string;
  id: string | number;
}

// The main window's view of the metadata store: a cache that list rows can read synchronously,
// kept current by the store's change events.
export class MediaMetaClient {
  private readonly cache = new Map<string, MediaMetaData>();
  private readonly listeners = new Set<MetaChangeListener>();
  private unsubscribe: (() => void) | null = null;

  constructor(private readonly service: () => MediaMetaService = requireService) {}

  setup(): void {
    if (this.unsubscribe) return;
    this.unsubscribe = this.service().onMetaChanged((change) => this.apply(change));
  }

  dispose(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
    this.cache.clear();
    this.listeners.clear();
  }

  onMetaChanged(listener: MetaChangeListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  getMetaSync(platform: string, id: string | number): MediaMetaData | null {
    return this.cache.get(metaKey(platform, id)) ?? null;
  }

  async getMeta(platform: string, id: string | number): Promise<MediaMetaData | null> {
    const key = metaKey(platform, id);
    const cached = this.cache.get(key);
    if (cached) return cached;
    const meta = await this.service().getMeta(platform, id);
    if (meta) this.cache.set(key, meta);
    return meta;
  }

  async preload(items: readonly TrackLike[]): Promise<void> {
    const missing = items
      .filter((item) => !this.cache.has(metaKey(item.platform, item.id)))
      .map((item) => ({ platform: item.platform, musicId: String(item.id) }));
    if (missing.length === 0) return;
    for (const [key, meta] of await this.service().batchGetMeta(missing)) this.cache.set(key, meta);
  }

  setMeta(platform: string, id: string | number, patch: MediaMetaData): Promise<void> {
    return this.service().setMeta(platform, id, patch);
  }

  deleteMeta(platform: string, id: string | number): Promise<void> {
    return this.service().deleteMeta(platform, id);
  }

  queryByField(field: string) {
    return this.service().queryByField(field);
  }

  private apply(change: MetaChange): void {
    const key = metaKey(change.platform, change.musicId);
    if (change.meta) this.cache.set(key, change.meta);
    else this.cache.delete(key);
    for (const listener of Array.from(this.listeners)) {
      try {
        listener(change);
      } catch (error) {
        console.error('[mediaMeta] change listener error:', error);
      }
    }
  }
}

export const mediaMetaClient = new MediaMetaClient();
