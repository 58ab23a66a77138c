import { useTranslation } from 'react-i18next';
import { FolderOpen } from 'lucide-react';
import { SystemUtilClient, useAppConfig } from '@web/renderer/clients';
import { Button, SettingsCard, SettingsRow, SettingsSelect } from '@web/renderer/components';
import { downloadFolder } from './download-folder';
import { openDownloadFolder } from './open-download-folder';
import './downloads.css';

const QUALITIES = ['low', 'standard', 'high', 'super'] as const;
const CONCURRENCY = [1, 3, 5, 10] as const;

/** The download card of the settings page. */
export function DownloadSettingsSection() {
  const { t } = useTranslation();
  const [path, setPath] = useAppConfig<string>('download.path');
  const [quality, setQuality] = useAppConfig<string>('download.defaultQuality');
  const [whenMissing, setWhenMissing] = useAppConfig<string>('download.whenQualityMissing');
  const [concurrency, setConcurrency] = useAppConfig<number>('download.concurrency');
  const [format, setFormat] = useAppConfig<string>('download.filenameFormat');
  const folder = downloadFolder(path);

  const chooseFolder = async () => {
    const result = await SystemUtilClient.showOpenDialog({
      title: t('settings.download.path_label'),
      properties: ['openDirectory'],
      defaultPath: folder || undefined,
    });
    const chosen = result.filePaths[0];
    if (!result.canceled && chosen) setPath(chosen);
  };

  const labelOf = (key: string) => t(`settings.download.${key}_label`);
  return (
    <SettingsCard
      title={t('settings.section_name.download')}
      subtitle={t('settings.download.subtitle')}
      section="download"
    >
      <SettingsRow label={labelOf('path')} description={t('settings.download.path_desc')}>
        <span className="download-settings__path" title={folder}>
          {folder || '-'}
        </span>
        <Button variant="secondary" size="sm" onClick={() => void chooseFolder()}>
          {t('settings.download.change')}
        </Button>
        <Button
          variant="icon"
          size="sq"
          icon={<FolderOpen />}
          aria-label={t('download.open_download_folder')}
          title={t('download.open_download_folder')}
          disabled={!folder}
          onClick={() => void openDownloadFolder(folder, t)}
        />
      </SettingsRow>
      <SettingsRow
        label={labelOf('default_quality')}
        description={t('settings.download.default_quality_desc')}
      >
        <SettingsSelect
          label={labelOf('default_quality')}
          value={quality ?? 'standard'}
          options={QUALITIES.map((value) => ({ value, label: t(`quality.${value}`) }))}
          onChange={setQuality}
        />
      </SettingsRow>
      <SettingsRow
        label={labelOf('when_quality_missing')}
        description={t('settings.download.when_quality_missing_desc')}
      >
        <SettingsSelect
          label={labelOf('when_quality_missing')}
          value={whenMissing ?? 'lower'}
          options={[
            { value: 'lower', label: t('settings.download.download_lower') },
            { value: 'higher', label: t('settings.download.download_higher') },
            { value: 'strict', label: t('settings.download.download_strict') },
          ]}
          onChange={setWhenMissing}
        />
      </SettingsRow>
      <SettingsRow label={labelOf('concurrency')} description={t('settings.download.concurrency_desc')}>
        <SettingsSelect
          label={labelOf('concurrency')}
          value={String(concurrency ?? 5)}
          options={CONCURRENCY.map((value) => ({ value: String(value), label: String(value) }))}
          onChange={(value) => setConcurrency(Number(value))}
        />
      </SettingsRow>
      <SettingsRow
        label={labelOf('filename_format')}
        description={t('settings.download.filename_format_desc')}
      >
        <SettingsSelect
          label={labelOf('filename_format')}
          value={format ?? 'title-artist'}
          options={[
            { value: 'title-artist', label: t('settings.download.filename_title_artist') },
            { value: 'artist-title', label: t('settings.download.filename_artist_title') },
          ]}
          onChange={setFormat}
        />
      </SettingsRow>
    </SettingsCard>
  );
}
