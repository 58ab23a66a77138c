import { Suspense } from 'react';
import { createHashRouter, type RouteObject } from 'react-router';
import { AppShell } from './AppShell';
import { NotFound, ROUTE_PAGES, StartupRedirect } from './pages';
import { RouteError } from './route-error';
import { appConfigClient } from '@web/renderer/clients';
import { attachFrameRouter } from './frame-navigation';
import { navHistory } from './nav-history';
import { ROUTE_NAMES, routePattern, startupPagePath } from './routes';

export function frameRoutes(): RouteObject[] {
  return [
    {
      path: '/',
      element: <AppShell />,
      // Each page's own boundary keeps the frame (sidebar, player bar) usable; this one is the last.
      errorElement: <RouteError />,
      children: [
        { index: true, element: <StartupRedirect />, errorElement: <RouteError /> },
        ...ROUTE_NAMES.map((name) => {
          const Page = ROUTE_PAGES[name];
          return {
            path: routePattern(name),
            errorElement: <RouteError />,
            element: (
              <Suspense fallback={null}>
                <Page />
              </Suspense>
            ),
          };
        }),
        { path: '*', element: <NotFound /> },
      ],
    },
  ];
}

// The index route would render the frame once only to redirect it: a start at the index goes to
// the start-up page before the router first reads the address.
function enterAtStartupPage(target: Window) {
  const path = target.location.hash.replace(/^#/, '');
  if (path !== '' && path !== '/') return;
  const startup = startupPagePath(appConfigClient.getConfigByKey('customize.startupPage'));
  target.history.replaceState(target.history.state, '', `#${startup}`);
}

export function createMainRouter(target: Window = window) {
  enterAtStartupPage(target);
  const router = createHashRouter(frameRoutes(), { window: target });
  navHistory.follow(router, target);
  attachFrameRouter(router);
  return router;
}
