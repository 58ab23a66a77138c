import type { TFunction } from 'i18next';
import type { MenuItem } from './menu-state';

export interface ExampleMenuContext {
  itemName?: string;
}

// A demonstration of a registered menu for people building new ones; no view opens it.
export function buildExampleMenu(context: ExampleMenuContext | undefined, t: TFunction): MenuItem[] {
  const log = (id: string) => () => console.log(`[ExampleMenu] ${id}`, context);
  const name = context?.itemName || t('common.example_menu_unknown_item');
  return [
    {
      id: 'play',
      label: t('common.example_menu_play', { name, interpolation: { escapeValue: false } }),
      onClick: log('play'),
    },
    { id: 'add-to-sheet', label: t('common.add_to_sheet'), onClick: log('add-to-sheet') },
    { type: 'separator' },
    { id: 'copy-link', label: t('common.copy_link'), onClick: log('copy-link') },
    { id: 'delete', label: t('common.delete'), danger: true, onClick: log('delete') },
  ];
}
