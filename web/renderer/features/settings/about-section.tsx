import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { globalContext } from '@infra/index';
import { Button, SettingsCard } from '@web/renderer/components';
import { DiagnosticsSection } from './diagnostics-section';

// The update service does not exist in this build: the button says so rather than reporting a
// failed check that would send the user to try again.
function AboutCard() {
  const { t } = useTranslation();
  const [hint, setHint] = useState('');
  return (
    <SettingsCard
      title={t('settings.about.title')}
      subtitle={t('settings.about.subtitle')}
      section="about"
      action={
        <>
          {hint !== '' && <span className="p-setting__about-hint">{hint}</span>}
          <Button
            variant="secondary"
            size="sm"
            onClick={() => setHint(t('settings.about.update_unavailable'))}
          >
            {t('settings.about.check_update')}
          </Button>
        </>
      }
    >
      <div className="p-setting__about-grid">
        <div className="p-setting__about-column">
          <div className="p-setting__info-row">
            <span>{t('settings.about.current_version')}</span>
            <span className="p-setting__app-version">v{globalContext.appVersion}</span>
          </div>
          <div className="p-setting__info-row">
            <span>{t('settings.about.author')}</span>
            <span>{t('settings.about.author_name')}</span>
          </div>
        </div>
      </div>
    </SettingsCard>
  );
}

export function AboutSettingsSection() {
  return (
    <>
      <AboutCard />
      <DiagnosticsSection />
    </>
  );
}
