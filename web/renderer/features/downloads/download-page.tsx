import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { FolderOpen } from 'lucide-react';
import { useAppConfig } from '@web/renderer/clients';
import { Button, TabBar } from '@web/renderer/components';
import { CompletedList } from './completed-list';
import { downloadFolder } from './download-folder';
import { openDownloadFolder } from './open-download-folder';
import { QueueTable } from './queue-table';
import './downloads.css';

type Tab = 'queue' | 'completed';
const TABS: readonly Tab[] = ['queue', 'completed'];

export function DownloadPage() {
  const { t } = useTranslation();
  const [path] = useAppConfig<string>('download.path');
  const [tab, setTab] = useState<Tab>('queue');
  const folder = downloadFolder(path);
  return (
    <div className="library-page p-download">
      <div className="library-page__header">
        <h2 className="library-page__title">{t('download.title')}</h2>
        <span className="library-page__spacer" />
        <Button
          variant="secondary"
          icon={<FolderOpen />}
          disabled={!folder}
          onClick={() => void openDownloadFolder(folder, t)}
        >
          {t('download.open_download_folder')}
        </Button>
      </div>
      <TabBar
        items={TABS.map((key) => ({ key, label: t(`download.tab_${key}`) }))}
        activeKey={tab}
        onChange={(key) => setTab(key as Tab)}
      />
      <div className="p-download__body">{tab === 'queue' ? <QueueTable /> : <CompletedList />}</div>
    </div>
  );
}
