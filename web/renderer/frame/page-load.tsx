// The main window's page load: placeholder first, then the application once start-up succeeds, or
// the error or time-out screen. A time-out does not stop start-up; whatever it ends with replaces
// the time-out screen.
import type { ReactNode } from 'react';
import type { Root } from 'react-dom/client';
import { StartupErrorScreen, StartupPlaceholder } from './startup-screens';

export const BOOTSTRAP_TIMEOUT_MS = 20_000;

export interface PageLoadOptions {
  root: Root;
  bootstrap: () => Promise<void>;
  renderApp: () => ReactNode;
  timeoutMs?: number;
  target?: Window;
}

export function runPageLoad(options: PageLoadOptions): Promise<void> {
  const { root, bootstrap, renderApp, timeoutMs = BOOTSTRAP_TIMEOUT_MS, target = window } = options;
  let finished = false;
  const showError = (error: unknown, timedOut = false) => {
    if (!finished) root.render(<StartupErrorScreen error={error} timedOut={timedOut} />);
  };

  root.render(<StartupPlaceholder />);
  target.addEventListener('error', (event) => {
    console.error('[MainWindow Error]', event.error ?? event.message);
    showError(event.error ?? event.message);
  });
  target.addEventListener('unhandledrejection', (event) => {
    console.error('[MainWindow UnhandledRejection]', event.reason);
    showError(event.reason);
  });

  const timer = setTimeout(() => {
    console.error('[MainWindow Bootstrap Timeout]');
    showError(new Error(['bootstrap 在', String(timeoutMs / 1000), '秒内未完成'].join(' ')), true);
  }, timeoutMs);

  return bootstrap().then(
    () => {
      clearTimeout(timer);
      finished = true;
      root.render(renderApp());
    },
    (error: unknown) => {
      clearTimeout(timer);
      console.error('[MainWindow Bootstrap Failed]', error);
      showError(error);
    },
  );
}
