import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { PluginDelegate } from '@web/sources/plugin-manager';
import { pluginClient } from '@web/renderer/clients';
import { Button, Input } from '@web/renderer/components';
import { Modal, showToast, type ModalViewProps } from '@web/renderer/overlays';
import './plugins.css';
import { platformDisplayName } from '@web/sources/plugin-manager';

interface UserVariable {
  key: string;
  name?: string;
  hint?: string;
}

function declaredVariables(plugin: PluginDelegate): UserVariable[] {
  return (plugin.userVariables ?? []).filter(
    (entry): entry is UserVariable =>
      typeof entry === 'object' && entry !== null && typeof (entry as UserVariable).key === 'string',
  );
}

export function PluginUserVariableModal({ plugin, close }: { plugin: PluginDelegate } & ModalViewProps) {
  const { t } = useTranslation();
  const variables = declaredVariables(plugin);
  const [values, setValues] = useState<Record<string, string>>(() => {
    const stored = pluginClient.getPluginMeta()[plugin.hash]?.userVariables ?? {};
    return Object.fromEntries(variables.map(({ key }) => [key, stored[key] ?? '']));
  });
  const [saving, setSaving] = useState(false);

  const save = async () => {
    setSaving(true);
    try {
      await pluginClient.setPluginMeta(plugin.hash, { userVariables: values });
      showToast(t('plugin.set_success'));
      close();
    } catch {
      showToast(t('plugin.update_failed'), { type: 'warn' });
      setSaving(false);
    }
  };

  return (
    <Modal
      open
      size="md"
      title={`${t('plugin.prop_user_variable')} · ${platformDisplayName(plugin.platform, plugin.lxSourceKey)}`}
      onClose={close}
      className="plugin-variables"
      footer={
        <>
          <Button variant="secondary" onClick={close}>
            {t('common.cancel')}
          </Button>
          <Button loading={saving} onClick={() => void save()}>
            {t('common.confirm')}
          </Button>
        </>
      }
    >
      {variables.map(({ key, name, hint }) => (
        <label key={key} className="plugin-variables__row">
          <span className="plugin-variables__label">
            {name || key}
            {hint && <span className="plugin-variables__hint">{hint}</span>}
          </span>
          <Input
            value={values[key] ?? ''}
            placeholder={hint || key}
            onChange={(event) => setValues((current) => ({ ...current, [key]: event.target.value }))}
          />
        </label>
      ))}
    </Modal>
  );
}
