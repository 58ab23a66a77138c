import { useTranslation } from 'react-i18next';
import { Trash2 } from 'lucide-react';
import type { ThemePack } from '@infra/index';
import { useCurrentTheme, useThemePacks } from '@web/renderer/clients';
import { Button } from '@web/renderer/components';
import { openContextMenu } from '@web/renderer/overlays';
import { confirmUninstall, selectPack } from './theme-actions';
import { ThemeCard } from './theme-card';

const DEFAULT_AUTHOR = 'UlvoPlayer';

/** A card's picture: the preview colour, else the thumbnail, else the preview picture. */
export function cardPicture(pack: Pick<ThemePack, 'preview' | 'thumb'>): string | undefined {
  if (pack.preview?.startsWith('#')) return pack.preview;
  return pack.thumb ?? pack.preview;
}

function PackCard({ pack, active }: { pack: ThemePack; active: boolean }) {
  const { t } = useTranslation();
  const footer =
    active && pack.builtin ? undefined : (
      <>
        {!active && (
          <Button size="sm" onClick={() => void selectPack(pack)}>
            {t('theme.use_theme')}
          </Button>
        )}
        {!pack.builtin && (
          <Button
            size="sq"
            variant="ghost"
            danger
            icon={<Trash2 />}
            aria-label={t('theme.uninstall_theme')}
            title={t('theme.uninstall_theme')}
            onClick={() => confirmUninstall(pack)}
          />
        )}
      </>
    );
  return (
    <ThemeCard
      name={pack.name}
      author={pack.author}
      picture={cardPicture(pack)}
      active={active}
      footer={footer}
      onClick={() => void selectPack(pack)}
      onContextMenu={(event) => {
        event.preventDefault();
        openContextMenu('LocalThemeMenu', { x: event.clientX, y: event.clientY }, { pack });
      }}
    />
  );
}

export function LocalThemes() {
  const { t } = useTranslation();
  const packs = useThemePacks();
  const current = useCurrentTheme();
  return (
    <div className="local-themes theme-grid">
      <ThemeCard
        name={t('theme.default_theme')}
        author={DEFAULT_AUTHOR}
        isDefault
        active={current === null}
        footer={
          current === null ? undefined : (
            <Button size="sm" onClick={() => void selectPack(null)}>
              {t('theme.use_theme')}
            </Button>
          )
        }
        onClick={() => void selectPack(null)}
      />
      {packs.map((pack) => (
        // Two copies of one pack have the same hash: the path tells which one is in use.
        <PackCard key={pack.path} pack={pack} active={current?.path === pack.path} />
      ))}
    </div>
  );
}
