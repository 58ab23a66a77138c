import { useTranslation } from 'react-i18next';
import { TriangleAlert } from 'lucide-react';
import { songStatusColumn } from '../library-shared';
import type { LocalMusicTrack } from './library-state';

// A file whose tags could not be read is listed under its file name with no artist; the mark
// tells the user why, so that a damaged file is not mistaken for an untagged one.
function TagErrorMark({ reason }: { reason: string }) {
  const { t } = useTranslation();
  const text = t('local_music.tag_error', { reason });
  return (
    <span className="p-local-music__tag-error" title={text}>
      <TriangleAlert role="img" aria-label={text} />
    </span>
  );
}

/** The status cell of a local track: the shared marks, and why its tags could not be read. */
export function localSongStatusColumn(item: LocalMusicTrack) {
  return (
    <span className="p-local-music__status">
      {songStatusColumn(item)}
      {item.tagError && <TagErrorMark reason={item.tagError} />}
    </span>
  );
}
