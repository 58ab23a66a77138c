import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import type { Announcements, ScreenReaderInstructions, UniqueIdentifier } from '@dnd-kit/core';

export interface DragAccessibility {
  announcements: Announcements;
  screenReaderInstructions: ScreenReaderInstructions;
}

/**
 * What a screen reader hears while a list is reordered by dragging: the item by its name, never
 * the internal id the drag library knows it by. `nameOf` gives the name of a dragged id, or
 * nothing, and then nothing is announced.
 */
export function useDragAccessibility(
  nameOf: (id: UniqueIdentifier) => string | undefined,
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
    return {
      announcements: {
        onDragStart: ({ active }) => say('common.drag_picked_up', active.id),
        onDragOver: ({ active, over }) => sayOver('common.drag_moved_over', active.id, over?.id),
        onDragEnd: ({ active, over }) =>
          sayOver('common.drag_dropped_over', active.id, over?.id) ?? say('common.drag_dropped', active.id),
        onDragCancel: ({ active }) => say('common.drag_canceled', active.id),
      },
      screenReaderInstructions: { draggable: t('common.drag_instructions') },
    };
  }, [nameOf, t]);
}
