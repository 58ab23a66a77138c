// What the source manager page does with the plugin client when the user switches, reorders or
// removes a script; each outcome reaches the user as a toast.
import { TOO_MANY_REDIRECTS, UNTRUSTED_ADDRESS } from '@web/sources/plugin-manager';
import { pluginClient, rendererLogger } from '@web/renderer/clients';
import { showToast } from '@web/renderer/overlays';
import { planOrder, planSwitch, type SourceGroup } from './source-groups';

type Translate = (key: string, values?: Record<string, unknown>) => string;

/** The active script is set first; when the settings then fail to save it is put back. */
export async function switchGroup(
  groups: readonly SourceGroup[],
  group: SourceGroup,
  on: boolean,
  t: Translate,
): Promise<void> {
  const previous = pluginClient.getActiveSourceHash();
  const plan = planSwitch(groups, group, on, previous);
  try {
    await pluginClient.setActiveSourceHash(plan.activeHash);
    await pluginClient.batchSetPluginMeta(plan.changes, { throwOnError: true });
  } catch (error) {
    rendererLogger.warn('[PluginManager] switching a source failed:', error);
    try {
      await pluginClient.setActiveSourceHash(previous);
    } catch (restoreError) {
      rendererLogger.error('恢复当前音源失败', restoreError);
    }
    showToast(t('plugin.state_save_failed'), { type: 'warn' });
    return;
  }
  if (on) showToast(t('plugin.source_used') + group.name + t('plugin.others_disabled'));
}

export async function saveGroupOrder(ordered: readonly SourceGroup[], t: Translate): Promise<void> {
  try {
    await pluginClient.batchSetPluginMeta(planOrder(ordered), { throwOnError: true });
  } catch {
    showToast(t('plugin.state_save_failed'), { type: 'warn' });
  }
}

/** Rejects on a refusal so that the confirmation stays open. */
export async function uninstallGroup(group: SourceGroup, t: Translate): Promise<void> {
  const result = await pluginClient.uninstallPlugin(group.key).catch((error: unknown) => ({
    success: false,
    message: error instanceof Error ? error.message : String(error),
  }));
  if (!result.success) {
    showToast(result.message || t('plugin.uninstall_failed'), { type: 'warn' });
    throw new Error(result.message || 'uninstall refused');
  }
  showToast(t('plugin.uninstalled') + group.name);
}

export async function checkAllSources(groups: readonly SourceGroup[], t: Translate): Promise<void> {
  const hashes = groups.flatMap((group) => group.delegates.map((delegate) => delegate.hash));
  const counts = await pluginClient.checkPluginsAvailability(hashes);
  showToast(t('plugin.check_done', { ...counts }));
}

// The manager answers these in its own words; the user reads that there is nothing newer.
const NOTHING_NEWER = [/^No update available$/, /^Current \S+ >= new \S+$/];

// The manager's other refusals of an update in its own words, and what the user reads for each;
// refusals it already words in Chinese pass as they are.
const UPDATE_REFUSALS: readonly [RegExp, string][] = [
  [/^Failed to parse new plugin version$/, 'plugin.update_not_script'],
  [/^invalid-response$/, 'plugin.update_not_script'],
  [/^HTTP (\d+)$/, 'plugin.update_http_status'],
  [new RegExp(`^${UNTRUSTED_ADDRESS}$`), 'plugin.update_untrusted_address'],
  [new RegExp(`^${TOO_MANY_REDIRECTS}$`), 'plugin.update_too_many_redirects'],
  [/^Plugin changed while updating$/, 'plugin.update_changed_meanwhile'],
  [/^Plugin has no srcUrl for update$/, 'plugin.update_no_address'],
  [/^Plugin not found$/, 'plugin.update_not_found'],
  [/^Unknown error$/, 'plugin.invalid_plugin'],
];

// The manager's refusals of an install in its own words, and what the user reads for each: the
// reason and what to do about it.
const INSTALL_REFUSALS: readonly [RegExp, string][] = [
  [/^Failed to parse plugin$/, 'plugin.install_not_script'],
  [/^invalid-response$/, 'plugin.install_not_script'],
  [/^(?:Unable to read plugin file|Empty plugin path)$/, 'plugin.install_unreadable'],
  [/^Empty plugin code$/, 'plugin.install_empty'],
  [/^HTTP (\d+)$/, 'plugin.install_http_status'],
  [new RegExp(`^${UNTRUSTED_ADDRESS}$`), 'plugin.install_untrusted_address'],
  [new RegExp(`^${TOO_MANY_REDIRECTS}$`), 'plugin.install_too_many_redirects'],
  [/^Unknown error$/, 'plugin.invalid_plugin'],
];

/** What the user reads for a refused install; refusals the manager words in Chinese pass as they are. */
export function installRefusalText(message: string | undefined, t: Translate): string {
  for (const [pattern, key] of INSTALL_REFUSALS) {
    const found = pattern.exec(message ?? '');
    if (found) return t(key, { status: found[1] });
  }
  return message || t('plugin.invalid_plugin');
}

function updateRefusalText(message: string, t: Translate): string {
  for (const [pattern, key] of UPDATE_REFUSALS) {
    const found = pattern.exec(message);
    if (found) return t(key, { status: found[1] });
  }
  return message || t('plugin.invalid_plugin');
}

/** Fetches the script's update address, only now that the user asked; rejects on a refusal. */
export async function updateGroup(group: SourceGroup, t: Translate): Promise<void> {
  const hash = group.delegates[0]?.hash ?? group.key;
  const result = await pluginClient.updatePlugin(hash).catch((error: unknown) => ({
    success: false,
    message: error instanceof Error ? error.message : String(error),
  }));
  if (result.success) {
    showToast(t('plugin.updated') + group.name);
    return;
  }
  const message = result.message ?? '';
  if (NOTHING_NEWER.some((pattern) => pattern.test(message))) {
    showToast(t('plugin.update_latest'));
    return;
  }
  showToast(`${t('plugin.update_failed')}: ${updateRefusalText(message, t)}`, { type: 'warn' });
  throw new Error(message || 'update refused');
}
