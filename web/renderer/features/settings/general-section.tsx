import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { globalContext } from '@infra/index';
import { SystemUtilClient, i18nClient, useAppConfig, useLangNames } from '@web/renderer/clients';
import {
  Button,
  CheckboxGroup,
  SettingsCard,
  SettingsRow,
  SettingsSelect,
  Toggle,
} from '@web/renderer/components';
import { formatSize } from '@web/renderer/features/downloads';
import { stringList } from './setting-values';

const HISTORY_LENGTHS = [15, 30, 45, 60, 100, 200, 300];
const HIDEABLE_COLUMNS = ['duration', 'platform'] as const;

function languageLabel(code: string, t: (key: string) => string): string {
  return ['zh-CN', 'zh-TW', 'en-US'].includes(code) ? t(`settings.language_name.${code}`) : code;
}

function useCacheSize(): [string, () => void] {
  const [text, setText] = useState('--');
  useEffect(() => {
    let live = true;
    SystemUtilClient.getCacheSize()
      .then((size) => live && setText(formatSize(size)))
      .catch(() => live && setText(formatSize(0)));
    return () => {
      live = false;
    };
  }, []);
  const clear = () => {
    void Promise.resolve(SystemUtilClient.clearCache()).catch(() => {});
    setText(formatSize(0));
  };
  return [text, clear];
}

export function GeneralSettingsSection() {
  const { t } = useTranslation();
  const [checkUpdate, setCheckUpdate] = useAppConfig<unknown>('normal.checkUpdate');
  const [closeBehavior, setCloseBehavior] = useAppConfig<string>('normal.closeBehavior');
  const [language, setLanguage] = useAppConfig<string>('normal.language');
  const [historyLength, setHistoryLength] = useAppConfig<number>('normal.maxHistoryLength');
  const [hidden, setHidden] = useAppConfig<unknown>('normal.musicListHideColumns');
  const languages = useLangNames();
  const [cacheText, clearCache] = useCacheSize();
  const minimizeLabel = t(
    globalContext.platform === 'win32'
      ? 'settings.general.close_minimize_tray'
      : 'settings.general.close_minimize',
  );

  return (
    <SettingsCard
      title={t('settings.general.title')}
      subtitle={t('settings.general.subtitle')}
      section="general"
    >
      <SettingsRow
        name="normal.checkUpdate"
        label={t('settings.general.check_update')}
        description={t('settings.general.check_update_desc')}
      >
        <Toggle
          label={t('settings.general.check_update')}
          on={checkUpdate !== false}
          onChange={setCheckUpdate}
        />
      </SettingsRow>
      <SettingsRow
        name="normal.closeBehavior"
        label={t('settings.general.close_behavior')}
        description={t('settings.general.close_behavior_desc')}
      >
        <SettingsSelect
          label={t('settings.general.close_behavior')}
          value={closeBehavior ?? 'minimize'}
          options={[
            { value: 'exit_app', label: t('settings.general.close_exit_app') },
            { value: 'minimize', label: minimizeLabel },
          ]}
          onChange={setCloseBehavior}
        />
      </SettingsRow>
      <SettingsRow
        name="normal.language"
        label={t('settings.general.language')}
        description={t('settings.general.language_desc')}
      >
        <SettingsSelect
          label={t('settings.general.language')}
          value={language ?? 'zh-CN'}
          options={languages.map((code) => ({ value: code, label: languageLabel(code, t) }))}
          onChange={(code) => {
            setLanguage(code);
            void i18nClient.changeLanguage(code).catch(() => {});
          }}
        />
      </SettingsRow>
      <SettingsRow
        name="normal.maxHistoryLength"
        label={t('settings.general.max_history')}
        description={t('settings.general.max_history_desc')}
      >
        <SettingsSelect
          label={t('settings.general.max_history')}
          value={String(historyLength ?? 30)}
          options={HISTORY_LENGTHS.map((count) => ({
            value: String(count),
            label: t('settings.general.history_count', { count }),
          }))}
          onChange={(value) => setHistoryLength(Number(value))}
        />
      </SettingsRow>
      <SettingsRow
        name="normal.musicListHideColumns"
        label={t('settings.general.hide_columns')}
        description={t('settings.general.hide_columns_desc')}
      >
        <CheckboxGroup
          value={stringList(hidden)}
          options={HIDEABLE_COLUMNS.map((column) => ({
            value: column,
            label: t(`settings.general.column_${column}`),
          }))}
          onChange={setHidden}
        />
      </SettingsRow>
      <SettingsRow
        name="cache"
        label={t('settings.general.cache')}
        description={t('settings.general.cache_desc')}
      >
        <span className="p-setting__cache-size">{cacheText}</span>
        <Button variant="secondary" size="sm" onClick={clearCache}>
          {t('settings.general.clear_cache')}
        </Button>
      </SettingsRow>
    </SettingsCard>
  );
}
