import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useAtomValue } from 'jotai';
import { LOCAL_PLATFORM, type PluginDelegate } from '@web/sources/plugin-manager';
import { pluginClient, pluginListAtom, pluginMetaAtom } from '@web/renderer/clients';
import { Button } from '@web/renderer/components';
import { Modal, showToast, type ModalViewProps } from '@web/renderer/overlays';
import { cx } from '@web/styles';
import './plugins.css';
import { platformDisplayName } from '@web/sources/plugin-manager';

export function PluginSourceRedirectModal({ plugin, close }: { plugin: PluginDelegate } & ModalViewProps) {
  const { t } = useTranslation();
  const delegates = useAtomValue(pluginListAtom);
  const meta = useAtomValue(pluginMetaAtom);
  const current = meta[plugin.hash]?.sourceRedirectPlatform ?? '';
  const [choice, setChoice] = useState(current);
  const [saving, setSaving] = useState(false);
  const targets = delegates.filter(
    (delegate) =>
      delegate.hash !== plugin.hash &&
      delegate.hash !== LOCAL_PLATFORM &&
      delegate.supportedMethod.includes('getMediaSource') &&
      meta[delegate.hash]?.enabled !== false,
  );

  const save = async () => {
    setSaving(true);
    try {
      await pluginClient.setPluginMeta(plugin.hash, { sourceRedirectPlatform: choice || undefined });
      close();
    } catch {
      showToast(t('plugin.update_failed'), { type: 'warn' });
      setSaving(false);
    }
  };

  const option = (value: string, label: string) => (
    <li key={value || '-'}>
      <button
        type="button"
        role="radio"
        aria-checked={choice === value}
        className={cx('plugin-redirect__option', choice === value && 'is-active')}
        onClick={() => setChoice(value)}
      >
        {label}
      </button>
    </li>
  );

  return (
    <Modal
      open
      size="md"
      title={t('plugin.redirect_title')}
      subtitle={t('plugin.redirect_subtitle')}
      onClose={close}
      className="plugin-redirect"
      footer={
        <>
          <Button variant="secondary" onClick={close}>
            {t('common.cancel')}
          </Button>
          <Button disabled={choice === current} loading={saving} onClick={() => void save()}>
            {t('common.confirm')}
          </Button>
        </>
      }
    >
      <ul className="plugin-redirect__options" role="radiogroup">
        {option('', t('plugin.redirect_none'))}
        {targets.map((delegate) =>
          option(
            delegate.platform,
            delegate.version
              ? `${platformDisplayName(delegate.platform, delegate.lxSourceKey)} v${delegate.version.replace(/^v/i, '')}`
              : platformDisplayName(delegate.platform, delegate.lxSourceKey),
          ),
        )}
      </ul>
      {targets.length === 0 && <p className="plugin-redirect__empty">{t('plugin.redirect_no_plugins')}</p>}
    </Modal>
  );
}
