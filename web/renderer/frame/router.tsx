import { Suspense } from 'react';
import { createHashRouter, type RouteObject } from 'react-router';
import { AppShell } from './AppShell';
import { NotFound, ROUTE_PAGES, StartupRedirect } from './pages';
import { ROUTE_NAMES, routePattern } from './routes';

export function frameRoutes(): RouteObject[] {
  return [
    {
      path: '/',
      element: <AppShell />,
      children: [
        { index: true, element: <StartupRedirect /> },
        ...ROUTE_NAMES.map((name) => {
          const Page = ROUTE_PAGES[name];
          return {
            path: routePattern(name),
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

export function createMainRouter() {
  return createHashRouter(frameRoutes());
}
