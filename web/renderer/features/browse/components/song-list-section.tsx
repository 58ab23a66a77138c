import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { ListPlus } from 'lucide-react';
import type { MusicItem } from '@infra/music-sheet';
import { Button, RequestStatus } from '@web/renderer/components';
import { ListFooter, SongTable, SongToolbar, useListPlayback } from '@web/renderer/components/lists';
import { useFiltered } from '../hooks';
import { favoriteStatusColumn } from './favorite-button';
import { openAddToSheet, openMusicItemMenu } from './menus';

export interface SongListSectionProps {
  items: readonly MusicItem[];
  status: RequestStatus;
  isEnd: boolean;
  onLoadMore: () => void;
  onRetry: () => void;
  searchPlaceholder?: string;
  enableSelection?: boolean;
  hideAddToSheet?: boolean;
  hideSearch?: boolean;
  errorTitle?: string;
  toolbarExtra?: ReactNode;
}

// The toolbar and the song table of a source's list: filter, play all, add all to a sheet, paging.
export function SongListSection(props: SongListSectionProps) {
  const { t } = useTranslation();
  const playback = useListPlayback();
  const [filter, setFilter] = useState('');
  const { list } = useFiltered(props.items, filter);
  const pending = props.status === RequestStatus.Pending;
  const paging = !props.isEnd && props.items.length > 0;
  return (
    <>
      <SongToolbar
        searchPlaceholder={props.hideSearch ? undefined : props.searchPlaceholder}
        searchValue={filter}
        onSearchChange={setFilter}
        onPlayAll={() => {
          if (list.length > 0) playback.playMusicList(list, list[0]);
        }}
      >
        {!props.hideAddToSheet && (
          <Button variant="secondary" icon={<ListPlus />} onClick={() => openAddToSheet(props.items)}>
            {t('playlist.add_to_sheet')}
          </Button>
        )}
        {props.toolbarExtra}
      </SongToolbar>
      <SongTable
        data={list}
        requestStatus={props.items.length === 0 ? props.status : RequestStatus.Done}
        errorDescription={props.errorTitle}
        onRetry={props.onRetry}
        enableSelection={props.enableSelection}
        statusColumn={favoriteStatusColumn}
        onRowContextMenu={(info, event) => openMusicItemMenu(event, info.selectedItems)}
        enableLoadMore={paging}
        loadMoreStatus={
          pending
            ? RequestStatus.Pending
            : props.status === RequestStatus.Error
              ? RequestStatus.Error
              : RequestStatus.Idle
        }
        onLoadMore={props.onLoadMore}
        onLoadMoreRetry={props.onRetry}
      />
      {props.isEnd && props.items.length > 0 && <ListFooter status={RequestStatus.Done} />}
    </>
  );
}
