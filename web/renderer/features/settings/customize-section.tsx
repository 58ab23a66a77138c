import { useTranslation } from 'react-i18next';
import { useAppConfig } from '@web/renderer/clients';
import {
  CheckboxGroup,
  Input,
  SettingsCard,
  SettingsRow,
  SettingsSelect,
  useConfigTextField,
} from '@web/renderer/components';
import { STARTUP_PAGES } from '@web/renderer/frame';
import { HIDEABLE_NAV_ITEMS, hideableNavItems, knownStartupPage } from './setting-values';

const NAV_LABEL_KEYS: Record<(typeof HIDEABLE_NAV_ITEMS)[number], string> = {
  'netease-recommend': 'netease.nav_title',
  radio: 'radio.title',
};

export function CustomizeSettingsSection() {
  const { t } = useTranslation();
  const brand = useConfigTextField('customize.brandName');
  const [startupPage, setStartupPage] = useAppConfig<unknown>('customize.startupPage');
  const [hiddenNav, setHiddenNav] = useAppConfig<unknown>('customize.hiddenNavItems');
  return (
    <SettingsCard
      title={t('settings.customize.title')}
      subtitle={t('settings.customize.subtitle')}
      section="customize"
    >
      <SettingsRow
        name="customize.brandName"
        label={t('settings.customize.brand_name')}
        description={t('settings.customize.brand_name_desc')}
      >
        <Input
          aria-label={t('settings.customize.brand_name')}
          placeholder="Ulvo"
          allowClear
          value={brand.text}
          onChange={(event) => brand.onChange(event.target.value)}
          onFocus={brand.onFocus}
          onBlur={brand.onBlur}
        />
      </SettingsRow>
      <SettingsRow
        name="customize.startupPage"
        label={t('settings.customize.startup_page')}
        description={t('settings.customize.startup_page_desc')}
      >
        <SettingsSelect
          label={t('settings.customize.startup_page')}
          value={knownStartupPage(startupPage)}
          options={STARTUP_PAGES.map((page) => ({ value: page.value, label: t(page.labelKey) }))}
          onChange={(value) => setStartupPage(knownStartupPage(value))}
        />
      </SettingsRow>
      <SettingsRow
        name="customize.hiddenNavItems"
        label={t('settings.customize.hidden_nav')}
        description={t('settings.customize.hidden_nav_desc')}
      >
        <CheckboxGroup
          value={hideableNavItems(hiddenNav)}
          options={HIDEABLE_NAV_ITEMS.map((item) => ({ value: item, label: t(NAV_LABEL_KEYS[item]) }))}
          onChange={(value) => setHiddenNav(hideableNavItems(value))}
        />
      </SettingsRow>
    </SettingsCard>
  );
}
