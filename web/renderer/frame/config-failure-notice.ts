// A settings change the host could not write, wherever in the main window it was made (the player
// bar, the settings page, a shortcut): told until the user closes it. A newer failure takes the
// place of an older one still open, so repeated tries do not push other notices out.
import { configWriteFailureTexts } from '@web/renderer/clients';

export interface ConfigFailureToasts {
  show(title: string, description: string): string;
  dismiss(id: string): void;
  t(key: string, values?: Record<string, string>): string;
}

export function createConfigFailureTeller(toasts: ConfigFailureToasts): (reason: string) => void {
  let open: string | null = null;
  return (reason) => {
    if (open !== null) toasts.dismiss(open);
    const { title, description } = configWriteFailureTexts(toasts.t, reason);
    open = toasts.show(title, description);
  };
}
