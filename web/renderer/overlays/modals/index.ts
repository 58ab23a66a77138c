import { ConfirmModal } from './confirm-modal';
import { TextModal } from './text-modal';

export {
  openModal,
  closeModal,
  registerModals,
  modalStackAtom,
  type ModalEntry,
  type ModalProps,
  type ModalView,
  type ModalViewProps,
} from './modal-stack';
export { ModalHost } from './modal-host';
export { Modal, type ModalFrameProps } from './modal';
export { ConfirmModal, type ConfirmModalProps } from './confirm-modal';
export { TextModal, type TextModalProps } from './text-modal';

/** The dialogs every later page may open by name; other dialogs register beside them. */
export const genericModals = { ConfirmModal, TextModal };
