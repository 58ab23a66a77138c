// The facts the plugin manager remembers per track (a lyric tied to it, a cover found for it) and
// reads (where its download lies) belong to the window's media-metadata service.
import { getService } from '@infra/index';
import { MEDIA_META_KEY, type MediaMetaService } from '@infra/media-meta';

export type MediaMetaAccess = Pick<MediaMetaService, 'getMeta' | 'setMeta'>;

// A window without the service remembers nothing, and matching simply runs again next time.
const forgetful: MediaMetaAccess = {
  getMeta: async () => null,
  setMeta: async () => undefined,
};

export function mediaMetaAccess(): MediaMetaAccess {
  return getService<MediaMetaService>(MEDIA_META_KEY) ?? forgetful;
}
