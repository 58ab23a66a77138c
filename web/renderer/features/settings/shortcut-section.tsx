import { useTranslation } from 'react-i18next';
import { useAppConfig } from '@web/renderer/clients';
import { SettingsCard, SettingsRow, Toggle } from '@web/renderer/components';
import {
  SHORTCUT_ACTIONS,
  ShortcutCell,
  asShortcutTable,
  localKeysOf,
  withClearedBinding,
  withRecordedBinding,
  type ShortcutAction,
  type ShortcutTable,
} from '@web/renderer/features/shortcuts';

// "play/pause" -> "action_play_pause"
const actionLabelKey = (action: ShortcutAction) =>
  `settings.shortcut.action_${action.replace(/[^a-z]/g, '_')}`;

export function ShortcutSettingsSection() {
  const { t } = useTranslation();
  const [enableLocal, setEnableLocal] = useAppConfig<unknown>('shortCut.enableLocal');
  const [stored, setTable] = useAppConfig<unknown>('shortCut.shortcuts');
  // Whatever the file holds: a table of another shape reads as no bindings at all.
  const table: ShortcutTable | null = asShortcutTable(stored);
  const enabled = enableLocal !== false;

  return (
    <SettingsCard
      title={t('settings.shortcut.title')}
      subtitle={t('settings.shortcut.subtitle')}
      section="shortcuts"
    >
      <SettingsRow
        name="shortCut.enableLocal"
        label={t('settings.shortcut.enable_local')}
        description={t('settings.shortcut.enable_local_desc')}
      >
        <Toggle label={t('settings.shortcut.enable_local')} on={enabled} onChange={setEnableLocal} />
      </SettingsRow>
      <div className="p-setting__shortcut-list">
        <div className="p-setting__shortcut-head">
          <span />
          <span className="p-setting__shortcut-scope">{t('settings.shortcut.scope_local')}</span>
        </div>
        {SHORTCUT_ACTIONS.map((action) => (
          <div key={action} className="p-setting__shortcut-item" data-action={action}>
            <div className="p-setting__row-text">
              <div className="p-setting__row-label">{t(actionLabelKey(action))}</div>
              <div className="p-setting__row-description">{t('settings.shortcut.record_hint')}</div>
            </div>
            <ShortcutCell
              keys={localKeysOf(table, action)}
              disabled={!enabled}
              onRecord={(keys) => setTable(withRecordedBinding(table, action, keys))}
              onClear={() => setTable(withClearedBinding(table, action))}
            />
          </div>
        ))}
      </div>
    </SettingsCard>
  );
}
