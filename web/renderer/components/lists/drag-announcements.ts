import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import type { Announcements, ScreenReaderInstructions, UniqueIdentifier } from '@dnd-kit/core';

export interface DragAccessibility {
  announcements: Announcements;
  screenReaderInstructions: ScreenReaderInstructions;
}

/**
 * Where a drop would leave the dragged item, counted from 1, or null where it would stay in its
 * place (a list that keeps some items first whatever the user drops on them).
 */
export type DropPlace = (id: UniqueIdentifier, over: UniqueIdentifier | undefined) => number | null;

/**
 * What a screen reader hears while a list is reordered by dragging: the item by its name, never
 * the internal id the drag library knows it by. `nameOf` gives the name of a dragged id, or
 * nothing, and then nothing is announced. Without `placeOf` a drop on another item is told as
 * taking that item's place; with it, only a drop that moves the item is told, with the place it
 * lands in.
 */
export function useDragAccessibility(
  nameOf: (id: UniqueIdentifier) => string | undefined,
  placeOf?: DropPlace,
): DragAccessibility {
  const { t } = useTranslation();
  return useMemo(() => {
    const say = (key: string, id: UniqueIdentifier) => {
      const name = nameOf(id);
      return name ? t(key, { name }) : undefined;
    };
    // Names the place too when the drop target is another item with a name.
    const sayOver = (key: string, id: UniqueIdentifier, over: UniqueIdentifier | undefined) => {
      const name = nameOf(id);
      const target = over === undefined || over === id ? undefined : nameOf(over);
      return name && target ? t(key, { name, target }) : undefined;
    };
    const sayPlace = (key: string, id: UniqueIdentifier, over: UniqueIdentifier | undefined) => {
      const name = nameOf(id);
      const position = placeOf?.(id, over) ?? null;
      return name && position !== null ? t(key, { name, position }) : undefined;
    };
    const overTold = placeOf
      ? (id: UniqueIdentifier, over: UniqueIdentifier | undefined) =>
          sayPlace('common.drag_moving_to', id, over)
      : (id: UniqueIdentifier, over: UniqueIdentifier | undefined) =>
          sayOver('common.drag_moved_over', id, over);
    const dropTold = placeOf
      ? (id: UniqueIdentifier, over: UniqueIdentifier | undefined) =>
          sayPlace('common.drag_dropped_at', id, over)
      : (id: UniqueIdentifier, over: UniqueIdentifier | undefined) =>
          sayOver('common.drag_dropped_over', id, over);
    return {
      announcements: {
        onDragStart: ({ active }) => say('common.drag_picked_up', active.id),
        onDragOver: ({ active, over }) => overTold(active.id, over?.id),
        onDragEnd: ({ active, over }) =>
          dropTold(active.id, over?.id) ?? say('common.drag_dropped', active.id),
        onDragCancel: ({ active }) => say('common.drag_canceled', active.id),
      },
      screenReaderInstructions: { draggable: t('common.drag_instructions') },
    };
  }, [nameOf, placeOf, t]);
}
