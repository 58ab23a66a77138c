import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import type { PluginDelegate } from '@web/sources/plugin-manager';
import { openInSystemBrowser } from '@web/renderer/components';
import { Modal, type ModalViewProps } from '@web/renderer/overlays';
import { descriptionLinkTarget, renderPluginDescription } from './plugin-description';
import './plugins.css';
import { platformDisplayName } from '@web/sources/plugin-manager';

export function PluginDescriptionModal({ plugin, close }: { plugin: PluginDelegate } & ModalViewProps) {
  const { t } = useTranslation();
  const text = plugin.description?.trim() ?? '';
  const html = useMemo(() => (text ? renderPluginDescription(text) : ''), [text]);

  return (
    <Modal
      open
      size="lg"
      title={`${t('plugin.plugin_description')} · ${platformDisplayName(plugin.platform, plugin.lxSourceKey)}`}
      onClose={close}
      className="plugin-description"
    >
      {html ? (
        <div
          className="plugin-description__body"
          // Rendered from Markdown and sanitised to inert markup; links leave through the click handler.
          dangerouslySetInnerHTML={{ __html: html }}
          onClick={(event) => {
            const anchor = event.target instanceof Element ? event.target.closest('a') : null;
            if (!anchor) return;
            event.preventDefault();
            const href = descriptionLinkTarget(event.target);
            if (href) openInSystemBrowser(href);
          }}
        />
      ) : (
        <p className="plugin-description__empty">{t('plugin.no_description')}</p>
      )}
    </Modal>
  );
}
