import { useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useMatch, useNavigate } from 'react-router';
import { ChevronLeft, ChevronRight, Minus, Search, Square, X } from 'lucide-react';
import { useAppConfig } from '@web/renderer/clients';
import { Chip } from '@web/renderer/components';
import { navHistory } from './nav-history';
import { routePath, routePattern } from './routes';
import { addSearchHistory, clearSearchHistory, readSearchHistory } from './search-history';
import { DRAG_REGION_ATTRIBUTE, closeMainWindow, windowCommand } from './window-commands';

const PANEL_CLOSE_DELAY_MS = 150;
const IME_KEY_CODE = 229;

function SearchBox() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const searchMatch = useMatch(routePattern('Search'));
  const [maxHistory] = useAppConfig<number>('normal.maxHistoryLength');
  const input = useRef<HTMLInputElement>(null);
  const composing = useRef(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [panelOpen, setPanelOpen] = useState(false);
  const [history, setHistory] = useState<string[]>([]);
  const routeQuery = searchMatch?.params.query;

  useEffect(() => {
    if (routeQuery !== undefined && input.current && !composing.current) input.current.value = routeQuery;
  }, [routeQuery]);
  useEffect(() => () => void (closeTimer.current && clearTimeout(closeTimer.current)), []);

  const openPanel = () => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = null;
    setHistory(readSearchHistory());
    setPanelOpen(true);
  };
  const submit = (text: string) => {
    const query = text.trim();
    if (!query) return;
    if (input.current) input.current.value = query;
    setHistory(addSearchHistory(query, maxHistory));
    setPanelOpen(false);
    input.current?.blur();
    navigate(routePath('Search', { query }));
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (composing.current || event.nativeEvent.isComposing || event.keyCode === IME_KEY_CODE) return;
    if (event.key === 'Enter') submit(event.currentTarget.value);
    else if (event.key === 'Escape') {
      setPanelOpen(false);
      event.currentTarget.blur();
    }
  };

  return (
    <div className="l-topbar__search">
      <Search className="l-topbar__search-icon" aria-hidden="true" />
      <input
        ref={input}
        className="l-topbar__search-input"
        type="text"
        placeholder={t('search.placeholder')}
        aria-label={t('common.search')}
        onCompositionStart={() => (composing.current = true)}
        onCompositionEnd={() => (composing.current = false)}
        onKeyDown={onKeyDown}
        onFocus={openPanel}
        onBlur={() => {
          closeTimer.current = setTimeout(() => setPanelOpen(false), PANEL_CLOSE_DELAY_MS);
        }}
      />
      {panelOpen && (
        <div className="l-topbar__history" onMouseDown={(event) => event.preventDefault()}>
          <div className="l-topbar__history-head">
            <span>{t('search.history')}</span>
            {history.length > 0 && (
              <button
                type="button"
                className="l-topbar__history-clear"
                onClick={() => {
                  clearSearchHistory();
                  setHistory([]);
                }}
              >
                {t('search.clear_history')}
              </button>
            )}
          </div>
          {history.length > 0 ? (
            <div className="l-topbar__history-list">
              {history.map((entry) => (
                <Chip key={entry} label={entry} onClick={() => submit(entry)} />
              ))}
            </div>
          ) : (
            <p className="l-topbar__history-empty">{t('search.no_history')}</p>
          )}
        </div>
      )}
    </div>
  );
}

export function TopBar() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { canGoBack, canGoForward } = useSyncExternalStore(navHistory.subscribe, navHistory.snapshot);
  const [closeBehavior] = useAppConfig<string>('normal.closeBehavior');
  return (
    <header className="l-topbar">
      <div className="l-topbar__drag" {...{ [DRAG_REGION_ATTRIBUTE]: '' }} />
      <div className="l-topbar__nav">
        <button
          type="button"
          className="l-topbar__icon-button"
          aria-label={t('app.nav_back')}
          title={t('app.nav_back')}
          disabled={!canGoBack}
          onClick={() => void navigate(-1)}
        >
          <ChevronLeft />
        </button>
        <button
          type="button"
          className="l-topbar__icon-button"
          aria-label={t('app.nav_forward')}
          title={t('app.nav_forward')}
          disabled={!canGoForward}
          onClick={() => void navigate(1)}
        >
          <ChevronRight />
        </button>
      </div>
      <SearchBox />
      <div className="l-topbar__window-buttons">
        <button
          type="button"
          className="l-topbar__icon-button"
          aria-label={t('app.minimize')}
          title={t('app.minimize')}
          onClick={() => windowCommand('minimize_window')}
        >
          <Minus />
        </button>
        <button
          type="button"
          className="l-topbar__icon-button"
          aria-label={t('app.maximize')}
          title={t('app.maximize')}
          onClick={() => windowCommand('toggle_maximize')}
        >
          <Square />
        </button>
        <button
          type="button"
          className="l-topbar__icon-button l-topbar__icon-button--close"
          aria-label={t('common.close')}
          title={t('common.close')}
          onClick={() => closeMainWindow(closeBehavior)}
        >
          <X />
        </button>
      </div>
    </header>
  );
}
