import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, type NavigateFunction } from 'react-router';
import { ArrowLeft } from 'lucide-react';
import { currentHistoryIndex } from './nav-history';
import { routePath } from './routes';

const EDITABLE = 'input, textarea, select, [contenteditable=""], [contenteditable="true"]';

const canGoBack = () => (currentHistoryIndex() ?? 0) > 0;

/** Back in the history when there is an entry to go back to, else to a page of the frame. */
export function leavePage(navigate: NavigateFunction): void {
  if (canGoBack()) void navigate(-1);
  else void navigate(routePath('RecommendSheets'), { replace: true });
}

function goBack(navigate: NavigateFunction, immersive: boolean): void {
  if (immersive) leavePage(navigate);
  else if (canGoBack()) void navigate(-1);
}

function typingIn(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(EDITABLE) !== null;
}

/** What a key press asks of the history: Alt+Left and Alt+Right always, Escape only on a full-window page. */
export function keyDirection(event: KeyboardEvent, immersive: boolean): 'back' | 'forward' | null {
  if (event.defaultPrevented || event.isComposing || event.ctrlKey || event.metaKey || event.shiftKey)
    return null;
  if (event.altKey) {
    if (event.key === 'ArrowLeft') return 'back';
    if (event.key === 'ArrowRight') return 'forward';
    return null;
  }
  return immersive && event.key === 'Escape' && !typingIn(event.target) ? 'back' : null;
}

/**
 * The keys that move through the page history, on every page (the host turns the mouse's back and
 * forward buttons into the same moves). A full-window page also leaves on Escape; the page itself
 * can keep Escape (to close a panel first) by calling preventDefault on it.
 */
export function useWayBack(immersive: boolean): void {
  const navigate = useNavigate();
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const direction = keyDirection(event, immersive);
      if (!direction) return;
      event.preventDefault();
      if (direction === 'forward') void navigate(1);
      else goBack(navigate, immersive);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [immersive, navigate]);
}

/** The visible way out of a full-window page, above whatever the page draws. */
export function ImmersiveBackButton() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const label = `${t('app.nav_back')} (Esc)`;
  return (
    <button
      type="button"
      className="l-app-shell__immersive-back"
      title={label}
      aria-label={label}
      onClick={() => leavePage(navigate)}
    >
      <ArrowLeft aria-hidden="true" />
    </button>
  );
}
