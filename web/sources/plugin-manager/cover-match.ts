// A cover for a track whose own source has none: the first other source that finds the song and
// shows a cover for it.
import { findAcrossPlugins } from './matching';
import type { LocalPluginHost, MusicItemLike } from './types';

function artworkOf(value: unknown): string | null {
  const artwork = (value as { artwork?: unknown } | null)?.artwork;
  return typeof artwork === 'string' && artwork.trim() ? artwork.trim() : null;
}

/** The remembered or newly matched cover address; a new one is remembered. */
export async function matchCover(item: MusicItemLike, host: LocalPluginHost): Promise<string | null> {
  const platform = typeof item.platform === 'string' ? item.platform : '本地';
  const id = String(item.id ?? '');
  const stored = await host.getMatchedArtwork(platform, id);
  if (stored) return stored;
  if (!(await host.isAutoMatchCoverEnabled())) return null;
  const match = await findAcrossPlugins({
    musicItem: item,
    plugins: host.listMusicSearchPlugins(),
    searchType: 'music',
    callPluginMethod: host.callPluginMethod,
    extract: async (candidate, candidatePlatform) =>
      artworkOf(candidate) ??
      artworkOf(
        await host.callPluginMethod({
          platform: candidatePlatform,
          method: 'getMusicInfo',
          args: [candidate],
        }),
      ),
  });
  if (!match) return null;
  await host.saveMatchedArtwork(platform, id, match.result).catch(() => undefined);
  return match.result;
}
