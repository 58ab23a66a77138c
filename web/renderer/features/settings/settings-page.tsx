import { useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { TabBar } from '@web/renderer/components';
import { SETTINGS_SECTIONS, type SettingsSectionKey } from './sections';
import './settings.css';

export function SettingsPage() {
  const { t } = useTranslation();
  const [active, setActive] = useState<SettingsSectionKey>('general');
  const body = useRef<HTMLDivElement>(null);
  // The sections share one scroll area: a tab chosen after scrolling another would open part-way down.
  useLayoutEffect(() => {
    if (body.current) body.current.scrollTop = 0;
  }, [active]);
  const section = SETTINGS_SECTIONS.find((entry) => entry.key === active) ?? SETTINGS_SECTIONS[0];
  const View = section.View;
  return (
    <div className="p-setting">
      <div className="p-setting__header">
        <div className="p-setting__title-row">
          <h2 className="p-setting__title">{t('settings.title')}</h2>
        </div>
        <TabBar
          mode="wrap"
          activeKey={active}
          onChange={(key) => setActive(key as SettingsSectionKey)}
          items={SETTINGS_SECTIONS.map((entry) => ({
            key: entry.key,
            label: t(`settings.section_name.${entry.key}`),
            icon: entry.icon,
          }))}
        />
      </div>
      <div className="p-setting__body" ref={body}>
        <div className="p-setting__content" data-active-section={active}>
          <View key={active} />
        </div>
      </div>
    </div>
  );
}
