import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate, useRouteError } from 'react-router';
import { appConfigClient } from '@web/renderer/clients';
import { Button } from '@web/renderer/components';
import { routePath, startupPagePath } from './routes';

/**
 * What a route shows when its page fails to render: a plain explanation and the ways out, never the
 * router's own stack trace. Settings are one of the ways out, since a damaged setting is the usual
 * cause and the user mends it there.
 */
export function RouteError() {
  const { t } = useTranslation();
  const error = useRouteError();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  useEffect(() => console.error('[router] page failed:', pathname, error), [pathname, error]);
  const startup = startupPagePath(appConfigClient.getConfigByKey('customize.startupPage'));
  const settings = routePath('Setting');
  return (
    <div className="p-route-error" role="alert">
      <h2 className="p-route-error__title">{t('app.page_error_title')}</h2>
      <p className="p-route-error__text">{t('app.page_error_text')}</p>
      <div className="p-route-error__actions">
        {pathname !== startup && (
          <Button onClick={() => void navigate(startup, { replace: true })}>
            {t('app.page_error_home')}
          </Button>
        )}
        {pathname !== settings && (
          <Button variant="secondary" onClick={() => void navigate(settings, { replace: true })}>
            {t('app.page_error_settings')}
          </Button>
        )}
      </div>
    </div>
  );
}
