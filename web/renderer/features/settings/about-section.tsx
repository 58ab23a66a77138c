import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { AtSign, CodeXml, MessageCircle, type LucideIcon } from 'lucide-react';
import { globalContext } from '@infra/index';
import { SystemUtilClient } from '@web/renderer/clients';
import { Button, Chip, ExtLink, SettingsCard, openInSystemBrowser } from '@web/renderer/components';
import { openModal } from '@web/renderer/overlays';
import { UPDATE_MODAL } from '@web/renderer/features/update-notice';
import { DiagnosticsSection } from './diagnostics-section';

const PROJECT_PAGE = 'https://github.com/tovrek/UlvoPlayer';

const ABOUT_LINKS: readonly { key: string; href: string }[] = [
  { key: 'settings.about.website', href: 'https://tovrek.github.io/UlvoPlayer/' },
  { key: 'settings.about.source_code', href: PROJECT_PAGE },
  { key: 'settings.about.feedback', href: `${PROJECT_PAGE}/issues` },
];

const CONTACT_ENTRIES: readonly { icon: LucideIcon; label: string; handle: string; href: string }[] = [
  { icon: CodeXml, label: 'settings.about.github', handle: '@tovrek', href: 'https://github.com/tovrek' },
  {
    icon: MessageCircle,
    label: 'settings.about.discussions',
    handle: 'UlvoPlayer',
    href: `${PROJECT_PAGE}/discussions`,
  },
  {
    icon: AtSign,
    label: 'settings.about.mail',
    handle: 'tovrek@users.noreply.github.com',
    href: 'mailto:tovrek@users.noreply.github.com',
  },
];

// The host says why a check cannot be made in the user's words (a build without an update key, a
// check already running, no network); an error without such words gets the general hint.
function checkFailureText(error: unknown, general: string): string {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : '';
  return /\p{Script=Han}/u.test(text) ? text : general;
}

// The hand-made check ignores the start-up setting and the skipped version: the user asked.
function useManualUpdateCheck() {
  const { t } = useTranslation();
  const [hint, setHint] = useState('');
  const [checking, setChecking] = useState(false);
  const check = async () => {
    if (checking) return;
    setHint('');
    setChecking(true);
    try {
      const info = await SystemUtilClient.checkUpdate();
      if (info.update) openModal(UPDATE_MODAL, { updateInfo: info.update });
      else setHint(t('settings.about.up_to_date'));
    } catch (error) {
      console.error('[Settings] Check app update failed:', error);
      setHint(checkFailureText(error, t('settings.about.check_failed')));
    } finally {
      setChecking(false);
    }
  };
  return { hint, checking, check };
}

export function AboutCard() {
  const { t } = useTranslation();
  const { hint, checking, check } = useManualUpdateCheck();
  return (
    <SettingsCard
      title={t('settings.about.title')}
      subtitle={t('settings.about.subtitle')}
      section="about"
      action={
        <>
          {hint !== '' && (
            <span className="p-setting__about-hint" role="status">
              {hint}
            </span>
          )}
          <Button variant="secondary" size="sm" loading={checking} onClick={() => void check()}>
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
          <div className="p-setting__info-row">
            <span>{t('settings.about.licence')}</span>
            <span>{t('settings.about.licence_name')}</span>
          </div>
        </div>
        <div className="p-setting__about-column">
          {ABOUT_LINKS.map(({ key, href }) => (
            <div className="p-setting__info-row" key={key}>
              <span>{t(key)}</span>
              <ExtLink href={href} className="p-setting__about-link" title={href}>
                {href.replace(/^https:\/\//, '').replace(/\/$/, '')}
              </ExtLink>
            </div>
          ))}
        </div>
      </div>
    </SettingsCard>
  );
}

export function ContactCard() {
  const { t } = useTranslation();
  return (
    <SettingsCard
      title={t('settings.about.contact')}
      subtitle={t('settings.about.contact_desc')}
      section="contact"
    >
      <div className="p-setting__contact-list" aria-label={t('settings.about.contact_links')}>
        {CONTACT_ENTRIES.map(({ icon: Icon, label, handle, href }) => (
          <Chip
            key={href}
            className="p-setting__contact-chip"
            prefix={<Icon size={14} aria-hidden="true" />}
            label={
              <>
                <span>{t(label)}</span>
                <span className="p-setting__contact-handle">{handle}</span>
              </>
            }
            title={href}
            onClick={() => openInSystemBrowser(href)}
          />
        ))}
      </div>
    </SettingsCard>
  );
}

export function AboutSettingsSection() {
  return (
    <>
      <AboutCard />
      <DiagnosticsSection />
      <ContactCard />
    </>
  );
}
