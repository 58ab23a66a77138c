import { memo, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router';
import {
  Download,
  FolderDown,
  Heart,
  History,
  ListMusic,
  Music,
  Palette,
  PictureInPicture2,
  Plus,
  Puzzle,
  Radio,
  Settings,
  Sparkles,
  Trophy,
  type LucideIcon,
} from 'lucide-react';
import { useGradualList } from './gradual-list';
import { cx } from '@web/styles';
import { useAppConfig, useSheetList, useStarredSheets } from '@web/renderer/clients';
import { openContextMenu, openModal } from '@web/renderer/overlays';
import { UpdateBadge } from '@web/renderer/features/update-notice';
import { FAVORITE_SHEET_ID, ROUTES, firstSegment, routePath, type RouteName } from './routes';
import { DRAG_REGION_ATTRIBUTE, windowCommand } from './window-commands';

const DEFAULT_BRAND = 'Ulvo';
/** Only these entries can be hidden by configuration. */
const HIDEABLE_SEGMENTS = new Set(['netease-recommend', 'radio']);

const ONLINE_ITEMS: Array<[RouteName, LucideIcon]> = [
  ['Toplist', Trophy],
  ['RecommendSheets', Sparkles],
  ['NeteaseRecommend', Music],
  ['Radio', Radio],
];
const LOCAL_ITEMS: Array<[RouteName, LucideIcon]> = [
  ['LocalMusic', FolderDown],
  ['Download', Download],
  ['RecentlyPlayed', History],
];
const FOOTER_ITEMS: Array<[RouteName, LucideIcon]> = [
  ['PluginManager', Puzzle],
  ['Theme', Palette],
  ['Setting', Settings],
];

export function brandText(configured: unknown): string {
  const trimmed = typeof configured === 'string' ? configured.trim() : '';
  return trimmed || DEFAULT_BRAND;
}

export function visibleOnlineRoutes(hidden: unknown): RouteName[] {
  const hiddenSet = new Set(Array.isArray(hidden) ? hidden : []);
  return ONLINE_ITEMS.map(([name]) => name).filter((name) => {
    const segment = ROUTES[name].segment;
    return !(HIDEABLE_SEGMENTS.has(segment) && hiddenSet.has(segment));
  });
}

interface NavItemProps {
  icon: ReactNode;
  label: string;
  active: boolean;
  onClick: () => void;
  onContextMenu?: (event: React.MouseEvent) => void;
}

function NavItem({ icon, label, active, onClick, onContextMenu }: NavItemProps) {
  return (
    <li>
      <button
        type="button"
        className={cx('l-sidebar__item', active && 'is-active')}
        onClick={onClick}
        onContextMenu={onContextMenu}
        title={label}
      >
        <span className="l-sidebar__item-icon">{icon}</span>
        <span className="l-sidebar__item-text">{label}</span>
      </button>
    </li>
  );
}

function NavGroup({ title, actions, children }: { title: string; actions?: ReactNode; children: ReactNode }) {
  return (
    <section className="l-sidebar__group">
      <header className="l-sidebar__group-title">
        <span>{title}</span>
        {actions && <span className="l-sidebar__group-actions">{actions}</span>}
      </header>
      <ul className="l-sidebar__list">{children}</ul>
    </section>
  );
}

// A sheet's entry draws again only when what it shows changes: a reload of the sheet list gives
// every sheet a new object, and a thousand entries drawn again held the window.
const SheetItem = memo(function SheetItem({
  id,
  title,
  favoriteLabel,
  active,
}: {
  id: string;
  title: string;
  favoriteLabel: string;
  active: boolean;
}) {
  const navigate = useNavigate();
  const favorite = id === FAVORITE_SHEET_ID;
  return (
    <NavItem
      icon={favorite ? <Heart /> : <ListMusic className="l-sidebar__muted-icon" />}
      label={favorite ? favoriteLabel : title}
      active={active}
      onClick={() => navigate(routePath('LocalSheet', { id }))}
      onContextMenu={
        favorite
          ? undefined
          : (event) => {
              event.preventDefault();
              openContextMenu(
                'LocalSheetMenu',
                { x: event.clientX, y: event.clientY },
                { sheetId: id, sheetTitle: title },
              );
            }
      }
    />
  );
});

// Entries for new sheets drawn in one frame; the rest follow in the next frames.
const SHEETS_PER_FRAME = 100;
const sheetKey = (sheet: { id: string }) => sheet.id;

export function Sidebar() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const [brandName] = useAppConfig<string>('customize.brandName');
  const [hiddenNavItems] = useAppConfig<string[]>('customize.hiddenNavItems');
  const sheets = useGradualList(useSheetList(), sheetKey, SHEETS_PER_FRAME);
  const starred = useStarredSheets();
  const brand = brandText(brandName);
  const segment = firstSegment(pathname);
  const routeItem = ([name, Icon]: [RouteName, LucideIcon]) => (
    <NavItem
      key={name}
      icon={<Icon />}
      label={t(ROUTES[name].titleKey)}
      active={segment === ROUTES[name].segment}
      onClick={() => navigate(routePath(name))}
    />
  );
  const onlineRoutes = new Set(visibleOnlineRoutes(hiddenNavItems));

  return (
    <aside className="l-sidebar">
      <div className="l-sidebar__brand" title={brand} aria-label={brand} {...{ [DRAG_REGION_ATTRIBUTE]: '' }}>
        <span className="l-sidebar__brand-text" {...{ [DRAG_REGION_ATTRIBUTE]: '' }}>
          {brand}
        </span>
        <UpdateBadge />
      </div>
      <nav className="l-sidebar__nav" aria-label={t('app.nav_main')}>
        <NavGroup title={t('app.nav_online')}>
          {ONLINE_ITEMS.filter(([name]) => onlineRoutes.has(name)).map(routeItem)}
        </NavGroup>
        <NavGroup title={t('app.nav_local')}>{LOCAL_ITEMS.map(routeItem)}</NavGroup>
        <NavGroup
          title={t('playlist.created_sheets')}
          actions={
            <>
              <button
                type="button"
                className="l-sidebar__group-button"
                title={t('plugin.method_import_music_sheet')}
                aria-label={t('plugin.method_import_music_sheet')}
                onClick={() => openModal('PluginImportModal', { type: 'importMusicSheet' })}
              >
                <FolderDown />
              </button>
              <button
                type="button"
                className="l-sidebar__group-button"
                title={t('playlist.create_sheet')}
                aria-label={t('playlist.create_sheet')}
                onClick={() => openModal('CreateSheetModal')}
              >
                <Plus />
              </button>
            </>
          }
        >
          {sheets.length === 0 && <li className="l-sidebar__empty">{t('playlist.no_sheets')}</li>}
          {sheets.map((sheet) => (
            <SheetItem
              key={sheet.id}
              id={sheet.id}
              title={sheet.title}
              favoriteLabel={t('media.default_favorite_sheet_name')}
              active={pathname === routePath('LocalSheet', { id: sheet.id })}
            />
          ))}
        </NavGroup>
        <NavGroup title={t('playlist.starred_sheets')}>
          {starred.length === 0 && <li className="l-sidebar__empty">{t('playlist.no_starred')}</li>}
          {starred.map((sheet) => {
            const path = routePath('MusicSheet', { platform: sheet.platform, id: sheet.id });
            return (
              <NavItem
                key={`${sheet.platform}\0${sheet.id}`}
                icon={<ListMusic className="l-sidebar__muted-icon" />}
                label={sheet.title ?? ''}
                active={pathname === path}
                onClick={() => navigate(path, { state: { sheetItem: starredSheetItem(sheet) } })}
                onContextMenu={(event) => {
                  event.preventDefault();
                  openContextMenu(
                    'StarredSheetMenu',
                    { x: event.clientX, y: event.clientY },
                    { sheetItem: { platform: sheet.platform, id: sheet.id } },
                  );
                }}
              />
            );
          })}
        </NavGroup>
      </nav>
      <footer className="l-sidebar__footer">
        {FOOTER_ITEMS.map(([name, Icon]) => (
          <button
            key={name}
            type="button"
            className={cx('l-sidebar__footer-button', segment === ROUTES[name].segment && 'is-active')}
            title={t(ROUTES[name].titleKey)}
            aria-label={t(ROUTES[name].titleKey)}
            onClick={() => navigate(routePath(name))}
          >
            <Icon />
          </button>
        ))}
        <button
          type="button"
          className="l-sidebar__footer-button"
          title={t('app.minimode')}
          aria-label={t('app.minimode')}
          onClick={() => windowCommand('enter_minimode')}
        >
          <PictureInPicture2 />
        </button>
      </footer>
    </aside>
  );
}

function starredSheetItem(sheet: {
  platform: string;
  id: string;
  title: string | null;
  raw: string;
}): unknown {
  if (sheet.raw) {
    try {
      return JSON.parse(sheet.raw) as unknown;
    } catch {
      // fall back to the record's own fields
    }
  }
  return { platform: sheet.platform, id: sheet.id, title: sheet.title };
}
