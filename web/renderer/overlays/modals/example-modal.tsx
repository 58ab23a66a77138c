import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '@web/renderer/components';
import { Modal } from './modal';
import type { ModalViewProps } from './modal-stack';

export interface ExampleModalProps {
  title?: ReactNode;
  content?: ReactNode;
}

// A demonstration of the dialog frame for people building new dialogs; no view opens it.
export function ExampleModal({ close, title, content }: ExampleModalProps & ModalViewProps) {
  const { t } = useTranslation();
  return (
    <Modal
      open
      size="sm"
      title={title ?? t('common.example_modal_title')}
      subtitle={t('common.example_modal_subtitle')}
      onClose={close}
      footer={
        <>
          <Button variant="secondary" onClick={close}>
            {t('common.cancel')}
          </Button>
          <Button variant="primary" onClick={close}>
            {t('common.confirm')}
          </Button>
        </>
      }
    >
      <p>{content ?? t('common.example_modal_content')}</p>
    </Modal>
  );
}
