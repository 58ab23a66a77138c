import { useTranslation } from 'react-i18next';
import { SystemUtilClient, useAppConfig } from '@web/renderer/clients';
import {
  Button,
  Input,
  SecretInput,
  SettingsCard,
  SettingsRow,
  Toggle,
  useConfigTextField,
} from '@web/renderer/components';

function ConfigTextInput({
  configKey,
  placeholder,
  disabled,
  label,
}: {
  configKey: string;
  placeholder: string;
  disabled: boolean;
  label: string;
}) {
  const field = useConfigTextField(configKey);
  return (
    <Input
      aria-label={label}
      placeholder={placeholder}
      disabled={disabled}
      value={field.text}
      onChange={(event) => field.onChange(event.target.value)}
      onFocus={field.onFocus}
      onBlur={field.onBlur}
    />
  );
}

export function NetworkSettingsSection() {
  const { t } = useTranslation();
  const [enabled, setEnabled] = useAppConfig<unknown>('network.proxy.enabled');
  const off = enabled !== true;
  const text = (key: string, configKey: string, placeholder: string) => (
    <SettingsRow
      name={configKey}
      label={t(`settings.network.${key}`)}
      description={t(`settings.network.${key}_desc`)}
    >
      <ConfigTextInput
        configKey={configKey}
        placeholder={placeholder}
        disabled={off}
        label={t(`settings.network.${key}`)}
      />
    </SettingsRow>
  );
  return (
    <SettingsCard
      title={t('settings.network.title')}
      subtitle={t('settings.network.subtitle')}
      section="network"
    >
      <SettingsRow
        name="network.proxy.enabled"
        label={t('settings.network.proxy_enabled')}
        description={t('settings.network.proxy_enabled_desc')}
      >
        <Toggle label={t('settings.network.proxy_enabled')} on={!off} onChange={setEnabled} />
      </SettingsRow>
      {text('host', 'network.proxy.host', '127.0.0.1')}
      {text('port', 'network.proxy.port', '7890')}
      {text('username', 'network.proxy.username', t('settings.network.username_placeholder'))}
      <SettingsRow
        name="network.proxy.password"
        label={t('settings.network.password')}
        description={t('settings.network.password_desc')}
      >
        <SecretInput
          configKey="network.proxy.password"
          label={t('settings.network.password')}
          placeholder={t('settings.network.password_placeholder')}
          disabled={off}
        />
      </SettingsRow>
      <div className="p-setting__action-row">
        <Button variant="secondary" size="sm" onClick={() => SystemUtilClient.restartApp()}>
          {t('settings.network.restart')}
        </Button>
      </div>
    </SettingsCard>
  );
}
