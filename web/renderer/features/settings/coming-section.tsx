import { useTranslation } from 'react-i18next';
import { SettingsCard } from '@web/renderer/components';

/** The place of a section whose feature is still being built: says so, and stores nothing. */
export function ComingSection({ section, titleKey }: { section: string; titleKey: string }) {
  const { t } = useTranslation();
  return (
    <SettingsCard title={t(titleKey)} section={section}>
      <p className="p-setting__coming" data-coming={section}>
        {t('settings.coming_soon')}
      </p>
    </SettingsCard>
  );
}
