import type { ReactNode } from 'react';
import { Modal } from './modal';
import type { ModalViewProps } from './modal-stack';

export interface TextModalProps {
  title?: ReactNode;
  content?: ReactNode;
}

export function TextModal({ close, title, content }: TextModalProps & ModalViewProps) {
  return (
    <Modal open size="md" title={title} onClose={close} className="text-modal">
      <p className="text-modal__content">{content}</p>
    </Modal>
  );
}
