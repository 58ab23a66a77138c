import { useTranslation } from 'react-i18next';
import { useAppConfig } from '@web/renderer/clients';
import { SettingsCard, SettingsRow, Toggle } from '@web/renderer/components';

export function PluginSettingsSection() {
  const { t } = useTranslation();
  const [autoUpdate, setAutoUpdate] = useAppConfig<unknown>('plugin.autoUpdatePlugin');
  const [notCheck, setNotCheck] = useAppConfig<unknown>('plugin.notCheckPluginVersion');
  return (
    <SettingsCard
      title={t('settings.plugin.title')}
      subtitle={t('settings.plugin.subtitle')}
      section="plugins"
    >
      <SettingsRow
        name="plugin.autoUpdatePlugin"
        label={t('settings.plugin.auto_update')}
        description={t('settings.plugin.auto_update_desc')}
      >
        <Toggle label={t('settings.plugin.auto_update')} on={autoUpdate === true} onChange={setAutoUpdate} />
      </SettingsRow>
      <SettingsRow
        name="plugin.notCheckPluginVersion"
        label={t('settings.plugin.not_check_version')}
        description={t('settings.plugin.not_check_version_desc')}
      >
        <Toggle
          label={t('settings.plugin.not_check_version')}
          on={notCheck === true}
          onChange={setNotCheck}
        />
      </SettingsRow>
    </SettingsCard>
  );
}
