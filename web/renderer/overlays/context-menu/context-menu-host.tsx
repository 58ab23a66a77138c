import { useAtomValue } from 'jotai';
import { useTranslation } from 'react-i18next';
import { ContextMenu } from './context-menu';
import { closeContextMenu, contextMenuAtom, getMenuBuilder } from './menu-state';

export function ContextMenuHost() {
  const { t } = useTranslation();
  const state = useAtomValue(contextMenuAtom);
  const build = state && getMenuBuilder(state.name);
  if (!state || !build) return null;
  return (
    <ContextMenu
      visible
      position={state.position}
      items={build(state.context, t)}
      onClose={closeContextMenu}
    />
  );
}
