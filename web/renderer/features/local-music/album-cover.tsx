import { useEffect, useState } from 'react';
import { Disc3 } from 'lucide-react';
import { pictureAddress } from '@infra/index';
import { pluginClient } from '@web/renderer/clients';
import type { LocalMusicTrack } from './library-state';

// Covers found for a track, by its id, for as long as the window lives: the list re-renders
// often and a cover is read from the file only once.
const found = new Map<string, string | null>();

function artworkOf(item: LocalMusicTrack): string | null {
  return typeof item.artwork === 'string' && item.artwork.trim() ? item.artwork : null;
}

async function lookUpCover(item: LocalMusicTrack): Promise<string | null> {
  const key = String(item.id);
  if (found.has(key)) return found.get(key) ?? null;
  let artwork: string | null;
  try {
    const answer = await pluginClient.callPluginMethod({
      platform: item.platform,
      method: 'getMusicInfo',
      args: [item],
    });
    const given = (answer as { artwork?: unknown } | null)?.artwork;
    artwork = typeof given === 'string' && given.trim() ? given : null;
  } catch {
    artwork = null;
  }
  found.set(key, artwork);
  return artwork;
}

/** An album's cover: the first of its tracks with one, else the cover embedded in its first track. */
export function AlbumCover({ tracks }: { tracks: readonly LocalMusicTrack[] }) {
  const given = tracks.map(artworkOf).find(Boolean) ?? null;
  const first = tracks[0];
  const [looked, setLooked] = useState<string | null>(null);
  const [broken, setBroken] = useState(false);
  useEffect(() => {
    if (given || !first) return;
    let live = true;
    void lookUpCover(first).then((artwork) => live && setLooked(artwork));
    return () => {
      live = false;
    };
  }, [given, first]);
  const src = pictureAddress(given ?? looked);
  return (
    <span className="p-local-music__cover">
      {src && !broken ? (
        <img src={src} alt="" draggable={false} onError={() => setBroken(true)} />
      ) : (
        <Disc3 aria-hidden="true" />
      )}
    </span>
  );
}
