import { useCallback, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useAtomValue } from 'jotai';
import {
  DndContext,
  PointerSensor,
  useSensor,
  useSensors,
  type DragEndEvent,
  type Modifier,
} from '@dnd-kit/core';
import { SortableContext, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { Plus, ShieldCheck } from 'lucide-react';
import {
  activeSourceHashAtom,
  pluginCheckAtom,
  pluginListAtom,
  pluginMetaAtom,
  useAppConfig,
} from '@web/renderer/clients';
import { Badge, Button, RequestStatus, StatusPlaceholder } from '@web/renderer/components';
import { useDragAccessibility } from '@web/renderer/components/lists';
import { openModal } from '@web/renderer/overlays';
import { checkAllSources, saveGroupOrder, switchGroup, uninstallGroup, updateGroup } from './source-actions';
import { SourceCard } from './source-card';
import { buildSourceGroups, dropOutcome, installDistinction, type SourceGroup } from './source-groups';
import { ToggleSwitch } from './toggle-switch';
import './plugins.css';

const PRIVATE_NETWORK_KEY = 'plugin.allowPrivateNetwork';

const verticalOnly: Modifier = ({ transform }) => ({ ...transform, x: 0 });

function PrivateNetworkSwitch() {
  const { t } = useTranslation();
  const [allowed, setAllowed] = useAppConfig<boolean>(PRIVATE_NETWORK_KEY);
  return (
    <div className="p-plugin-manager__network">
      <ShieldCheck className="p-plugin-manager__network-icon" aria-hidden="true" />
      <div className="p-plugin-manager__network-text">
        <span className="p-plugin-manager__network-label">{t('plugin.allow_private_network')}</span>
        <span className="p-plugin-manager__network-hint">{t('plugin.allow_private_network_hint')}</span>
      </div>
      <ToggleSwitch
        checked={allowed === true}
        label={t('plugin.allow_private_network')}
        onChange={(next) => setAllowed(next)}
      />
    </div>
  );
}

function currentSourceText(group: SourceGroup, t: (key: string) => string): string {
  const distinction = installDistinction(group);
  return t('plugin.current_source') + group.name + (distinction ? `（${distinction}）` : '');
}

export function PluginManagerPage() {
  const { t } = useTranslation();
  const delegates = useAtomValue(pluginListAtom);
  const meta = useAtomValue(pluginMetaAtom);
  const checks = useAtomValue(pluginCheckAtom);
  const activeHash = useAtomValue(activeSourceHashAtom);
  const groups = useMemo(() => buildSourceGroups(delegates, meta, activeHash), [delegates, meta, activeHash]);
  const [checking, setChecking] = useState(false);
  const [switching, setSwitching] = useState(false);
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 4 } }));
  const active = groups.find((group) => group.isActive);
  const nameOf = useCallback(
    (id: unknown) => groups.find((group) => group.key === id)?.name || undefined,
    [groups],
  );
  const outcomeOf = useCallback(
    (id: unknown, over: unknown) =>
      dropOutcome(
        groups,
        groups.findIndex((group) => group.key === id),
        groups.findIndex((group) => group.key === over),
      ),
    [groups],
  );
  const placeOf = useCallback(
    (id: unknown, over: unknown) => {
      const outcome = outcomeOf(id, over);
      return outcome ? outcome.landed + 1 : null;
    },
    [outcomeOf],
  );
  const dragAccessibility = useDragAccessibility(nameOf, placeOf);

  const runCheck = async () => {
    setChecking(true);
    try {
      await checkAllSources(groups, t);
    } finally {
      setChecking(false);
    }
  };

  const onSwitch = async (group: SourceGroup, on: boolean) => {
    setSwitching(true);
    try {
      await switchGroup(groups, group, on, t);
    } finally {
      setSwitching(false);
    }
  };

  const onUninstall = (group: SourceGroup) =>
    openModal('ConfirmModal', {
      title: t('plugin.uninstall_title'),
      message: t('plugin.uninstall_message'),
      description:
        t('plugin.uninstall_ask_prefix') +
        group.name +
        (installDistinction(group) ? `（${installDistinction(group)}）` : '') +
        t('plugin.uninstall_ask_suffix'),
      confirmText: t('plugin.uninstall_confirm'),
      confirmDanger: true,
      onConfirm: () => uninstallGroup(group, t),
    });

  // The address is shown before anything is fetched from it.
  const onUpdate = (group: SourceGroup) =>
    openModal('ConfirmModal', {
      title: t('plugin.update_title'),
      message: t('plugin.update_message'),
      description: group.srcUrl,
      confirmText: t('plugin.update_confirm'),
      onConfirm: () => updateGroup(group, t),
    });

  const onDragEnd = ({ active: dragged, over }: DragEndEvent) => {
    const outcome = outcomeOf(dragged.id, over?.id);
    if (outcome) void saveGroupOrder(outcome.order, t);
  };

  return (
    <div className="p-plugin-manager">
      <header className="p-plugin-manager__header">
        <div className="p-plugin-manager__heading">
          <h1 className="p-plugin-manager__title">{t('plugin.plugin_management')}</h1>
          <div className="p-plugin-manager__summary">
            {active && (
              <Badge
                variant="tint"
                className="p-plugin-manager__current"
                title={currentSourceText(active, t)}
              >
                {currentSourceText(active, t)}
              </Badge>
            )}
            <span className="p-plugin-manager__count">
              {t('plugin.source_count_prefix')}
              {groups.length}
              {t('plugin.source_count_suffix')}
            </span>
          </div>
        </div>
        <div className="p-plugin-manager__toolbar">
          <Button
            variant="secondary"
            disabled={groups.length === 0}
            loading={checking}
            onClick={runCheck}
            data-action="check"
          >
            {t('plugin.check')}
          </Button>
          <Button
            icon={<Plus aria-hidden="true" />}
            onClick={() => openModal('PluginInstallModal')}
            data-action="install"
          >
            {t('plugin.install_plugin')}
          </Button>
        </div>
      </header>
      <PrivateNetworkSwitch />
      {groups.length === 0 ? (
        <StatusPlaceholder status={RequestStatus.Done} isEmpty emptyTitle={t('plugin.empty_sources')} />
      ) : (
        <DndContext
          sensors={sensors}
          accessibility={dragAccessibility}
          modifiers={[verticalOnly]}
          onDragEnd={onDragEnd}
        >
          <SortableContext items={groups.map((group) => group.key)} strategy={verticalListSortingStrategy}>
            <div className="p-plugin-manager__list">
              {groups.map((group) => (
                <SourceCard
                  key={group.key}
                  group={group}
                  checks={checks}
                  switching={switching}
                  onSwitch={(g, on) => void onSwitch(g, on)}
                  onUninstall={onUninstall}
                  onUpdate={onUpdate}
                />
              ))}
            </div>
          </SortableContext>
        </DndContext>
      )}
    </div>
  );
}
