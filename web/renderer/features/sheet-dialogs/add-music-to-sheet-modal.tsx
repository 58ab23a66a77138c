import { useTranslation } from 'react-i18next';
import { ListMusic, Plus } from 'lucide-react';
import { pictureAddress } from '@infra/index';
import type { MusicItem, PackedSongs, SheetMeta } from '@infra/music-sheet';
import { musicSheetClient, useSheetList } from '@web/renderer/clients';
import { RequestStatus, StatusPlaceholder } from '@web/renderer/components';
import { Modal, closeModal, openModal, showToast, type ModalViewProps } from '@web/renderer/overlays';
import { shownSheetTitle } from './sheet-title';
import './sheet-dialogs.css';

export interface AddMusicToSheetModalProps {
  musicItems: readonly MusicItem[] | PackedSongs;
  suggestedName?: string;
}

export const ADD_MUSIC_TO_SHEET_MODAL = 'AddMusicToSheetModal';
export const CREATE_SHEET_MODAL = 'CreateSheetModal';

function SheetCover({ sheet }: { sheet: SheetMeta }) {
  const cover = pictureAddress(sheet.artwork || sheet.latestArtwork);
  if (cover) return <img className="sheet-picker__cover" src={cover} alt="" />;
  return (
    <span className="sheet-picker__cover sheet-picker__cover--empty">
      <ListMusic aria-hidden="true" />
    </span>
  );
}

export function AddMusicToSheetModal({
  close,
  musicItems,
  suggestedName,
}: AddMusicToSheetModalProps & ModalViewProps) {
  const { t } = useTranslation();
  const sheets = useSheetList();

  const createSheet = () => {
    // Closed first: the stack keeps one entry per name and the new dialog replaces this one.
    closeModal(ADD_MUSIC_TO_SHEET_MODAL);
    openModal(CREATE_SHEET_MODAL, { initMusicItems: musicItems, suggestedName });
  };

  const addTo = (sheet: SheetMeta) => {
    musicSheetClient.addMusicToSheet(musicItems, sheet.id);
    showToast(t('playlist.added_to_sheet', { sheet: shownSheetTitle(sheet, t) }));
    close();
  };

  return (
    <Modal
      open
      size="md"
      title={t('playlist.add_to_sheet_menu')}
      subtitle={t('playlist.selected_count', { count: musicItems.length })}
      onClose={close}
      className="sheet-picker"
    >
      <ul className="sheet-picker__list">
        <li>
          <button type="button" className="sheet-picker__row" onClick={createSheet}>
            <span className="sheet-picker__cover sheet-picker__cover--empty">
              <Plus aria-hidden="true" />
            </span>
            <span className="sheet-picker__title">{t('playlist.create_sheet')}</span>
          </button>
        </li>
        {sheets.map((sheet) => (
          <li key={sheet.id}>
            <button
              type="button"
              className="sheet-picker__row"
              data-sheet-id={sheet.id}
              onClick={() => addTo(sheet)}
            >
              <SheetCover sheet={sheet} />
              <span className="sheet-picker__title">{shownSheetTitle(sheet, t)}</span>
              <span className="sheet-picker__count">
                {t('local_music.song_count', { count: sheet.worksNum })}
              </span>
            </button>
          </li>
        ))}
      </ul>
      <StatusPlaceholder
        status={RequestStatus.Done}
        isEmpty={sheets.length === 0}
        emptyTitle={t('status.hint_empty')}
      />
    </Modal>
  );
}
