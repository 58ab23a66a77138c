import {
  createContext,
  memo,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type MouseEvent,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import {
  DndContext,
  DragOverlay,
  PointerSensor,
  useDraggable,
  useSensor,
  useSensors,
  type DragEndEvent,
  type DragStartEvent,
  type Modifier,
} from '@dnd-kit/core';
import type { MusicItem } from '@infra/music-sheet';
import { cx } from '@web/styles';
import { useAppConfig } from '../../clients';
import { Badge } from '../badge';
import { RequestStatus } from '../request-status';
import { StatusPlaceholder } from '../status-placeholder';
import { useDragAccessibility } from './drag-announcements';
import { dragSortResult, dropMarkSide } from './drag-sort';
import { formatDuration } from './format-duration';
import { ListFooter } from './list-footer';
import { isSameTrack, useListPlayback, type TrackRef } from './list-playback';
import { useRowWindow } from './row-window';
import { selectedInOrder, selectionAfterClick, selectionForRow, type SelectionState } from './selection';
import './song-table.css';
import { platformDisplayName } from '@web/sources/plugin-manager';

export type SongColumnId = 'index' | 'title' | 'artist' | 'album' | 'duration' | 'platform';

export interface SongRowEventInfo<T extends MusicItem = MusicItem> {
  item: T;
  index: number;
  selectedItems: T[];
}

type RowHandler<T extends MusicItem> = (info: SongRowEventInfo<T>, event: MouseEvent<HTMLElement>) => void;

export interface SongTableProps<T extends MusicItem = MusicItem> {
  data: readonly T[];
  rowHeight?: number;
  requestStatus?: RequestStatus;
  errorDescription?: ReactNode;
  onRetry?: () => void;
  enableLoadMore?: boolean;
  loadMoreStatus?: RequestStatus;
  onLoadMore?: () => void;
  onLoadMoreRetry?: () => void;
  enableSelection?: boolean;
  selectedIds?: ReadonlySet<string>;
  onSelectionChange?: (ids: Set<string>) => void;
  enableDragSort?: boolean;
  onDragSortEnd?: (movedIndices: number[], targetIndex: number) => void;
  doubleClickBehavior?: 'replace' | 'normal';
  onRowClick?: RowHandler<T>;
  onRowDoubleClick?: RowHandler<T>;
  onRowContextMenu?: RowHandler<T>;
  statusColumn?: (item: T, index: number) => ReactNode;
  statusColumnHeader?: ReactNode;
  statusColumnWidth?: number;
  showActiveIndicator?: boolean;
  hideColumns?: readonly SongColumnId[];
  scrollParent?: HTMLElement | null;
}

const DEFAULT_HIDDEN: readonly SongColumnId[] = ['duration'];
const OVERSCAN_PX = 320;
const DRAG_START_PX = 5;

interface ColumnSpec {
  id: SongColumnId;
  header: string;
  width?: string;
  align?: 'center' | 'right';
}

// At the default window size 18% and 16% left artist and album a few characters wide while the
// title kept the rest: the three share the width more evenly. Those shares are of the whole table,
// though, and in a narrow window the fixed columns leave the title only what is over ("晴…"). Each
// share is therefore also held under a part of the room the fixed columns leave, so artist and
// album give way first and the title always keeps the most room.
const SHARES = { artist: { ofTable: 0.24, ofFree: 0.28 }, album: { ofTable: 0.22, ofFree: 0.25 } };
type SharedColumn = keyof typeof SHARES;

/** The widths in pixels of the columns that share the table's width with the title. */
function sharedColumnWidths(tableWidth: number, fixed: number): Record<SharedColumn, number> {
  const free = Math.max(tableWidth - fixed, 0);
  const width = ({ ofTable, ofFree }: { ofTable: number; ofFree: number }) =>
    Math.floor(Math.min(tableWidth * ofTable, free * ofFree));
  return { artist: width(SHARES.artist), album: width(SHARES.album) };
}

// The shares are worked out from the table's measured width rather than from container query
// units: a table that is its own size container kept WebKit from scrolling the page to its last
// rows (a jump, End or a quick drag of the scroll bar stopped short of the end). Until it is
// measured the plain shares of the table stand in.
const sharedWidth = (column: SharedColumn) => `var(--song-${column}-width, ${SHARES[column].ofTable * 100}%)`;

const COLUMNS: readonly ColumnSpec[] = [
  { id: 'index', header: '#', width: '56px', align: 'center' },
  { id: 'title', header: 'media.title' },
  { id: 'artist', header: 'media.artist', width: sharedWidth('artist') },
  { id: 'album', header: 'media.album', width: sharedWidth('album') },
  { id: 'duration', header: 'media.duration', width: '80px', align: 'right' },
  // Holds the longest built-in source name, "网易云音乐", whole.
  { id: 'platform', header: 'media.platform', width: '100px' },
];

/** The width of the columns that never give way, a status column included. */
function fixedWidth(columns: readonly ColumnSpec[], statusWidth: number | null): number {
  const fixed = columns.reduce(
    (sum, column) => sum + (column.width?.endsWith('px') ? parseFloat(column.width) : 0),
    0,
  );
  return fixed + (statusWidth ?? 0);
}

// Keeps the shared columns' widths in step with the table's own width. They are written straight
// into the element's style: a resize then lays the table out again without rendering it.
function useSharedColumnWidths(node: HTMLDivElement | null, fixed: number) {
  useLayoutEffect(() => {
    if (!node) return;
    const apply = () => {
      const widths = sharedColumnWidths(node.clientWidth, fixed);
      for (const column of Object.keys(widths) as SharedColumn[])
        node.style.setProperty(`--song-${column}-width`, `${widths[column]}px`);
    };
    apply();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(apply);
    observer.observe(node);
    return () => observer.disconnect();
  }, [node, fixed]);
}

const verticalOnly: Modifier = ({ transform }) => ({ ...transform, x: 0 });

function cellText(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

// Everything a row needs that is not its own item, so that rows do not re-render through props.
interface RowContextValue {
  data: readonly MusicItem[];
  selected: ReadonlySet<string>;
  currentMusic: TrackRef | null;
  activeDragIndex: number | null;
  overIndex: number | null;
  onClick: (index: number, event: MouseEvent<HTMLElement>) => void;
  onDoubleClick: (index: number, event: MouseEvent<HTMLElement>) => void;
  onContextMenu: (index: number, event: MouseEvent<HTMLElement>) => void;
}

const RowContext = createContext<RowContextValue | null>(null);

interface RowProps {
  index: number;
  item: MusicItem;
  children: ReactNode;
}

function rowProps(context: RowContextValue, index: number, item: MusicItem) {
  const id = String(item.id);
  const isSelected = context.selected.has(id);
  const active = context.activeDragIndex;
  const dragging = active !== null;
  const activeSelected = dragging && context.selected.has(String(context.data[active]?.id));
  const mark =
    dragging && context.overIndex === index && active !== index ? dropMarkSide(active, index) : null;
  return {
    'aria-selected': isSelected,
    className: cx(
      'song-table__row',
      isSelected && 'is-selected',
      isSameTrack(item, context.currentMusic) && 'is-active',
      active === index && 'is-dragging',
      activeSelected && isSelected && active !== index && 'is-ghost',
      mark && `is-drop-${mark}`,
    ),
    onClick: (event: MouseEvent<HTMLElement>) => context.onClick(index, event),
    onDoubleClick: (event: MouseEvent<HTMLElement>) => context.onDoubleClick(index, event),
    onContextMenu: (event: MouseEvent<HTMLElement>) => context.onContextMenu(index, event),
  };
}

// Rows are memoised: a scroll step renders the list again, and only the rows that came into view
// have new props (their cells come from a cache, see SongTable); a change of the row context
// (selection, dragging, the current track) still reaches every rendered row.
const PlainRow = memo(function PlainRow({ index, item, children }: RowProps) {
  const context = useContext(RowContext)!;
  return (
    <tr data-index={index} {...rowProps(context, index, item)}>
      {children}
    </tr>
  );
});

// Rows register only as draggables: the row under the pointer is found from the document, so that
// rows coming into view while scrolling never change the drag context's state.
const DraggableRow = memo(function DraggableRow({ index, item, children }: RowProps) {
  const context = useContext(RowContext)!;
  const { listeners, setNodeRef } = useDraggable({ id: String(item.id) });
  return (
    <tr data-index={index} {...listeners} ref={setNodeRef} {...rowProps(context, index, item)}>
      {children}
    </tr>
  );
});

// Stands for the rows above or below the rendered ones, at their full height.
function SpacerRow({ height, span }: { height: number; span: number }) {
  return (
    <tr className="song-table__spacer" aria-hidden="true">
      <td colSpan={span} style={{ height, padding: 0, border: 0 }} />
    </tr>
  );
}

interface SongRowsProps {
  data: readonly MusicItem[];
  rowHeight: number;
  span: number;
  scrollParent: HTMLElement | null;
  draggable: boolean;
  row: (index: number, item: MusicItem) => ReactNode;
  onEndReached: () => void;
}

// The rendered slice of the table's body. It keeps the scroll position's state to itself, so that
// scrolling renders this body alone and never the table and its row context.
function SongRows({ data, rowHeight, span, scrollParent, draggable, row, onEndReached }: SongRowsProps) {
  const body = useRef<HTMLTableSectionElement>(null);
  const shown = useRowWindow(scrollParent, body, rowHeight, OVERSCAN_PX, data.length);
  // A list that just became shorter renders before its window is measured again.
  const end = Math.min(shown.end, data.length);
  const start = Math.min(shown.start, end);
  const atEnd = data.length > 0 && end >= data.length;
  const endReached = useRef(onEndReached);
  useLayoutEffect(() => {
    endReached.current = onEndReached;
  });
  useEffect(() => {
    if (atEnd) endReached.current();
  }, [atEnd, data.length]);
  const Row = draggable ? DraggableRow : PlainRow;
  const rows: ReactNode[] = [];
  for (let index = start; index < end; index += 1) {
    const item = data[index];
    // Keyed by slot, not by song: a row that scrolls out is reused for the one that scrolls in, so
    // a scroll step updates a few rows' text instead of building and tearing down their elements.
    rows.push(
      <Row key={index % shown.slots} index={index} item={item}>
        {row(index, item)}
      </Row>,
    );
  }
  return (
    <tbody ref={body}>
      {start > 0 && <SpacerRow height={start * rowHeight} span={span} />}
      {rows}
      {end < data.length && <SpacerRow height={(data.length - end) * rowHeight} span={span} />}
    </tbody>
  );
}

// What every row's cells share, worked out once per table rather than once per row: a row that
// comes into view while scrolling only fills in its own texts.
interface CellSetup {
  columns: readonly ShownColumn[];
  statusColumn?: (item: never, index: number) => ReactNode;
  unknownArtist: string;
}

interface ShownColumn extends ColumnSpec {
  cellClass: string;
}

interface RowCellsProps {
  item: MusicItem;
  index: number;
  setup: CellSetup;
}

interface CachedCells {
  index: number;
  setup: CellSetup;
  element: ReactNode;
}

function cell(column: ColumnSpec, item: MusicItem, index: number, unknownArtist: string): ReactNode {
  switch (column.id) {
    case 'index':
      return index + 1;
    case 'title':
      return cellText(item.title);
    case 'artist':
      // An untagged file has no artist; the lists name it as the artist groupings do.
      return cellText(item.artist).trim() || unknownArtist;
    case 'album':
      return cellText(item.album);
    case 'duration':
      return formatDuration(item.duration);
    case 'platform':
      return (
        <Badge variant="tint" className="song-table__platform">
          {platformDisplayName(item.platform)}
        </Badge>
      );
  }
}

// A row's cells change only with its item, its number or the table's setup: scrolling re-renders
// the visible rows, and this keeps that to a comparison for the rows that stay in view.
const RowCells = memo(function RowCells({ item, index, setup }: RowCellsProps) {
  const { columns, statusColumn, unknownArtist } = setup;
  return (
    <>
      {statusColumn && (
        <td className="song-table__td song-table__td--status">{statusColumn(item as never, index)}</td>
      )}
      {columns.map((column) => (
        <td key={column.id} className={column.cellClass}>
          {cell(column, item, index, unknownArtist)}
        </td>
      ))}
    </>
  );
});

const SHELL_SCROLLER = '.l-app-shell__content';

// The frame's content area is looked up once the table is in the document: a page rendered with
// the frame for the first time runs before the frame's elements exist. Until then nothing renders,
// so that the list never starts out bound to the window's scrolling.
function useScrollParent(given: HTMLElement | null | undefined): HTMLElement | null | undefined {
  const [found, setFound] = useState<HTMLElement | null | undefined>(undefined);
  useLayoutEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect
    if (given === undefined) setFound(document.querySelector<HTMLElement>(SHELL_SCROLLER));
  }, [given]);
  return given === undefined ? found : given;
}

function rowIndexAt(x: number, y: number): number | null {
  const row = document.elementFromPoint(x, y)?.closest<HTMLElement>('tr.song-table__row');
  const index = row?.dataset.index;
  return index === undefined ? null : Number(index);
}

// Follows the pointer itself during a drag. The drag's own delta also counts how far the list
// scrolled meanwhile (auto-scroll near the edges, the wheel), so start + delta would point past the
// row the user sees under the pointer by exactly that distance.
function usePointerDuringDrag() {
  const at = useRef<{ x: number; y: number } | null>(null);
  const follow = useRef((event: PointerEvent) => {
    at.current = { x: event.clientX, y: event.clientY };
  });
  const start = (activator: Event | null) => {
    if (activator && 'clientX' in activator && 'clientY' in activator) {
      at.current = { x: Number(activator.clientX), y: Number(activator.clientY) };
    }
    window.addEventListener('pointermove', follow.current, { capture: true, passive: true });
  };
  const stop = () => {
    window.removeEventListener('pointermove', follow.current, { capture: true });
    at.current = null;
  };
  const rowUnder = () => (at.current ? rowIndexAt(at.current.x, at.current.y) : null);
  useEffect(() => stop, []);
  return { start, stop, rowUnder };
}

export function SongTable<T extends MusicItem = MusicItem>(props: SongTableProps<T>) {
  const {
    data,
    rowHeight = 48,
    requestStatus = RequestStatus.Idle,
    enableLoadMore = false,
    loadMoreStatus = RequestStatus.Done,
    enableSelection = false,
    enableDragSort = false,
    statusColumnWidth = 72,
    showActiveIndicator = true,
  } = props;
  const { t } = useTranslation();
  const playback = useListPlayback();
  const [configBehavior] = useAppConfig<string>('playMusic.clickMusicList');
  const [configHidden] = useAppConfig<SongColumnId[]>('normal.musicListHideColumns');
  const hidden = props.hideColumns ?? configHidden ?? DEFAULT_HIDDEN;
  const columns = useMemo(
    () =>
      COLUMNS.filter((column) => column.id === 'title' || !hidden.includes(column.id)).map((column) => ({
        ...column,
        cellClass: cx('song-table__td', `song-table__td--${column.id}`, column.align && `is-${column.align}`),
      })),
    [hidden],
  );

  // The ids in list order are needed only by a click, a drag or select-all: built then, not for
  // every list shown (a long sheet opens without a pass over all its songs).
  const idsCache = useRef<{ data: readonly T[]; ids: string[] } | null>(null);
  const listIds = (): string[] => {
    if (idsCache.current?.data !== data) {
      idsCache.current = { data, ids: data.map((item) => String(item.id)) };
    }
    return idsCache.current.ids;
  };
  const [ownSelection, setOwnSelection] = useState<ReadonlySet<string>>(() => new Set());
  const anchorRef = useRef<number | null>(null);
  const selected = props.selectedIds ?? ownSelection;
  // Handlers of one event sequence (click then double-click) must see the selection the first set.
  const selectedRef = useRef(selected);
  useLayoutEffect(() => {
    selectedRef.current = selected;
  }, [selected]);

  const setSelection = useCallback(
    (next: SelectionState) => {
      anchorRef.current = next.anchor;
      selectedRef.current = next.ids;
      if (props.selectedIds === undefined) setOwnSelection(next.ids);
      props.onSelectionChange?.(new Set(next.ids));
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [props.selectedIds, props.onSelectionChange],
  );

  const state = (): SelectionState => ({ ids: selectedRef.current, anchor: anchorRef.current });
  const info = (index: number): SongRowEventInfo<T> => ({
    item: data[index],
    index,
    selectedItems: selectedInOrder(data, selectedRef.current),
  });

  const onClick = (index: number, event: MouseEvent<HTMLElement>) => {
    if (enableSelection) setSelection(selectionAfterClick(state(), listIds(), index, event));
    else setSelection({ ids: new Set([String(data[index].id)]), anchor: index });
    props.onRowClick?.(info(index), event);
  };

  const onDoubleClick = (index: number, event: MouseEvent<HTMLElement>) => {
    if (props.onRowDoubleClick) {
      props.onRowDoubleClick(info(index), event);
      return;
    }
    const behavior = props.doubleClickBehavior ?? configBehavior;
    if (behavior === 'replace') playback.playMusicList(data, data[index]);
    else playback.playMusic(data[index]);
  };

  const onContextMenu = (index: number, event: MouseEvent<HTMLElement>) => {
    if (!props.onRowContextMenu) return;
    event.preventDefault();
    setSelection(selectionForRow(state(), listIds(), index));
    props.onRowContextMenu(info(index), event);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!enableSelection) return;
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'a') {
      event.preventDefault();
      setSelection({ ids: new Set(listIds()), anchor: anchorRef.current });
    }
  };

  const [activeDragIndex, setActiveDragIndex] = useState<number | null>(null);
  const [overIndex, setOverIndex] = useState<number | null>(null);
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: DRAG_START_PX } }));

  const pointer = usePointerDuringDrag();
  const titleOf = useCallback(
    (id: unknown) => {
      const item = data.find((entry) => String(entry.id) === String(id));
      return item ? cellText(item.title) || undefined : undefined;
    },
    [data],
  );
  const dragAccessibility = useDragAccessibility(titleOf);

  const onDragStart = (event: DragStartEvent) => {
    const ids = listIds();
    const index = ids.indexOf(String(event.active.id));
    if (index < 0) return;
    pointer.start(event.activatorEvent);
    if (enableSelection) setSelection(selectionForRow(state(), ids, index));
    setActiveDragIndex(index);
  };
  const onDragMove = () => {
    const over = pointer.rowUnder();
    setOverIndex((previous) => (previous === over ? previous : over));
  };
  const endDrag = () => {
    pointer.stop();
    setActiveDragIndex(null);
    setOverIndex(null);
  };
  const onDragEnd = (event: DragEndEvent) => {
    const selection = enableSelection ? selectedRef.current : new Set<string>();
    const over = pointer.rowUnder();
    const ids = listIds();
    const overId = over === null ? null : (ids[over] ?? null);
    const result = dragSortResult(ids, selection, String(event.active.id), overId);
    endDrag();
    if (result) props.onDragSortEnd?.(result.movedIndices, result.targetIndex);
  };

  // Each rendered row compares itself with the current track: no pass over the whole list.
  const rowContext: RowContextValue = {
    data,
    selected,
    currentMusic: showActiveIndicator ? playback.currentMusic : null,
    activeDragIndex,
    overIndex,
    onClick,
    onDoubleClick,
    onContextMenu,
  };

  const scrollParent = useScrollParent(props.scrollParent);
  // The same cells element for a row that stays in view lets its memoised row skip rendering.
  const [cellsCache] = useState(() => new WeakMap<MusicItem, CachedCells>());
  const statusColumn = props.statusColumn as CellSetup['statusColumn'];
  const unknownArtist = t('media.unknown_artist');
  const cellSetup = useMemo<CellSetup>(
    () => ({ columns, statusColumn, unknownArtist }),
    [columns, statusColumn, unknownArtist],
  );

  // The table's element: its width decides the shared columns' widths once it is shown.
  const [tableNode, setTableNode] = useState<HTMLDivElement | null>(null);
  useSharedColumnWidths(tableNode, fixedWidth(columns, props.statusColumn ? statusColumnWidth : null));

  if (data.length === 0 && requestStatus !== RequestStatus.Idle) {
    return (
      <StatusPlaceholder
        status={requestStatus}
        isEmpty
        emptyTitle={t('media.no_songs')}
        errorDescription={props.errorDescription}
        onRetry={props.onRetry}
      />
    );
  }

  const header = () => (
    <tr className="song-table__head">
      {props.statusColumn && (
        <th style={{ width: statusColumnWidth }} className="song-table__th song-table__th--status">
          {props.statusColumnHeader}
        </th>
      )}
      {columns.map((column) => (
        <th
          key={column.id}
          style={column.width ? { width: column.width } : undefined}
          className={cx('song-table__th', column.align && `is-${column.align}`)}
        >
          {column.id === 'index' ? column.header : t(column.header)}
        </th>
      ))}
    </tr>
  );

  const row = (index: number, item: MusicItem) => {
    const cached = cellsCache.get(item);
    if (cached?.index === index && cached.setup === cellSetup) return cached.element;
    const element = <RowCells item={item} index={index} setup={cellSetup} />;
    cellsCache.set(item, { index, setup: cellSetup, element });
    return element;
  };

  const dragged = activeDragIndex === null ? null : data[activeDragIndex];
  const draggedCount =
    dragged && enableSelection && selected.has(String(dragged.id)) ? selected.size : dragged ? 1 : 0;

  return (
    <div
      ref={setTableNode}
      className={cx('song-table', enableSelection && 'is-selectable')}
      tabIndex={enableSelection ? 0 : undefined}
      onKeyDown={onKeyDown}
      style={{ '--song-row-height': `${rowHeight}px` } as CSSProperties}
    >
      <DndContext
        sensors={sensors}
        accessibility={dragAccessibility}
        modifiers={[verticalOnly]}
        onDragStart={onDragStart}
        onDragMove={onDragMove}
        onDragEnd={onDragEnd}
        onDragCancel={endDrag}
      >
        <RowContext.Provider value={rowContext}>
          {scrollParent !== undefined && (
            <table className="song-table__table">
              <thead className="song-table__thead">{header()}</thead>
              <SongRows
                data={data}
                rowHeight={rowHeight}
                span={columns.length + (props.statusColumn ? 1 : 0)}
                scrollParent={scrollParent}
                draggable={enableDragSort}
                row={row}
                onEndReached={() => {
                  if (enableLoadMore && loadMoreStatus !== RequestStatus.Pending) props.onLoadMore?.();
                }}
              />
            </table>
          )}
        </RowContext.Provider>
        {/* Drawn over the whole window: the page's scrolling area is a layout boundary (see
            frame.css), which would make it the box the fixed preview is placed in. */}
        {createPortal(
          <DragOverlay dropAnimation={null} style={{ pointerEvents: 'none' }}>
            {dragged && (
              <div className="song-table__drag-preview">
                <span className="song-table__drag-title">{cellText(dragged.title)}</span>
                {draggedCount > 1 && <span className="song-table__drag-count">{draggedCount}</span>}
              </div>
            )}
          </DragOverlay>,
          document.body,
        )}
      </DndContext>
      {enableLoadMore && <ListFooter status={loadMoreStatus} onRetry={props.onLoadMoreRetry} />}
    </div>
  );
}
