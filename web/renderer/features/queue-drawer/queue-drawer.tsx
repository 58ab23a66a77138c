import { useAtomValue } from 'jotai';
import { useCallback, useMemo, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { DndContext, PointerSensor, useSensor, useSensors, type DragEndEvent } from '@dnd-kit/core';
import { SortableContext, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { ListMusic, X } from 'lucide-react';
import { Virtuoso } from 'react-virtuoso';
import { PLAY_QUEUE_SHEET_ID, isRadioItem, type SlimMusicItem } from '@infra/music-sheet';
import { isSameTrack, queueAtom } from '@web/player';
import { useDragAccessibility } from '@web/renderer/components/lists';
import { useCurrentMusic } from '../../clients';
import { Drawer, openContextMenu } from '../../overlays';
import { mainPlayer } from '../../playback-engine';
import { closeQueueDrawer, queueDrawerOpenAtom } from './panel-state';
import { dropMove, rowKey } from './queue-order';
import { QueueRow } from './queue-row';
import './queue-drawer.css';

const ROW_HEIGHT = 48;
// A press that moves less than this is a click or a double-click, not a drag.
const DRAG_DISTANCE = 4;

function QueueList({ queue }: { queue: SlimMusicItem[] }) {
  const { t } = useTranslation();
  const current = useCurrentMusic();
  const keys = useMemo(() => queue.map(rowKey), [queue]);
  const currentIndex = queue.findIndex((item) => isSameTrack(item, current));
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: DRAG_DISTANCE } }));
  const titleOf = useCallback(
    (id: unknown) => {
      const title = queue[keys.indexOf(String(id))]?.title;
      return typeof title === 'string' && title !== '' ? title : undefined;
    },
    [queue, keys],
  );
  const dragAccessibility = useDragAccessibility(titleOf);

  const onDragEnd = ({ active, over }: DragEndEvent) => {
    const move = dropMove(keys, String(active.id), over ? String(over.id) : null);
    if (move) mainPlayer().getPlayQueue().move(move.from, move.to);
  };
  const menu = (item: SlimMusicItem) => (event: MouseEvent) => {
    event.preventDefault();
    if (isRadioItem(item)) return;
    openContextMenu(
      'MusicItemMenu',
      { x: event.clientX, y: event.clientY },
      { musicItems: [item], sheetId: PLAY_QUEUE_SHEET_ID },
    );
  };

  return (
    <div className="l-queue-drawer__list" role="listbox" aria-label={t('playback.queue_list_label')}>
      <DndContext sensors={sensors} accessibility={dragAccessibility} onDragEnd={onDragEnd}>
        <SortableContext items={keys} strategy={verticalListSortingStrategy}>
          <Virtuoso
            style={{ height: '100%' }}
            data={queue}
            fixedItemHeight={ROW_HEIGHT}
            computeItemKey={(index) => keys[index]}
            initialTopMostItemIndex={currentIndex >= 0 ? { index: currentIndex, align: 'center' } : 0}
            itemContent={(index, item) => (
              <QueueRow
                item={item}
                rowId={keys[index]}
                position={index + 1}
                current={index === currentIndex}
                onPlay={() => void mainPlayer().playIndex(index)}
                onRemove={() => void mainPlayer().removeMusic(item)}
                onMenu={menu(item)}
              />
            )}
          />
        </SortableContext>
      </DndContext>
    </div>
  );
}

export function QueueDrawer() {
  const { t } = useTranslation();
  const open = useAtomValue(queueDrawerOpenAtom);
  const queue = useAtomValue(queueAtom);

  return (
    <Drawer
      open={open}
      onClose={closeQueueDrawer}
      showOverlay={false}
      closable={false}
      closeOnClickOutside
      className="l-queue-drawer"
    >
      <div className="l-queue-drawer__header">
        <h2 className="l-queue-drawer__heading">{t('playback.queue_title')}</h2>
        {queue.length > 0 && (
          <>
            <span className="l-queue-drawer__count">
              {t('playback.queue_count', { count: queue.length })}
            </span>
            <button type="button" className="l-queue-drawer__clear" onClick={() => mainPlayer().reset()}>
              {t('playback.clear_queue')}
            </button>
          </>
        )}
        <button
          type="button"
          className="l-queue-drawer__close"
          aria-label={t('playback.close_queue')}
          title={t('playback.close_queue')}
          onClick={closeQueueDrawer}
        >
          <X aria-hidden="true" />
        </button>
      </div>
      {queue.length === 0 ? (
        <div className="l-queue-drawer__empty">
          <ListMusic aria-hidden="true" />
          <p className="l-queue-drawer__empty-title">{t('playback.queue_empty_title')}</p>
          <p className="l-queue-drawer__empty-desc">{t('playback.queue_empty_desc')}</p>
        </div>
      ) : (
        <QueueList queue={queue} />
      )}
    </Drawer>
  );
}
