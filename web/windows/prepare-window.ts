import { appConfigClient, i18nClient } from '@web/renderer/clients';

// What every window needs before its first frame: the merged configuration, then the texts.
// Neither step rejects on a host failure; a window without them still renders with defaults.
export async function prepareWindow(): Promise<void> {
  try {
    await appConfigClient.setup();
    await i18nClient.setup();
  } catch (error) {
    console.error('[window] start-up preparation failed:', error);
  }
}
