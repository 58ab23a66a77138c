import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '@web/renderer/components';
import { Modal } from './modal';
import type { ModalViewProps } from './modal-stack';

export interface ConfirmModalProps {
  title?: ReactNode;
  message?: ReactNode;
  description?: ReactNode;
  confirmText?: ReactNode;
  cancelText?: ReactNode;
  onConfirm?: () => unknown;
  /** Called when the dialog is closed without confirming. */
  onCancel?: () => void;
  confirmDanger?: boolean;
}

export function ConfirmModal({
  close,
  title,
  message,
  description,
  confirmText,
  cancelText,
  onConfirm,
  onCancel,
  confirmDanger = false,
}: ConfirmModalProps & ModalViewProps) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);

  const confirm = async () => {
    setBusy(true);
    try {
      await onConfirm?.();
    } catch {
      // The caller reports its own failure; the dialog stays so the user can try again or cancel.
      setBusy(false);
      return;
    }
    close();
  };

  const cancel = () => {
    if (busy) return;
    onCancel?.();
    close();
  };

  return (
    <Modal
      open
      size="sm"
      title={title}
      onClose={cancel}
      className="confirm-modal"
      footer={
        <>
          <Button variant="secondary" disabled={busy} onClick={cancel}>
            {cancelText ?? t('common.cancel')}
          </Button>
          <Button variant="primary" danger={confirmDanger} loading={busy} onClick={confirm}>
            {confirmText ?? t('common.confirm')}
          </Button>
        </>
      }
    >
      {message && <p className="confirm-modal__message">{message}</p>}
      {description && <p className="confirm-modal__description">{description}</p>}
    </Modal>
  );
}
