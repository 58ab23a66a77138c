import { ContextMenuHost } from './context-menu';
import { ModalHost } from './modals';
import { ToastHost } from './toasts';

/** The one host of each kind that the main window's frame mounts. */
export function OverlayHosts() {
  return (
    <>
      <ToastHost />
      <ModalHost />
      <ContextMenuHost />
    </>
  );
}
