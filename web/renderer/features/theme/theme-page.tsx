import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { FolderInput } from 'lucide-react';
import { themeClient } from '@web/renderer/clients';
import { Button, TabBar } from '@web/renderer/components';
import { registerContextMenus } from '@web/renderer/overlays';
import { LocalThemes } from './local-themes';
import { RemoteThemes } from './remote-themes';
import { installFromDisk } from './theme-actions';
import { themeMenus } from './theme-menus';
import './theme.css';

// The menus open only from this page, so they arrive with it.
registerContextMenus(themeMenus);

type Tab = 'local' | 'remote';
const TABS: readonly Tab[] = ['local', 'remote'];

export function ThemePage() {
  const { t } = useTranslation();
  const [tab, setTab] = useState<Tab>('local');
  useEffect(() => {
    void themeClient.ensureLoaded();
  }, []);
  return (
    <div className="p-theme">
      <div className="p-theme__header">
        <h2 className="p-theme__title">{t('theme.title')}</h2>
        <span className="p-theme__spacer" />
        {tab === 'local' && (
          <Button variant="secondary" icon={<FolderInput />} onClick={() => void installFromDisk()}>
            {t('theme.install_theme')}
          </Button>
        )}
      </div>
      <TabBar
        items={TABS.map((key) => ({ key, label: t(`theme.tab_${key}`) }))}
        activeKey={tab}
        onChange={(key) => setTab(key as Tab)}
      />
      <div className="p-theme__body">{tab === 'local' ? <LocalThemes /> : <RemoteThemes />}</div>
    </div>
  );
}
