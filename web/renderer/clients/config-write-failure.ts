import { userDataPath } from '@infra/storage';

const CONFIG_FILE = 'app-config.json';

type Translate = (key: string, values?: Record<string, string>) => string;

/**
 * A settings change the host could not write, as every window tells it: the change went back to
 * the stored value, and the user learns why and which file would not take it.
 */
export function configWriteFailureTexts(
  t: Translate,
  reason: string,
): { title: string; description: string } {
  return {
    title: t('app.config_save_failed'),
    description: t('app.config_save_failed_why', { reason, path: userDataPath(CONFIG_FILE) || CONFIG_FILE }),
  };
}
