import type { CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { useSortable } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { CircleHelp, GripVertical, RefreshCw, Trash2, Variable, Waypoints } from 'lucide-react';
import { originLabel, type SourceCheckResult } from '@web/sources/plugin-manager';
import { Badge, Button } from '@web/renderer/components';
import { openModal } from '@web/renderer/overlays';
import { cx } from '@web/styles';
import { delegateDisplayName, installDistinction, type SourceGroup } from './source-groups';
import { ToggleSwitch } from './toggle-switch';

export interface SourceCardProps {
  group: SourceGroup;
  checks: Record<string, SourceCheckResult>;
  switching: boolean;
  onSwitch: (group: SourceGroup, on: boolean) => void;
  onUninstall: (group: SourceGroup) => void;
  onUpdate: (group: SourceGroup) => void;
}

const BADGE_SCHEME = {
  available: 'default',
  unavailable: 'danger',
  checking: 'default',
  unsupported: 'warn',
} as const;

const DISABLED_REASON_TEXT: Record<string, string> = { unresponsive: 'plugin.disabled_unresponsive' };

function versionText(version: string | undefined): string | null {
  const bare = version?.trim().replace(/^v/i, '');
  return bare ? `v${bare}` : null;
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// Scripts often carry their version in their name too ("测试音源 v1.0.0"); the card shows it once.
export function nameWithoutVersion(name: string, version: string | null): string {
  if (!version) return name;
  const bare = escapeRegExp(version.slice(1));
  const stripped = name.replace(new RegExp(`(?:[\\s_-]+[vV]?|[vV])${bare}$`), '').trim();
  return stripped || name;
}

export function SourceCard({ group, checks, switching, onSwitch, onUninstall, onUpdate }: SourceCardProps) {
  const { t } = useTranslation();
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({
    id: group.key,
  });
  const style: CSSProperties = {
    transform: CSS.Transform.toString(transform),
    transition,
  };
  const first = group.delegates[0];
  const version = versionText(group.version);
  const origin = originLabel(group.installOrigin);
  const reasonKey = group.disabledReason ? DISABLED_REASON_TEXT[group.disabledReason] : undefined;
  const hasUserVariables = group.delegates.some(
    (d) => Array.isArray(d.userVariables) && d.userVariables.length > 0,
  );

  return (
    <article
      ref={setNodeRef}
      style={style}
      className={cx('source-card', group.isActive && 'is-active', isDragging && 'is-dragging')}
      data-source-key={group.key}
    >
      <button
        type="button"
        className="source-card__handle"
        aria-label={t('plugin.drag_sort')}
        title={t('plugin.drag_sort')}
        {...attributes}
        {...listeners}
      >
        <GripVertical aria-hidden="true" />
      </button>
      <div className="source-card__main">
        <div className="source-card__title-row">
          <h3 className="source-card__name" title={nameWithoutVersion(group.name, version)}>
            {nameWithoutVersion(group.name, version)}
          </h3>
          {group.isActive && (
            <Badge variant="filled" className="source-card__in-use">
              {t('plugin.in_use')}
            </Badge>
          )}
          {version && (
            <span className="source-card__version" title={version}>
              {version}
            </span>
          )}
          {group.description && (
            <Button
              variant="icon"
              size="sm"
              aria-label={t('plugin.plugin_description')}
              title={t('plugin.plugin_description')}
              icon={<CircleHelp aria-hidden="true" />}
              onClick={() => openModal('PluginDescriptionModal', { plugin: first })}
            />
          )}
        </div>
        <div className="source-card__platforms">
          {group.delegates.map((delegate) => {
            const check = checks[delegate.hash];
            const state = check?.state;
            const label = t(state ? `plugin.source_${state}` : 'plugin.source_unchecked');
            const detail = check?.message ? `（${check.message}）` : '';
            const name = delegateDisplayName(delegate);
            return (
              <Badge
                key={delegate.hash}
                variant={state === 'available' ? 'tint' : 'outline'}
                colorScheme={state ? BADGE_SCHEME[state] : 'default'}
                className={cx('source-card__platform', state && `is-${state}`)}
                title={`${name}：${label}${detail}`}
                data-check-state={state ?? 'unchecked'}
              >
                {name}
              </Badge>
            );
          })}
        </div>
        {group.author && <p className="source-card__author">{t('plugin.author', { name: group.author })}</p>}
        {origin && (
          <p className="source-card__origin" data-origin={origin.kind}>
            {origin.kind === 'file'
              ? t('plugin.origin_local_file')
              : t('plugin.origin_host', { host: origin.host })}
          </p>
        )}
        {installDistinction(group) && (
          <p className="source-card__installed" data-installed>
            {t('plugin.installed_from', { text: installDistinction(group) })}
          </p>
        )}
        {reasonKey && (
          <p className="source-card__disabled-reason" role="status">
            {t(reasonKey)}
          </p>
        )}
      </div>
      <div className="source-card__actions">
        {hasUserVariables && (
          <Button
            variant="icon"
            size="sm"
            aria-label={t('plugin.prop_user_variable')}
            title={t('plugin.prop_user_variable')}
            icon={<Variable aria-hidden="true" />}
            onClick={() =>
              openModal('PluginUserVariableModal', {
                plugin: group.delegates.find(
                  (d) => Array.isArray(d.userVariables) && d.userVariables.length > 0,
                ),
              })
            }
          />
        )}
        {group.supportedMethods.includes('getMediaSource') && (
          <Button
            variant="icon"
            size="sm"
            aria-label={t('plugin.source_redirect')}
            title={t('plugin.source_redirect')}
            icon={<Waypoints aria-hidden="true" />}
            onClick={() => openModal('PluginSourceRedirectModal', { plugin: first })}
          />
        )}
        {group.srcUrl && (
          <Button
            variant="icon"
            size="sm"
            aria-label={t('plugin.update')}
            title={t('plugin.update_from', { address: group.srcUrl })}
            icon={<RefreshCw aria-hidden="true" />}
            onClick={() => onUpdate(group)}
            data-action="update"
          />
        )}
        <Button
          variant="icon"
          size="sm"
          danger
          aria-label={t('plugin.uninstall')}
          title={t('plugin.uninstall')}
          icon={<Trash2 aria-hidden="true" />}
          onClick={() => onUninstall(group)}
          data-action="uninstall"
        />
        <ToggleSwitch
          checked={group.isActive}
          disabled={switching}
          label={t('plugin.use_source')}
          onChange={(on) => onSwitch(group, on)}
        />
      </div>
    </article>
  );
}
