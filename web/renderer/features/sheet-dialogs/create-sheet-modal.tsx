import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { MusicItem, PackedSongs } from '@infra/music-sheet';
import { musicSheetClient } from '@web/renderer/clients';
import { Button, Input } from '@web/renderer/components';
import { Modal, showToast, type ModalViewProps } from '@web/renderer/overlays';
import { SHEET_TITLE_MAX, acceptedTitle } from './sheet-title';

export interface CreateSheetModalProps {
  initMusicItems?: readonly MusicItem[] | PackedSongs;
  suggestedName?: string;
}

export function CreateSheetModal({
  close,
  initMusicItems,
  suggestedName,
}: CreateSheetModalProps & ModalViewProps) {
  const { t } = useTranslation();
  const [text, setText] = useState(() => (suggestedName ?? '').slice(0, SHEET_TITLE_MAX));
  const [busy, setBusy] = useState(false);
  // A ref as well as state: two quick Enter presses arrive before the state re-renders.
  const running = useRef(false);
  const title = acceptedTitle(text);

  const create = async () => {
    if (title === null || running.current) return;
    running.current = true;
    setBusy(true);
    try {
      const sheet = await musicSheetClient.addSheet(title);
      if (initMusicItems && initMusicItems.length > 0)
        musicSheetClient.addMusicToSheet(initMusicItems, sheet.id);
      close();
    } catch (error) {
      console.error('[CreateSheetModal] create error:', error);
      showToast(t('playlist.create_failed'), { type: 'warn' });
      running.current = false;
      setBusy(false);
    }
  };

  return (
    <Modal
      open
      size="sm"
      title={t('playlist.create_sheet')}
      onClose={close}
      closeOnEscape={!busy}
      closeOnBackdrop={!busy}
      closable={!busy}
      className="sheet-name-modal"
      footer={
        <>
          <Button variant="secondary" disabled={busy} onClick={close}>
            {t('common.cancel')}
          </Button>
          <Button variant="primary" disabled={title === null} loading={busy} onClick={() => void create()}>
            {t('common.create')}
          </Button>
        </>
      }
    >
      <Input
        autoFocus
        value={text}
        maxLength={SHEET_TITLE_MAX}
        placeholder={t('playlist.create_placeholder')}
        allowClear
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') void create();
        }}
      />
    </Modal>
  );
}
