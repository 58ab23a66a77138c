import { useAtomValue } from 'jotai';
import { useDeferredValue, useEffect, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { FolderSearch, LoaderCircle, Music } from 'lucide-react';
import { Button, Input, RequestStatus, StatusPlaceholder, TabBar } from '@web/renderer/components';
import { SongTable } from '@web/renderer/components/lists';
import { openModal } from '@web/renderer/overlays';
import { cx } from '@web/styles';
import { openSongMenu, useHiddenColumns, useListSelection } from '../library-shared';
import {
  libraryLoadingAtom,
  scanningAtom,
  startLibraryState,
  visibleLibraryAtom,
  type LocalMusicTrack,
} from './library-state';
import { AlbumCover } from './album-cover';
import { localSongStatusColumn } from './local-song-status';
import { folderName, groupAlbums, groupArtists, groupFolders, searchBy, selectedKey } from './library-views';
import './local-music.css';

type Tab = 'songs' | 'artists' | 'albums' | 'folders';
const TABS: readonly Tab[] = ['songs', 'artists', 'albums', 'folders'];
const COUNTED_TABS: readonly Tab[] = ['songs', 'artists', 'albums'];

export const SCAN_FOLDER_MODAL = 'ScanFolderModal';

const byTitleArtistAlbum = (item: LocalMusicTrack) => [item.title, item.artist, item.album];

function TrackTable({
  data,
  resetKey,
  hide,
}: {
  data: readonly LocalMusicTrack[];
  resetKey: string;
  hide: Parameters<typeof useHiddenColumns>;
}) {
  const hidden = useHiddenColumns(...hide);
  const [selected, setSelected] = useListSelection(resetKey);
  return (
    <SongTable
      data={data}
      enableSelection
      selectedIds={selected}
      onSelectionChange={setSelected}
      hideColumns={hidden}
      statusColumn={localSongStatusColumn}
      onRowContextMenu={(info, event) => openSongMenu(event, info.selectedItems)}
    />
  );
}

function SongsView({ list, search }: { list: LocalMusicTrack[]; search: string }) {
  const shown = useMemo(() => searchBy(list, search, byTitleArtistAlbum), [list, search]);
  return <TrackTable data={shown} resetKey={search} hide={['platform']} />;
}

function MasterDetail({
  entries,
  chosen,
  onChoose,
  detail,
  none,
}: {
  entries: { key: string; label: ReactNode; sub: ReactNode; cover?: ReactNode }[];
  chosen: string | null;
  onChoose: (key: string) => void;
  detail: ReactNode;
  none: string;
}) {
  return (
    <div className="p-local-music__split">
      <ul className="p-local-music__master">
        {entries.map((entry) => (
          <li key={entry.key}>
            <button
              type="button"
              className={cx(
                'p-local-music__group',
                entry.key === chosen && 'is-active',
                entry.cover !== undefined && 'has-cover',
              )}
              onClick={() => onChoose(entry.key)}
            >
              {entry.cover}
              <span className="p-local-music__group-text">
                <span className="p-local-music__group-name">{entry.label}</span>
                <span className="p-local-music__group-sub">{entry.sub}</span>
              </span>
            </button>
          </li>
        ))}
      </ul>
      <div className="p-local-music__detail">
        {chosen === null ? <p className="p-local-music__none">{none}</p> : detail}
      </div>
    </div>
  );
}

function ArtistsView({ list, search }: { list: LocalMusicTrack[]; search: string }) {
  const { t } = useTranslation();
  const [clicked, setClicked] = useState<string | null>(null);
  const groups = useMemo(() => searchBy(groupArtists(list), search, (group) => [group.name]), [list, search]);
  const chosen = selectedKey(
    groups.map((group) => group.name),
    clicked,
  );
  const songs = useMemo(
    () =>
      searchBy(
        list.filter((item) => (item.artist ?? '') === chosen),
        search,
        (item) => [item.title, item.album],
      ),
    [list, chosen, search],
  );
  return (
    <MasterDetail
      entries={groups.map((group) => ({
        key: group.name,
        label: group.name || t('media.unknown_artist'),
        sub: t('local_music.song_count', { count: group.count }),
      }))}
      chosen={chosen}
      onChoose={setClicked}
      none={t('local_music.no_artist_selected')}
      detail={<TrackTable data={songs} resetKey={`${search}\u0000${chosen}`} hide={['platform', 'artist']} />}
    />
  );
}

function AlbumsView({ list, search }: { list: LocalMusicTrack[]; search: string }) {
  const { t } = useTranslation();
  const [clicked, setClicked] = useState<string | null>(null);
  const groups = useMemo(
    () => searchBy(groupAlbums(list), search, (group) => [group.album, ...group.artists]),
    [list, search],
  );
  const chosen = selectedKey(
    groups.map((group) => group.key),
    clicked,
  );
  const songs = useMemo(
    () =>
      searchBy(groups.find((group) => group.key === chosen)?.tracks ?? [], search, (item) => [item.title]),
    [groups, chosen, search],
  );
  const artistLine = (artists: readonly string[]) =>
    artists.length > 1 ? t('local_music.various_artists') : artists[0] || t('media.unknown_artist');
  return (
    <MasterDetail
      entries={groups.map((group) => ({
        key: group.key,
        label: group.album || t('media.unknown_album'),
        sub: `${artistLine(group.artists)} · ${t('local_music.song_count', { count: group.count })}`,
        cover: <AlbumCover tracks={group.tracks} />,
      }))}
      chosen={chosen}
      onChoose={setClicked}
      none={t('local_music.no_album_selected')}
      detail={<TrackTable data={songs} resetKey={`${search}\u0000${chosen}`} hide={['platform', 'album']} />}
    />
  );
}

// An opened folder's songs are brought into view: they open below the row, often past the edge.
function revealOpenFolder(node: HTMLLIElement | null) {
  node?.scrollIntoView({ block: 'start' });
}

function FoldersView({ list, search }: { list: LocalMusicTrack[]; search: string }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState<string | null>(null);
  const groups = useMemo(
    () => searchBy(groupFolders(list), search, (group) => [group.folder]),
    [list, search],
  );
  const songs = useMemo(
    () =>
      searchBy(
        list.filter((item) => (item.folder ?? '') === open),
        search,
        byTitleArtistAlbum,
      ),
    [list, open, search],
  );
  return (
    <ul className="p-local-music__folders">
      {groups.map((group) => (
        <li
          key={group.folder}
          className={cx('p-local-music__folder', group.folder === open && 'is-open')}
          ref={group.folder === open ? revealOpenFolder : undefined}
        >
          <button
            type="button"
            className="p-local-music__group"
            aria-expanded={group.folder === open}
            onClick={() => setOpen((current) => (current === group.folder ? null : group.folder))}
          >
            <span className="p-local-music__group-name">{folderName(group.folder)}</span>
            <span className="p-local-music__group-sub">{group.folder}</span>
            <span className="p-local-music__group-count">
              {t('local_music.song_count', { count: group.count })}
            </span>
          </button>
          {group.folder === open && (
            <div className="p-local-music__folder-songs">
              <TrackTable data={songs} resetKey={`${search}\u0000${open}`} hide={['platform']} />
            </div>
          )}
        </li>
      ))}
    </ul>
  );
}

export function LocalMusicPage() {
  const { t } = useTranslation();
  useEffect(() => startLibraryState(), []);
  const list = useAtomValue(visibleLibraryAtom);
  const loading = useAtomValue(libraryLoadingAtom);
  const scanning = useAtomValue(scanningAtom);
  const [tab, setTab] = useState<Tab>('songs');
  const [searchText, setSearchText] = useState('');
  const search = useDeferredValue(searchText);
  const artists = useMemo(() => groupArtists(list), [list]);
  const albums = useMemo(() => groupAlbums(list), [list]);
  const counts: Record<Tab, number> = {
    songs: list.length,
    artists: artists.length,
    albums: albums.length,
    folders: 0,
  };

  const tabLabel = (key: Tab) => {
    const label = t(`local_music.tab_${key}`);
    return COUNTED_TABS.includes(key) && counts[key] > 0 ? `${label} (${counts[key]})` : label;
  };

  let body: ReactNode;
  if (loading) body = <StatusPlaceholder status={RequestStatus.Pending} />;
  else if (list.length === 0)
    body = (
      <StatusPlaceholder
        status={RequestStatus.Done}
        isEmpty
        emptyIcon={<Music />}
        emptyTitle={t('local_music.empty_title')}
        emptyDescription={t('local_music.empty_desc')}
      />
    );
  else if (tab === 'songs') body = <SongsView list={list} search={search} />;
  else if (tab === 'artists') body = <ArtistsView list={list} search={search} />;
  else if (tab === 'albums') body = <AlbumsView list={list} search={search} />;
  else body = <FoldersView list={list} search={search} />;

  return (
    <div className="library-page p-local-music">
      <div className="library-page__header">
        <h2 className="library-page__title">{t('local_music.title')}</h2>
        {scanning && <LoaderCircle className="p-local-music__scanning" aria-label={t('common.loading')} />}
        <span className="library-page__spacer" />
        <Button variant="secondary" icon={<FolderSearch />} onClick={() => openModal(SCAN_FOLDER_MODAL)}>
          {t('local_music.scan_folder')}
        </Button>
      </div>
      <div className="p-local-music__bar">
        <TabBar
          items={TABS.map((key) => ({ key, label: tabLabel(key) }))}
          activeKey={tab}
          onChange={(key) => setTab(key as Tab)}
        />
        <Input
          className="p-local-music__search"
          placeholder={t('local_music.search_placeholder')}
          value={searchText}
          allowClear
          onChange={(event) => setSearchText(event.target.value)}
        />
      </div>
      <div className="p-local-music__body">{body}</div>
    </div>
  );
}
