import { whenGlobalContextReady } from '@infra/index';
import { appConfigClient, i18nClient } from '@web/renderer/clients';

export type AuxiliaryWindowName = 'LyricWindow' | 'MinimodeWindow';

// The configuration comes first: the texts and the window's own settings depend on it.
// Resolves false when the window must stay empty.
export async function setupAuxiliaryWindow(name: AuxiliaryWindowName): Promise<boolean> {
  try {
    await appConfigClient.setup();
    await Promise.all([i18nClient.setup(), whenGlobalContextReady()]);
    return true;
  } catch (error) {
    console.error(`[${name} Bootstrap Failed]`, error);
    return false;
  }
}
