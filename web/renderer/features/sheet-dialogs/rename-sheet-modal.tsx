import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { musicSheetClient } from '@web/renderer/clients';
import { Button, Input } from '@web/renderer/components';
import { Modal, showToast, type ModalViewProps } from '@web/renderer/overlays';
import { SHEET_TITLE_MAX, acceptedTitle } from './sheet-title';

export interface RenameSheetModalProps {
  sheetId: string;
  currentTitle: string;
}

export function RenameSheetModal({ close, sheetId, currentTitle }: RenameSheetModalProps & ModalViewProps) {
  const { t } = useTranslation();
  const [text, setText] = useState(currentTitle.slice(0, SHEET_TITLE_MAX));
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const title = acceptedTitle(text, currentTitle);

  const rename = async () => {
    if (title === null || running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await musicSheetClient.updateSheet(sheetId, { title });
      close();
    } catch (error) {
      console.error('[RenameSheetModal] rename error:', error);
      showToast(t('playlist.rename_failed'), { type: 'warn' });
      running.current = false;
      setBusy(false);
    }
  };

  return (
    <Modal
      open
      size="sm"
      title={t('playlist.rename_sheet')}
      onClose={close}
      className="sheet-name-modal"
      footer={
        <>
          <Button variant="secondary" onClick={close}>
            {t('common.cancel')}
          </Button>
          <Button variant="primary" disabled={title === null} loading={busy} onClick={() => void rename()}>
            {t('common.confirm')}
          </Button>
        </>
      }
    >
      <Input
        autoFocus
        value={text}
        maxLength={SHEET_TITLE_MAX}
        placeholder={t('playlist.rename_sheet')}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') void rename();
        }}
      />
    </Modal>
  );
}
